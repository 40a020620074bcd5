#include "driver/block_device.h"

namespace zv::drv {

namespace {
void forwarded_transfer_done(void* context, NtStatus status, std::size_t bytes) {
    static_cast<Request*>(context)->complete(status, bytes);
}
}  // namespace

void BlockDevice::forward(Request& request) {
    switch (request.major) {
        case MajorFunction::Read:
            read(request.offset, request.buffer, request.length, forwarded_transfer_done, &request);
            return;
        case MajorFunction::Write:
            write(request.offset, request.buffer, request.length, forwarded_transfer_done,
                  &request);
            return;
        default:
            request.complete(STATUS_SUCCESS, 0);
            return;
    }
}

}  // namespace zv::drv
