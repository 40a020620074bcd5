#include "driver/header_write.h"

#include <cstring>

#include "driver/io_request.h"
#include "driver/loader_codes.h"
#include "driver/protection_header.h"
#include "driver/volume_filter.h"

namespace zv::drv {
namespace {

namespace code = loader_code;

// Step number reported in detail 2 when the header write itself fails below.
constexpr std::uint32_t kHeaderWriteStep = 4;

// What the completion needs besides the record: the caller's callback.
struct HeaderWriteContext {
    HeaderWriteDone done;
    void* context;
};

bool is_header_write_error(const LastError& e) {
    switch (e.code) {
        case code::kHeaderWriteNoRequest:
        case code::kHeaderWriteNoBuffer:
        case code::kHeaderWriteNoSubRequest:
        case code::kHeaderWriteShort:
            return true;
        case code::kLowerTransferFailed:
            return e.detail2 == kHeaderWriteStep;
        default:
            return false;
    }
}

void header_written(IoRequest& io, NtStatus status, std::size_t bytes) {
    VolumeFilter& filter = *io.owner;
    Request* to_complete = io.request;
    const std::size_t wanted = filter.sector_size();
    HeaderWriteContext after;
    std::memcpy(&after, io.buffer + wanted, sizeof after);
    filter.release_io_request(&io);

    NtStatus result = STATUS_SUCCESS;
    if (!nt_success(status)) {
        filter.set_last_error(code::kLowerTransferFailed, raw(status), kHeaderWriteStep);
        result = status;
    } else if (bytes < wanted) {
        filter.set_last_error(code::kHeaderWriteShort);
        result = STATUS_UNSUCCESSFUL;
    } else if (is_header_write_error(filter.last_error())) {
        filter.set_last_error(kNoError);
    }
    if (to_complete) filter.complete_request(*to_complete, result);
    if (after.done) after.done(filter, result, after.context);
}

}  // namespace

NtStatus header_write(VolumeFilter& filter, Request* to_complete, bool mark_pending,
                      HeaderWriteDone done, void* context) {
    IoRequest* io = filter.create_io_request(kIoHeaderWrite, to_complete, false);
    if (!io) {
        filter.set_last_error(code::kHeaderWriteNoRequest);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    const std::uint32_t sector = filter.sector_size();
    const ProtectionHeader header = ProtectionHeader::from_settings(filter.settings());
    // The sector, then the callback to run once it is written.
    if (!filter.allocate_buffer(*io, std::size_t(sector) + sizeof(HeaderWriteContext)) ||
        !header.encode({io->buffer, sector})) {
        filter.release_io_request(io);
        filter.set_last_error(code::kHeaderWriteNoBuffer);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    const VolumeGeometry& g = filter.geometry();
    if (g.header_cluster < 0 || g.cluster_size == 0) {
        filter.release_io_request(io);
        filter.set_last_error(code::kHeaderWriteNoSubRequest);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    const HeaderWriteContext after{done, context};
    std::memcpy(io->buffer + sector, &after, sizeof after);
    const std::uint64_t offset = std::uint64_t(g.header_cluster) * g.cluster_size;
    if (to_complete && mark_pending) to_complete->mark_pending();
    const NtStatus st =
        send_sub_request(filter, true, io->buffer, offset, sector, &header_written, *io);
    if (!nt_success(st)) {
        filter.release_io_request(io);
        filter.set_last_error(code::kHeaderWriteNoSubRequest);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    return STATUS_PENDING;
}

}  // namespace zv::drv
