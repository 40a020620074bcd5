#pragma once
// Transfers on a lower device for the host's own reads and writes (the partition table, the
// rest of the disk): each waits for its completion, however and on whichever thread the
// device completes it.
#include <cstddef>
#include <cstdint>
#include <functional>

#include "base/nt_status.h"
#include "driver/block_device.h"

namespace zv::host {

struct Moved {
    NtStatus status = STATUS_SUCCESS;
    std::size_t bytes = 0;
    bool whole(std::size_t length) const { return nt_success(status) && bytes == length; }
};

Moved read_now(drv::BlockDevice& device, std::uint64_t offset, std::uint8_t* buffer,
               std::size_t length);
Moved write_now(drv::BlockDevice& device, std::uint64_t offset, const std::uint8_t* buffer,
                std::size_t length);
NtStatus flush_now(drv::BlockDevice& device);

// A write the host serves (a volume, the whole disk), as zero() repeats it.
using HostWrite =
    std::function<NtStatus(const void* buffer, std::uint32_t count, std::uint64_t offset)>;
// Zeroes [offset, offset + count) through `write`, a MiB at a time; stops at the first failure.
NtStatus write_zeroes(std::uint32_t count, std::uint64_t offset, const HostWrite& write);

}  // namespace zv::host
