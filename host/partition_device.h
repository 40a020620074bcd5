#pragma once
// One partition of a whole disk as the device under a volume's filter: byte 0 is the
// partition's first byte, nothing before or after it is reachable, and it answers the
// volume device's own requests (its name, online, trim of its own ranges) itself.
#include <cstdint>
#include <string>
#include <vector>

#include "host/lower_device.h"

namespace zv::host {

class PartitionDevice final : public VolumeDevice {
  public:
    PartitionDevice(drv::BlockDevice& disk, std::uint64_t offset, std::uint64_t size,
                    std::u16string device_name);

    std::uint32_t sector_size() const override { return disk_.sector_size(); }
    std::uint64_t size_bytes() const override { return size_; }
    void read(std::uint64_t offset, std::uint8_t* buffer, std::size_t length,
              drv::IoCompletion done, void* context) override;
    void write(std::uint64_t offset, const std::uint8_t* buffer, std::size_t length,
               drv::IoCompletion done, void* context) override;
    void flush(drv::IoCompletion done, void* context) override { disk_.flush(done, context); }

    std::uint64_t offset() const { return offset_; }

  private:
    void flush_request(drv::Request& request) override;
    void trim(drv::Request& request) override;

    drv::BlockDevice& disk_;
    std::uint64_t offset_;
    std::uint64_t size_;
};

// The byte ranges of a trim record moved by `offset` and cut to a partition of `size`
// bytes, as the disk below takes them; empty when the record is malformed.
std::vector<std::uint8_t> shifted_trim(const std::uint8_t* record, std::uint32_t length,
                                       std::uint64_t offset, std::uint64_t size);

}  // namespace zv::host
