#pragma once
// The disk under a volume: an image file, a block device or an NBD export. Each kind moves
// bytes its own way; all of them play the volume device's own answers to the requests a
// filter passes down (its device name for the mount manager, volume online, flush and
// trim) the same way, here.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/nt_status.h"
#include "base/result.h"
#include "driver/block_device.h"

namespace zv::host {

// Bytes of the mount manager's name record before the name: the name's length in bytes.
inline constexpr std::size_t kMountdevNameHeader = 2;
// A name as the mount manager passes it: that header, then the UTF-16 units.
std::vector<std::uint8_t> counted_name(std::u16string_view name);
// Answers the mount manager's device-name request with `name`.
void answer_device_name(drv::Request& request, std::u16string_view name);
// Trim through the data-set management request: the action code and the record layout.
inline constexpr std::uint32_t kDsmActionTrim = 1;
inline constexpr std::uint32_t kDsmHeaderSize = 28;
inline constexpr std::uint32_t kDsmRangesOffset = 32;
inline constexpr std::uint32_t kDsmRangeSize = 16;

// Whether a lower= value names an NBD export ("nbd://HOST/EXPORT",
// "nbd+unix:///EXPORT?socket=PATH", the TLS forms "nbds..."), not a path.
bool is_nbd_uri(std::string_view lower);

// A device under a volume's filter that answers the volume device's own requests: its name,
// online and the mount manager's link notices. Reads and writes go the device's own way, and
// so do flush and trim.
class VolumeDevice : public drv::BlockDevice {
  public:
    explicit VolumeDevice(std::u16string name) : name_(std::move(name)) {}

    void forward(drv::Request& request) final;

    const std::u16string& device_name() const { return name_; }

  private:
    virtual void flush_request(drv::Request& request) = 0;
    virtual void trim(drv::Request& request) = 0;

    std::u16string name_;
};

class LowerDevice : public VolumeDevice {
  public:
    // A path opens the file or block device; an NBD URI connects to the export. sector_size
    // 0: the device's own; otherwise a power of two from 512 to 65536. A message naming the
    // disk on failure.
    static Result<std::unique_ptr<LowerDevice>, std::string> open(const std::string& lower,
                                                                  std::uint32_t sector_size,
                                                                  std::u16string device_name);

    LowerDevice(std::u16string name, std::uint32_t sector_size, std::uint64_t size)
        : VolumeDevice(std::move(name)), sector_size_(sector_size), size_(size) {}
    LowerDevice(const LowerDevice&) = delete;
    LowerDevice& operator=(const LowerDevice&) = delete;

    std::uint32_t sector_size() const final { return sector_size_; }
    std::uint64_t size_bytes() const final { return size_; }
    // Makes every completed write durable on the disk below: the commit journal's writes
    // reach it before the copies they protect.
    void flush(drv::IoCompletion done, void* context) override { done(context, sync(), 0); }

  protected:
    // The disk's cache flush (fdatasync, an NBD flush).
    virtual NtStatus sync() = 0;
    // Gives up the contents of a byte range inside the disk; a disk that cannot is no error.
    virtual NtStatus discard(std::uint64_t offset, std::uint64_t length) = 0;

  private:
    void flush_request(drv::Request& request) override { request.complete(sync(), 0); }
    void trim(drv::Request& request) override;

    std::uint32_t sector_size_;
    std::uint64_t size_;
};

// The status a failed system call (or NBD request) stands for.
NtStatus status_from_errno(int err);
bool valid_sector_size(std::uint32_t s);
// How much of a transfer lies inside a disk of `size` bytes: nothing is read or written
// past its end, the caller sees a short transfer.
std::size_t within_disk(std::uint64_t size, std::uint64_t offset, std::size_t length);

}  // namespace zv::host
