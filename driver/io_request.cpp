#include "driver/io_request.h"

#include "driver/volume_filter.h"

namespace zv::drv {

namespace {

// One request to the device below; the memory descriptor is modelled by its own pool
// allocation so that either can fail as in the kernel.
struct SubRequest {
    VolumeFilter* filter;
    IoRequest* io;
    SubCompletion done;
    void* mdl;
    NtStatus status;
    std::size_t bytes;
    SubRequest* next_deferred;
};

// Per thread: how deep we are inside send_sub_request, and the completions that arrived
// inline meanwhile, oldest first. One record, so that a function finds it once: in a shared
// object every lookup of a thread-local is a call.
struct Deferred {
    int send_depth = 0;
    SubRequest* head = nullptr;
    SubRequest* tail = nullptr;
};
thread_local Deferred t_deferred;

void finish_sub(SubRequest* sub) {
    VolumeFilter& f = *sub->filter;
    IoRequest& io = *sub->io;
    SubCompletion done = sub->done;
    const NtStatus st = sub->status;
    const std::size_t bytes = sub->bytes;
    f.pool().release(sub->mdl, kMdlTag);
    f.pool().release(sub, kSubRequestTag);
    done(io, st, bytes);
}

// Once no send is under way on this thread, finishes the completions held back meanwhile;
// each may send again, which holds back its own inline completions for this loop.
void run_deferred(Deferred& t) {
    while (t.send_depth == 0 && t.head) {
        SubRequest* d = t.head;
        t.head = d->next_deferred;
        if (!t.head) t.tail = nullptr;
        ++t.send_depth;
        finish_sub(d);
        --t.send_depth;
    }
}

void lower_done(void* context, NtStatus status, std::size_t bytes) {
    auto* sub = static_cast<SubRequest*>(context);
    sub->status = status;
    sub->bytes = bytes;
    Deferred& t = t_deferred;
    if (t.send_depth > 0) {
        // Completed inside a send on this thread: run it once that send has returned.
        sub->next_deferred = nullptr;
        if (t.tail)
            t.tail->next_deferred = sub;
        else
            t.head = sub;
        t.tail = sub;
        return;
    }
    ++t.send_depth;
    finish_sub(sub);
    --t.send_depth;
    // Anything that completed inline below this completion runs here, in a loop.
    run_deferred(t);
}

}  // namespace

NtStatus send_sub_request(VolumeFilter& filter, bool write, std::uint8_t* buffer,
                          std::uint64_t byte_offset, std::uint32_t byte_length, SubCompletion done,
                          IoRequest& io) {
    Pool& pool = filter.pool();
    auto* sub = static_cast<SubRequest*>(pool.allocate(sizeof(SubRequest), kSubRequestTag));
    if (!sub) return STATUS_INSUFFICIENT_RESOURCES;
    void* mdl = pool.allocate(sizeof(void*) * 4, kMdlTag);
    if (!mdl) {
        pool.release(sub, kSubRequestTag);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    *sub = SubRequest{&filter, &io, done, mdl, STATUS_SUCCESS, 0, nullptr};

    Deferred& t = t_deferred;
    ++t.send_depth;
    if (write)
        filter.lower().write(byte_offset, buffer, byte_length, lower_done, sub);
    else
        filter.lower().read(byte_offset, buffer, byte_length, lower_done, sub);
    --t.send_depth;
    run_deferred(t);
    return STATUS_SUCCESS;
}

}  // namespace zv::drv
