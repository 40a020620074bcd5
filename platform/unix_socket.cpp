#include "platform/unix_socket.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace zv::platform {

namespace {

UniqueFd stream_socket() { return UniqueFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)); }

int connect_to(int fd, const sockaddr_un& addr) {
    int rc;
    do {
        rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    } while (rc < 0 && errno == EINTR);
    return rc;
}

// Waits for events on fd (and readability of stop_fd); false at the deadline or on stop.
bool wait_for(int fd, short events, Deadline deadline, int stop_fd) {
    for (;;) {
        pollfd p[2] = {{fd, events, 0}, {stop_fd, POLLIN, 0}};
        int n = ::poll(p, stop_fd >= 0 ? 2 : 1, poll_timeout(deadline));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return false;
        if (stop_fd >= 0 && (p[1].revents & POLLIN)) return false;
        if (p[0].revents) return true;
    }
}

void take_fds(msghdr& msg, std::vector<UniqueFd>& fds) {
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
        std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t i = 0; i < count; ++i) {
            int passed;
            std::memcpy(&passed, CMSG_DATA(c) + i * sizeof(int), sizeof passed);
            fds.emplace_back(passed);
        }
    }
    if (msg.msg_flags & MSG_CTRUNC) fds.emplace_back(-1);
}

}  // namespace

bool unix_address(const std::filesystem::path& path, sockaddr_un& addr) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    const std::string& s = path.native();
    if (s.empty() || s.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, s.c_str(), s.size() + 1);
    return true;
}

Result<UnixListener, std::string> UnixListener::listen(const std::filesystem::path& path,
                                                       int backlog) {
    auto fail = [&](std::string msg) { return Unexpected(std::move(msg) + ": " + path.string()); };
    sockaddr_un addr;
    if (!unix_address(path, addr)) return fail("socket path too long or empty");
    std::error_code ec;
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);

    struct stat st;
    if (::lstat(path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) return fail("not a socket");
        UniqueFd probe = stream_socket();
        if (probe && connect_to(probe.get(), addr) == 0) return fail("already served");
        ::unlink(path.c_str());  // left behind by a server that is gone
    }

    // Bound and listening under a temporary name, then renamed into place: a client that
    // sees the socket file can connect at once (between bind and listen it would be refused).
    std::filesystem::path bound = path;
    bound += ".new." + std::to_string(::getpid());
    sockaddr_un bound_addr;
    if (!unix_address(bound, bound_addr)) {
        bound = path;
        bound_addr = addr;
    }
    ::unlink(bound.c_str());
    UniqueFd fd = stream_socket();
    if (!fd) return fail(std::string("socket: ") + std::strerror(errno));
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&bound_addr), sizeof bound_addr) != 0)
        return fail(std::string("bind: ") + std::strerror(errno));
    if (::listen(fd.get(), backlog) != 0 ||
        (bound != path && ::rename(bound.c_str(), path.c_str()) != 0) ||
        ::lstat(path.c_str(), &st) != 0) {
        std::string why = std::string("listen: ") + std::strerror(errno);
        ::unlink(bound.c_str());  // the path itself when nothing was renamed
        return fail(std::move(why));
    }
    return UnixListener(std::move(fd), path, st.st_dev, st.st_ino);
}

UnixListener::UnixListener(UniqueFd fd, std::filesystem::path path, dev_t dev, ino_t ino)
    : fd_(std::move(fd)), path_(std::move(path)), dev_(dev), ino_(ino) {}

UnixListener::UnixListener(UnixListener&& o) noexcept
    : fd_(std::move(o.fd_)), path_(std::move(o.path_)), dev_(o.dev_), ino_(o.ino_) {}

UnixListener& UnixListener::operator=(UnixListener&& o) noexcept {
    if (this != &o) {
        close();
        fd_ = std::move(o.fd_);
        path_ = std::move(o.path_);
        dev_ = o.dev_;
        ino_ = o.ino_;
    }
    return *this;
}

UniqueFd UnixListener::accept() const {
    return UniqueFd(::accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC));
}

void UnixListener::close() {
    if (!fd_) return;
    struct stat st;
    if (::lstat(path_.c_str(), &st) == 0 && st.st_dev == dev_ && st.st_ino == ino_)
        ::unlink(path_.c_str());
    fd_.reset();
}

Result<UniqueFd, int> unix_connect(const std::filesystem::path& path) {
    sockaddr_un addr;
    if (!unix_address(path, addr)) return Unexpected(ENAMETOOLONG);
    UniqueFd fd = stream_socket();
    if (!fd) return Unexpected(errno);
    if (connect_to(fd.get(), addr) < 0) return Unexpected(errno);
    return fd;
}

bool wait_readable(int fd, Deadline deadline, int stop_fd) {
    return wait_for(fd, POLLIN, deadline, stop_fd);
}

bool recv_exact(int fd, std::span<std::uint8_t> buf, Deadline deadline, int stop_fd,
                std::vector<UniqueFd>* fds) {
    std::size_t got = 0;
    while (got < buf.size()) {
        if (!wait_readable(fd, deadline, stop_fd)) return false;
        iovec iov{buf.data() + got, buf.size() - got};
        alignas(cmsghdr) char cbuf[CMSG_SPACE(sizeof(int) * kMaxPassedFds)];
        msghdr msg{};
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        if (fds) {
            msg.msg_control = cbuf;
            msg.msg_controllen = sizeof cbuf;
        }
        ssize_t r = ::recvmsg(fd, &msg, MSG_CMSG_CLOEXEC | MSG_DONTWAIT);
        if (r < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (fds && r >= 0) take_fds(msg, *fds);
        if (r <= 0) return false;
        got += static_cast<std::size_t>(r);
    }
    return true;
}

bool send_all(int fd, std::span<const std::uint8_t> bytes, std::span<const int> fds,
              Deadline deadline) {
    if (fds.size() > kMaxPassedFds) return false;
    std::size_t sent = 0;
    bool fds_sent = fds.empty();
    while (sent < bytes.size()) {
        iovec iov{const_cast<std::uint8_t*>(bytes.data()) + sent, bytes.size() - sent};
        msghdr msg{};
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        alignas(cmsghdr) char cbuf[CMSG_SPACE(sizeof(int) * kMaxPassedFds)];
        if (!fds_sent) {
            std::size_t len = sizeof(int) * fds.size();
            msg.msg_control = cbuf;
            msg.msg_controllen = CMSG_SPACE(len);
            cmsghdr* c = CMSG_FIRSTHDR(&msg);
            c->cmsg_level = SOL_SOCKET;
            c->cmsg_type = SCM_RIGHTS;
            c->cmsg_len = CMSG_LEN(len);
            std::memcpy(CMSG_DATA(c), fds.data(), len);
        }
        ssize_t r = ::sendmsg(fd, &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (r < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN && wait_for(fd, POLLOUT, deadline, -1)) continue;
            return false;
        }
        fds_sent = true;
        sent += static_cast<std::size_t>(r);
    }
    return true;
}

}  // namespace zv::platform
