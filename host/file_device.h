#pragma once
// The disk under a volume on Linux: an image file or a block device, moved with pread and
// pwrite in the caller's thread (transfers complete before read()/write() return). It also
// plays the volume device's own answers to the requests a filter passes down: its device
// name for the mount manager, volume online, flush and trim.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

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

class FileDevice final : public drv::BlockDevice {
  public:
    // Opens PATH for reading and writing. sector_size 0: the device's own (BLKSSZGET for a
    // block device, 512 for a file); otherwise a power of two from 512 to 65536. The size
    // is rounded down to whole sectors. On failure a message naming the path.
    static Result<std::unique_ptr<FileDevice>, std::string> open(const std::filesystem::path& path,
                                                                 std::uint32_t sector_size,
                                                                 std::u16string device_name);
    ~FileDevice() override;
    FileDevice(const FileDevice&) = delete;
    FileDevice& operator=(const FileDevice&) = delete;

    std::uint32_t sector_size() const override { return sector_size_; }
    std::uint64_t size_bytes() const override { return size_; }
    void read(std::uint64_t offset, std::uint8_t* buffer, std::size_t length,
              drv::IoCompletion done, void* context) override;
    void write(std::uint64_t offset, const std::uint8_t* buffer, std::size_t length,
               drv::IoCompletion done, void* context) override;
    void forward(drv::Request& request) override;
    // fdatasync: the commit journal's writes reach the disk before the copies they protect.
    void flush(drv::IoCompletion done, void* context) override;

    bool is_block_device() const { return block_device_; }
    // Tests only: every later write waits `pause` first.
    void pause_writes(std::chrono::milliseconds pause) { write_pause_ms_ = pause.count(); }
    const std::u16string& device_name() const { return name_; }

    struct Key {
        explicit Key() = default;
    };
    FileDevice(Key, int fd, bool block_device, std::uint32_t sector_size, std::uint64_t size,
               std::u16string name);

    // The first `length` bytes of the device as they are on disk, below any filter; fewer
    // when the device is smaller or the read fails.
    std::size_t read_raw(std::uint8_t* buffer, std::size_t length) const;

  private:
    void trim(drv::Request& request);
    NtStatus discard(std::uint64_t offset, std::uint64_t length);

    int fd_;
    std::atomic<std::int64_t> write_pause_ms_{0};
    bool block_device_;
    std::uint32_t sector_size_;
    std::uint64_t size_;
    std::u16string name_;
};

// The status a failed system call stands for.
NtStatus status_from_errno(int err);

}  // namespace zv::host
