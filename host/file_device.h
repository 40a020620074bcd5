#pragma once
// The disk under a volume as an image file or a block device, moved with pread and pwrite
// in the caller's thread (transfers complete before read()/write() return).
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "base/result.h"
#include "host/lower_device.h"

namespace zv::host {

class FileDevice final : public LowerDevice {
  public:
    // Opens PATH for reading and writing. sector_size 0: the device's own (BLKSSZGET for a
    // block device, 512 for a file); otherwise a power of two from 512 to 65536. The size
    // is rounded down to whole sectors. On failure a message naming the path.
    static Result<std::unique_ptr<FileDevice>, std::string> open(const std::filesystem::path& path,
                                                                 std::uint32_t sector_size,
                                                                 std::u16string device_name);
    ~FileDevice() override;
    void read(std::uint64_t offset, std::uint8_t* buffer, std::size_t length,
              drv::IoCompletion done, void* context) override;
    void write(std::uint64_t offset, const std::uint8_t* buffer, std::size_t length,
               drv::IoCompletion done, void* context) override;

    bool is_block_device() const { return block_device_; }
    // Tests only: every later write waits `pause` first.
    void pause_writes(std::chrono::milliseconds pause) { write_pause_ms_ = pause.count(); }

    struct Key {
        explicit Key() = default;
    };
    FileDevice(Key, int fd, bool block_device, std::uint32_t sector_size, std::uint64_t size,
               std::u16string name);

  private:
    // fdatasync.
    NtStatus sync() override;
    NtStatus discard(std::uint64_t offset, std::uint64_t length) override;

    int fd_;
    std::atomic<std::int64_t> write_pause_ms_{0};
    bool block_device_;
};

}  // namespace zv::host
