#include "platform/host_watch.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "platform/deadline.h"
#include "platform/unix_socket.h"

namespace zv::platform {

namespace {

// How often a wait looks at the socket file even when no descriptor stirs.
constexpr std::chrono::milliseconds kIdentitySlice{200};

struct SocketIdentity {
    dev_t dev = 0;
    ino_t ino = 0;
    timespec ctime{};

    bool operator==(const SocketIdentity& o) const {
        return dev == o.dev && ino == o.ino && ctime.tv_sec == o.ctime.tv_sec &&
               ctime.tv_nsec == o.ctime.tv_nsec;
    }
};

std::optional<SocketIdentity> identity_of(const std::filesystem::path& socket) {
    struct stat st {};
    if (::stat(socket.c_str(), &st) != 0) return std::nullopt;
    return SocketIdentity{st.st_dev, st.st_ino, st.st_ctim};
}

class SocketHostWatch final : public HostWatch {
  public:
    SocketHostWatch(UniqueFd connection, std::filesystem::path socket, SocketIdentity identity)
        : connection_(std::move(connection)), socket_(std::move(socket)), identity_(identity) {}

    bool gone() override {
        if (!gone_) gone_ = connection_ended() || identity_of(socket_) != identity_;
        return gone_;
    }
    int fd() const override { return connection_.get(); }

  private:
    // The host never writes on a connection that sent nothing, so anything readable is
    // its end: EOF when it died, or a reset.
    bool connection_ended() const {
        pollfd p{connection_.get(), POLLIN | POLLRDHUP, 0};
        int n;
        do {
            n = ::poll(&p, 1, 0);
        } while (n < 0 && errno == EINTR);
        return n > 0 && p.revents != 0;
    }

    UniqueFd connection_;
    std::filesystem::path socket_;
    SocketIdentity identity_;
    bool gone_ = false;
};

class NeverGone final : public HostWatch {
  public:
    bool gone() override { return false; }
    int fd() const override { return -1; }
};

}  // namespace

std::unique_ptr<HostWatch> watch_socket_host(const std::filesystem::path& socket) {
    // The file first: a host that replaces it after the connection counts as another.
    const auto before = identity_of(socket);
    if (!before) return nullptr;
    auto connection = unix_connect(socket);
    if (!connection) return nullptr;
    if (identity_of(socket) != before) return nullptr;
    return std::make_unique<SocketHostWatch>(std::move(*connection), socket, *before);
}

std::unique_ptr<HostWatch> host_never_gone() { return std::make_unique<NeverGone>(); }

Result<void, WaitError> WatchedEvent::wait(std::chrono::milliseconds timeout) {
    const Deadline deadline = deadline_after(timeout);
    for (;;) {
        if (host_->gone()) {
            // Set just before the host went: the end it announced still counts.
            if (event_->wait(std::chrono::milliseconds(0))) return {};
            return Unexpected(WaitError::HostGone);
        }
        const int left = poll_timeout(deadline);
        const int slice = static_cast<int>(kIdentitySlice.count());
        const int wait_ms = left < 0 ? slice : std::min(left, slice);
        pollfd p[2] = {{event_->fd(), POLLIN, 0}, {host_->fd(), POLLIN | POLLRDHUP, 0}};
        const int n = ::poll(p, host_->fd() >= 0 ? 2 : 1, wait_ms);
        if (n < 0 && errno != EINTR) std::this_thread::sleep_for(kIdentitySlice);
        // Another waiter may have taken an auto-reset signal: then this one waits on.
        if (n > 0 && (p[0].revents & POLLIN) && event_->wait(std::chrono::milliseconds(0)))
            return {};
        if (passed(deadline) && !host_->gone()) return Unexpected(WaitError::TimedOut);
    }
}

}  // namespace zv::platform
