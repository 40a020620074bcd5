#pragma once
// One operation the filter carries out itself (a caller's read or write, a fill, a commit
// copy, a loader step), and the sub-requests with which it talks to the device below.
#include <cstddef>
#include <cstdint>

#include "base/nt_status.h"
#include "driver/kernel_env.h"
#include "driver/pool.h"

namespace zv::drv {

class VolumeFilter;
class IoGate;

// Kind and phase bits of IoRequest::flags. A loader record keeps its step in the flags
// instead; 4 marks a header write.
inline constexpr std::uint32_t kIoHeaderWrite = 0x0004;
inline constexpr std::uint32_t kIoRead = 0x0400;
inline constexpr std::uint32_t kIoWrite = 0x0800;
inline constexpr std::uint32_t kIoPhaseRead = 0x1000;   // reading into the record's buffer
inline constexpr std::uint32_t kIoPhaseWrite = 0x2000;  // writing the buffer out again
inline constexpr std::uint32_t kIoHeadPartial = 0x4000;
inline constexpr std::uint32_t kIoTailPartial = 0x8000;

inline constexpr std::uint32_t kIoRequestTag = pool_tag('n', 'l', 't', ' ');
inline constexpr std::uint32_t kIoBufferTag = pool_tag('n', 'l', 't', 'b');
inline constexpr std::uint32_t kSubRequestTag = pool_tag('I', 'r', 'p', ' ');
inline constexpr std::uint32_t kMdlTag = pool_tag('M', 'd', 'l', ' ');

struct IoRequest {
    VolumeFilter* owner;
    Request* request;  // the caller's request, or nullptr (commit copies, loader steps)
    IoGate* gate;      // set: releasing the record releases one unit of the gate
    std::uint32_t flags;
    std::uint8_t* buffer;  // owned, from allocate_buffer()
    std::int64_t start;    // sectors
    std::int64_t current;
    std::int64_t end;
    std::int64_t destination;

    // Working state of whoever drives the record.
    std::size_t buffer_bytes;
    std::int64_t piece_sectors;  // length of the transfer in flight
    std::int64_t piece_sector;   // first sector of the fill range in flight
    void* context;               // free for the driving piece (loader, commit)
};

// Called once per sub-request with the lower device's status and byte count.
using SubCompletion = void (*)(IoRequest& io, NtStatus status, std::size_t bytes);

// Inline completions of sub-requests sent from inside another completion are deferred to
// the outermost send on the same thread, so a request cut into many pieces never grows
// the stack per piece, however the device below completes.
NtStatus send_sub_request(VolumeFilter& filter, bool write, std::uint8_t* buffer,
                          std::uint64_t byte_offset, std::uint32_t byte_length, SubCompletion done,
                          IoRequest& io);

}  // namespace zv::drv
