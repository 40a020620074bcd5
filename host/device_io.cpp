#include "host/device_io.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace zv::host {

namespace {

struct Waiter {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    Moved moved;

    static void complete(void* context, NtStatus status, std::size_t bytes) {
        auto& w = *static_cast<Waiter*>(context);
        std::lock_guard g(w.m);
        w.moved = {status, bytes};
        w.done = true;
        w.cv.notify_one();
    }
    Moved wait() {
        std::unique_lock g(m);
        cv.wait(g, [&] { return done; });
        return moved;
    }
};

}  // namespace

Moved read_now(drv::BlockDevice& device, std::uint64_t offset, std::uint8_t* buffer,
               std::size_t length) {
    Waiter w;
    device.read(offset, buffer, length, &Waiter::complete, &w);
    return w.wait();
}

Moved write_now(drv::BlockDevice& device, std::uint64_t offset, const std::uint8_t* buffer,
                std::size_t length) {
    Waiter w;
    device.write(offset, buffer, length, &Waiter::complete, &w);
    return w.wait();
}

NtStatus flush_now(drv::BlockDevice& device) {
    Waiter w;
    device.flush(&Waiter::complete, &w);
    return w.wait().status;
}

NtStatus write_zeroes(std::uint32_t count, std::uint64_t offset, const HostWrite& write) {
    constexpr std::uint32_t kZeroChunk = 1u << 20;
    static const std::vector<std::uint8_t> zeroes(kZeroChunk, 0);
    while (count > 0) {
        const std::uint32_t n = std::min(count, kZeroChunk);
        const NtStatus st = write(zeroes.data(), n, offset);
        if (!nt_success(st)) return st;
        count -= n;
        offset += n;
    }
    return STATUS_SUCCESS;
}

}  // namespace zv::host
