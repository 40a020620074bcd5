#include "host/partition_device.h"

#include <vector>

#include "base/bytes.h"
#include "base/checked.h"
#include "driver/volume_filter.h"

namespace zv::host {

PartitionDevice::PartitionDevice(drv::BlockDevice& disk, std::uint64_t offset, std::uint64_t size,
                                 std::u16string device_name)
    : VolumeDevice(std::move(device_name)), disk_(disk), offset_(offset), size_(size) {}

void PartitionDevice::read(std::uint64_t offset, std::uint8_t* buffer, std::size_t length,
                           drv::IoCompletion done, void* context) {
    const std::size_t n = within_disk(size_, offset, length);
    if (n == 0) return done(context, STATUS_SUCCESS, 0);
    disk_.read(offset_ + offset, buffer, n, done, context);
}

void PartitionDevice::write(std::uint64_t offset, const std::uint8_t* buffer, std::size_t length,
                            drv::IoCompletion done, void* context) {
    const std::size_t n = within_disk(size_, offset, length);
    if (n == 0) return done(context, STATUS_SUCCESS, 0);
    disk_.write(offset_ + offset, buffer, n, done, context);
}

void PartitionDevice::flush_request(drv::Request& request) {
    drv::Request r(drv::MajorFunction::FlushBuffers);
    disk_.forward(r);
    r.wait();
    request.complete(r.status, 0);
}

std::vector<std::uint8_t> shifted_trim(const std::uint8_t* in, std::uint32_t length,
                                       std::uint64_t offset, std::uint64_t size) {
    if (!in || length < kDsmHeaderSize) return {};
    const std::uint64_t ranges_offset = load_le32(in + 20);
    const std::uint64_t ranges_length = load_le32(in + 24);
    if (!range_within(ranges_offset, ranges_length, length) || ranges_length % kDsmRangeSize)
        return {};
    std::vector<std::uint8_t> out(in, in + length);
    for (std::uint64_t r = 0; r < ranges_length; r += kDsmRangeSize) {
        std::uint8_t* range = out.data() + ranges_offset + r;
        std::uint64_t first = load_le64(range);
        std::uint64_t count = load_le64(range + 8);
        if (first >= size) first = size, count = 0;
        if (count > size - first) count = size - first;
        store_le64(range, offset + first);
        store_le64(range + 8, count);
    }
    return out;
}

void PartitionDevice::trim(drv::Request& request) {
    std::vector<std::uint8_t> record =
        shifted_trim(request.system_buffer, request.input_length, offset_, size_);
    if (record.empty()) {
        request.complete(STATUS_INVALID_PARAMETER, 0);
        return;
    }
    drv::Request r(drv::MajorFunction::DeviceControl);
    r.control_code = drv::kIoctlManageDataSetAttributes;
    r.system_buffer = record.data();
    r.input_length = static_cast<std::uint32_t>(record.size());
    disk_.forward(r);
    r.wait();
    request.complete(r.status, 0);
}

}  // namespace zv::host
