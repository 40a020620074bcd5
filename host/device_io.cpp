#include "host/device_io.h"

#include <condition_variable>
#include <mutex>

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

}  // namespace zv::host
