#include "platform/event.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/deadline.h"

namespace zv::platform {

std::unique_ptr<Event> Event::create(EventReset reset, bool initially_signalled) {
    int fd = ::eventfd(initially_signalled ? 1 : 0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd < 0) return nullptr;
    return std::make_unique<Event>(Key{}, fd, reset);
}

Event::~Event() = default;

void Event::set() {
    std::uint64_t one = 1;
    // A full counter is already signalled.
    while (::write(fd_.get(), &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void Event::reset() {
    std::uint64_t v;
    while (::read(fd_.get(), &v, sizeof v) > 0 || errno == EINTR) {
    }
}

bool Event::wait(std::chrono::milliseconds timeout) {
    const Deadline deadline = deadline_after(timeout);
    for (;;) {
        pollfd p{fd_.get(), POLLIN, 0};
        int n = ::poll(&p, 1, poll_timeout(deadline));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        if (reset_ == EventReset::Manual) return true;
        std::uint64_t v;
        if (::read(fd_.get(), &v, sizeof v) == sizeof v) return true;
        // Another waiter took the signal first: keep waiting for the next one.
        if (passed(deadline)) return false;
    }
}

SignalableEvent::~SignalableEvent() = default;

bool SignalableEvent::signal() {
    std::uint64_t one = 1;
    for (;;) {
        if (::write(fd_.get(), &one, sizeof one) == sizeof one) return true;
        if (errno == EINTR) continue;
        return errno == EAGAIN;  // counter full: already signalled
    }
}

bool is_eventfd(int fd) {
    char target[64];
    std::string link = "/proc/self/fd/" + std::to_string(fd);
    ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    if (n < 0) return false;
    target[n] = '\0';
    return std::strcmp(target, "anon_inode:[eventfd]") == 0;
}

}  // namespace zv::platform
