#pragma once
// The disk under a volume as an NBD export (libnbd): qemu-nbd or qemu-storage-daemon serving
// a qcow2 image, nbdkit, or a disk on another machine. Requests move synchronously in the
// caller's thread. When the server allows several connections to one export (multi-conn),
// a few are opened and the callers spread over them; a flush on any of them then covers
// the writes of all.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/result.h"
#include "host/lower_device.h"

struct nbd_handle;

namespace zv::host {

class NbdDevice final : public LowerDevice {
  public:
    // Connects to the export named by `uri` (libnbd's URI forms). sector_size 0: the
    // export's minimum block size, at least 512. A read-only export is refused: the volume
    // writes its protection header. On failure a message naming the URI.
    static Result<std::unique_ptr<NbdDevice>, std::string> connect(const std::string& uri,
                                                                   std::uint32_t sector_size,
                                                                   std::u16string device_name);
    ~NbdDevice() override;
    void read(std::uint64_t offset, std::uint8_t* buffer, std::size_t length,
              drv::IoCompletion done, void* context) override;
    void write(std::uint64_t offset, const std::uint8_t* buffer, std::size_t length,
               drv::IoCompletion done, void* context) override;

    std::size_t connections() const { return handles_.size(); }

    struct Key {
        explicit Key() = default;
    };
    NbdDevice(Key, std::vector<nbd_handle*> handles, std::uint32_t sector_size, std::uint64_t size,
              std::uint32_t max_request, bool can_flush, bool can_trim, std::u16string name);

  private:
    NtStatus sync() override;
    NtStatus discard(std::uint64_t offset, std::uint64_t length) override;
    nbd_handle* next();
    // Moves [offset, offset + length) in requests no larger than the server takes.
    NtStatus transfer(bool write, std::uint64_t offset, std::uint8_t* buffer, std::size_t length);

    std::vector<nbd_handle*> handles_;
    std::atomic<std::size_t> next_{0};
    std::uint32_t max_request_;
    bool can_flush_;
    bool can_trim_;
};

}  // namespace zv::host
