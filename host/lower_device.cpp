#include "host/lower_device.h"

#include <algorithm>
#include <cstring>

#include "base/bytes.h"
#include "base/checked.h"
#include "driver/volume_filter.h"
#include "host/file_device.h"
#include "host/nbd_device.h"

namespace zv::host {

bool valid_sector_size(std::uint32_t s) { return s >= 512 && s <= 65536 && (s & (s - 1)) == 0; }

std::size_t within_disk(std::uint64_t size, std::uint64_t offset, std::size_t length) {
    if (offset >= size) return 0;
    return length > size - offset ? static_cast<std::size_t>(size - offset) : length;
}

bool is_nbd_uri(std::string_view lower) {
    // nbd, nbds, then an optional "+transport", then "://".
    if (lower.substr(0, 3) != "nbd") return false;
    std::string_view rest = lower.substr(3);
    if (!rest.empty() && rest[0] == 's') rest.remove_prefix(1);
    if (!rest.empty() && rest[0] == '+') {
        rest.remove_prefix(1);
        while (!rest.empty() && rest[0] >= 'a' && rest[0] <= 'z') rest.remove_prefix(1);
    }
    return rest.substr(0, 3) == "://";
}

Result<std::unique_ptr<LowerDevice>, std::string> LowerDevice::open(const std::string& lower,
                                                                    std::uint32_t sector_size,
                                                                    std::u16string device_name) {
    if (is_nbd_uri(lower)) {
        auto nbd = NbdDevice::connect(lower, sector_size, std::move(device_name));
        if (!nbd) return Unexpected(nbd.error());
        return std::unique_ptr<LowerDevice>(std::move(*nbd));
    }
    auto file = FileDevice::open(lower, sector_size, std::move(device_name));
    if (!file) return Unexpected(file.error());
    return std::unique_ptr<LowerDevice>(std::move(*file));
}

void VolumeDevice::forward(drv::Request& request) {
    switch (request.major) {
        case drv::MajorFunction::Read:
        case drv::MajorFunction::Write:
            BlockDevice::forward(request);
            return;
        case drv::MajorFunction::FlushBuffers:
            flush_request(request);
            return;
        case drv::MajorFunction::DeviceControl:
            switch (request.control_code) {
                case drv::kIoctlMountdevQueryDeviceName:
                    answer_device_name(request, name_);
                    return;
                case drv::kIoctlVolumeOnline:
                case drv::kIoctlMountdevLinkCreated:
                case drv::kIoctlMountdevLinkDeleted:
                    request.complete(STATUS_SUCCESS, 0);
                    return;
                case drv::kIoctlManageDataSetAttributes:
                    trim(request);
                    return;
                default:
                    // What a volume answers to a control code it does not know.
                    request.complete(STATUS_INVALID_DEVICE_REQUEST, 0);
                    return;
            }
        default:
            request.complete(STATUS_SUCCESS, 0);
            return;
    }
}

std::vector<std::uint8_t> counted_name(std::u16string_view name) {
    std::vector<std::uint8_t> record(kMountdevNameHeader + 2 * name.size());
    store_le16(record.data(), static_cast<std::uint16_t>(2 * name.size()));
    for (std::size_t i = 0; i < name.size(); ++i)
        store_le16(record.data() + kMountdevNameHeader + 2 * i, name[i]);
    return record;
}

void answer_device_name(drv::Request& request, std::u16string_view name) {
    std::uint8_t* out = request.system_buffer;
    if (!out || request.output_length < kMountdevNameHeader) {
        request.complete(STATUS_BUFFER_TOO_SMALL, 0);
        return;
    }
    const std::vector<std::uint8_t> record = counted_name(name);
    if (request.output_length < record.size()) {
        // The caller learns the length and asks again with room for the name.
        std::memcpy(out, record.data(), kMountdevNameHeader);
        request.complete(STATUS_BUFFER_OVERFLOW, kMountdevNameHeader);
        return;
    }
    std::memcpy(out, record.data(), record.size());
    request.complete(STATUS_SUCCESS, record.size());
}

void LowerDevice::trim(drv::Request& request) {
    const std::uint8_t* in = request.system_buffer;
    if (!in || request.input_length < kDsmHeaderSize) {
        request.complete(STATUS_INVALID_PARAMETER, 0);
        return;
    }
    // Only a plain trim discards. An action flagged non-destructive is passed down by the
    // filter even while it protects the volume, so it must never cost data here.
    const std::uint32_t action = load_le32(in + 4);
    if (action != kDsmActionTrim) {
        request.complete(STATUS_SUCCESS, 0);
        return;
    }
    const std::uint64_t ranges_offset = load_le32(in + 20);
    const std::uint64_t ranges_length = load_le32(in + 24);
    if (!range_within(ranges_offset, ranges_length, request.input_length) ||
        ranges_length % kDsmRangeSize) {
        request.complete(STATUS_INVALID_PARAMETER, 0);
        return;
    }
    NtStatus status = STATUS_SUCCESS;
    for (std::uint64_t r = 0; r < ranges_length && nt_success(status); r += kDsmRangeSize) {
        const std::uint8_t* range = in + ranges_offset + r;
        const std::uint64_t first = load_le64(range);
        // Past the disk's end there is nothing to give up.
        if (first >= size_) continue;
        status = discard(first, std::min(load_le64(range + 8), size_ - first));
    }
    request.complete(status, 0);
}

}  // namespace zv::host
