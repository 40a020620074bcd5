#include "platform/volume_control.h"

#include "base/bytes.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <list>
#include <mutex>
#include <thread>
#include <utility>

namespace zv::platform {


namespace {

using Clock = std::chrono::steady_clock;

class Fd {
  public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    Fd& operator=(Fd&& o) noexcept {
        if (this != &o) {
            reset();
            fd_ = std::exchange(o.fd_, -1);
        }
        return *this;
    }
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

  private:
    int fd_;
};

bool fill_sockaddr(const std::filesystem::path& path, sockaddr_un& addr) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    const std::string& s = path.native();
    if (s.empty() || s.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, s.c_str(), s.size() + 1);
    return true;
}

// Milliseconds left until deadline for poll (-1: none).
int poll_ms(std::optional<Clock::time_point> deadline) {
    if (!deadline) return -1;
    auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
    return left.count() <= 0 ? 0 : static_cast<int>(std::min<long long>(left.count(), 1 << 30));
}

// Waits until fd is readable. False on timeout or when stop_fd becomes readable.
bool wait_readable(int fd, int stop_fd, std::optional<Clock::time_point> deadline) {
    for (;;) {
        pollfd p[2] = {{fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
        int n = ::poll(p, stop_fd >= 0 ? 2 : 1, poll_ms(deadline));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return false;
        if (stop_fd >= 0 && (p[1].revents & POLLIN)) return false;
        if (p[0].revents) return true;
    }
}

// Reads exactly n bytes; descriptors passed alongside are appended to fds (when given).
bool read_exact(int fd, std::uint8_t* buf, std::size_t n, int stop_fd,
                std::optional<Clock::time_point> deadline, std::vector<Fd>* fds = nullptr) {
    std::size_t got = 0;
    while (got < n) {
        if (!wait_readable(fd, stop_fd, deadline)) return false;
        iovec iov{buf + got, n - got};
        alignas(cmsghdr) char cbuf[CMSG_SPACE(sizeof(int) * (kMaxControlEvents + 1))];
        msghdr msg{};
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        if (fds) {
            msg.msg_control = cbuf;
            msg.msg_controllen = sizeof cbuf;
        }
        ssize_t r = ::recvmsg(fd, &msg, MSG_CMSG_CLOEXEC);
        if (r < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (fds && r >= 0) {
            for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
                if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
                std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
                for (std::size_t i = 0; i < count; ++i) {
                    int passed;
                    std::memcpy(&passed, CMSG_DATA(c) + i * sizeof(int), sizeof passed);
                    fds->emplace_back(passed);
                }
            }
            // Descriptors cut off by the kernel mean more were sent than any request may.
            if (msg.msg_flags & MSG_CTRUNC) fds->emplace_back(-1);
        }
        if (r <= 0) return false;
        got += static_cast<std::size_t>(r);
    }
    return true;
}

// Sends all bytes; the descriptors (if any) go with the first part.
bool send_all(int fd, const std::vector<std::uint8_t>& bytes, const std::vector<int>& fds) {
    std::size_t sent = 0;
    bool fds_sent = fds.empty();
    while (sent < bytes.size()) {
        iovec iov{const_cast<std::uint8_t*>(bytes.data()) + sent, bytes.size() - sent};
        msghdr msg{};
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        alignas(cmsghdr) char cbuf[CMSG_SPACE(sizeof(int) * kMaxControlEvents)];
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
        ssize_t r = ::sendmsg(fd, &msg, MSG_NOSIGNAL);
        if (r < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        fds_sent = true;
        sent += static_cast<std::size_t>(r);
    }
    return true;
}

bool is_eventfd(int fd) {
    char target[64];
    std::string link = "/proc/self/fd/" + std::to_string(fd);
    ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    if (n < 0) return false;
    target[n] = '\0';
    return std::strcmp(target, "anon_inode:[eventfd]") == 0;
}

bool valid_width(std::uint32_t w) { return w == 32 || w == 64; }

}  // namespace

// ---- Events ------------------------------------------------------------------------------

std::unique_ptr<Event> Event::create(EventReset reset, bool initially_signalled) {
    int fd = ::eventfd(initially_signalled ? 1 : 0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd < 0) return nullptr;
    return std::make_unique<Event>(Key{}, fd, reset);
}

Event::~Event() { ::close(fd_); }

void Event::set() {
    std::uint64_t one = 1;
    // A full counter is already signalled.
    while (::write(fd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void Event::reset() {
    std::uint64_t v;
    while (::read(fd_, &v, sizeof v) > 0 || errno == EINTR) {
    }
}

bool Event::wait(std::chrono::milliseconds timeout) {
    std::optional<Clock::time_point> deadline;
    if (timeout.count() >= 0) deadline = Clock::now() + timeout;
    for (;;) {
        pollfd p{fd_, POLLIN, 0};
        int n = ::poll(&p, 1, poll_ms(deadline));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        if (reset_ == EventReset::Manual) return true;
        std::uint64_t v;
        if (::read(fd_, &v, sizeof v) == sizeof v) return true;
        // Another waiter took the signal first: keep waiting for the next one.
        if (deadline && Clock::now() >= *deadline) return false;
    }
}

SignalableEvent::~SignalableEvent() {
    if (fd_ >= 0) ::close(fd_);
}

bool SignalableEvent::signal() {
    std::uint64_t one = 1;
    for (;;) {
        if (::write(fd_, &one, sizeof one) == sizeof one) return true;
        if (errno == EINTR) continue;
        return errno == EAGAIN;  // counter full: already signalled
    }
}

// ---- Frames ------------------------------------------------------------------------------

std::optional<RequestHeader> RequestHeader::decode(std::span<const std::uint8_t> b) {
    if (b.size() < kSize || load_le32(b.data()) != kMagic) return std::nullopt;
    std::uint32_t width = load_le32(b.data() + 16);
    if (!valid_width(width)) return std::nullopt;
    RequestHeader h;
    h.code = load_le32(b.data() + 4);
    h.input_length = load_le32(b.data() + 8);
    h.output_size = load_le32(b.data() + 12);
    h.width = static_cast<CallerWidth>(width);
    h.event_count = load_le32(b.data() + 20);
    return h;
}

bool RequestHeader::within_limits() const {
    return input_length <= kMaxControlInput && output_size <= kMaxControlOutput &&
           event_count <= kMaxControlEvents;
}

void RequestHeader::encode(std::uint8_t* out) const {
    store_le32(out, kMagic);
    store_le32(out + 4, code);
    store_le32(out + 8, input_length);
    store_le32(out + 12, output_size);
    store_le32(out + 16, static_cast<std::uint32_t>(width));
    store_le32(out + 20, event_count);
}

std::optional<AnswerHeader> AnswerHeader::decode(std::span<const std::uint8_t> b,
                                                 std::uint32_t max_output) {
    if (b.size() < kSize || load_le32(b.data()) != kMagic) return std::nullopt;
    AnswerHeader h;
    h.status = nt_status(load_le32(b.data() + 4));
    h.information = load_le32(b.data() + 8);
    h.output_length = load_le32(b.data() + 12);
    if (h.output_length > max_output || h.output_length > kMaxControlOutput) return std::nullopt;
    return h;
}

void AnswerHeader::encode(std::uint8_t* out) const {
    store_le32(out, kMagic);
    store_le32(out + 4, raw(status));
    store_le32(out + 8, information);
    store_le32(out + 12, output_length);
}

// ---- Client ------------------------------------------------------------------------------

std::optional<char> drive_letter(std::string_view drive) {
    if (drive.starts_with("\\\\.\\")) drive.remove_prefix(4);
    if (drive.size() == 2 && drive[1] == ':') drive.remove_suffix(1);
    if (drive.size() != 1) return std::nullopt;
    char c = drive[0];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c < 'A' || c > 'Z') return std::nullopt;
    return c;
}

ControlResult SocketVolumeControl::call(std::string_view drive, const ControlRequest& request) {
    auto letter = drive_letter(drive);
    if (!letter) return ControlResult{};
    return call_socket(*paths_.volume_socket(*letter), request, timeout_);
}

ControlResult SocketVolumeControl::call_socket(const std::filesystem::path& socket_path,
                                               const ControlRequest& request,
                                               std::chrono::milliseconds answer_timeout) {
    ControlResult result;  // invalid handle until connected
    sockaddr_un addr;
    if (!fill_sockaddr(socket_path, addr)) return result;
    Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd.get() < 0) return result;
    int rc;
    do {
        rc = ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    } while (rc < 0 && errno == EINTR);
    if (rc < 0) return result;

    result.outcome = ControlOutcome::Answered;
    bool null_event =
        std::find(request.events.begin(), request.events.end(), nullptr) != request.events.end();
    if (request.input.size() > kMaxControlInput || request.output_size > kMaxControlOutput ||
        request.events.size() > kMaxControlEvents || null_event) {
        result.status = STATUS_INVALID_PARAMETER;
        return result;
    }

    RequestHeader h;
    h.code = request.code;
    h.input_length = static_cast<std::uint32_t>(request.input.size());
    h.output_size = request.output_size;
    h.width = request.width;
    h.event_count = static_cast<std::uint32_t>(request.events.size());
    std::vector<std::uint8_t> frame(RequestHeader::kSize + 8 * request.events.size());
    h.encode(frame.data());
    std::vector<int> fds;
    for (std::size_t i = 0; i < request.events.size(); ++i) {
        store_le64(frame.data() + RequestHeader::kSize + 8 * i, request.events[i]->handle());
        fds.push_back(request.events[i]->fd());
    }
    frame.insert(frame.end(), request.input.begin(), request.input.end());

    result.outcome = ControlOutcome::Transport;
    result.status = STATUS_UNSUCCESSFUL;
    if (!send_all(fd.get(), frame, fds)) return result;

    std::optional<Clock::time_point> deadline;
    if (answer_timeout.count() >= 0) deadline = Clock::now() + answer_timeout;
    std::uint8_t head[AnswerHeader::kSize];
    if (!read_exact(fd.get(), head, sizeof head, -1, deadline)) return result;
    auto a = AnswerHeader::decode(head, request.output_size);
    if (!a) return result;
    std::vector<std::uint8_t> out(a->output_length);
    if (!out.empty() && !read_exact(fd.get(), out.data(), out.size(), -1, deadline)) return result;
    result.outcome = ControlOutcome::Answered;
    result.status = a->status;
    result.information = a->information;
    result.output = std::move(out);
    return result;
}

// ---- Server ------------------------------------------------------------------------------

std::shared_ptr<SignalableEvent> ServedRequest::event_for(std::uint64_t handle) const {
    for (const auto& e : events)
        if (e && e->client_handle() == handle) return e;
    return nullptr;
}

struct ControlServer::State {
    std::filesystem::path path;
    dev_t dev = 0;
    ino_t ino = 0;
    Fd listen_fd;
    Fd stop_fd;
    ControlHandler handler;
    std::atomic<bool> stopping{false};
    std::thread acceptor;

    struct Connection {
        Fd fd;
        std::thread thread;
        bool done = false;
    };
    std::mutex mu;
    std::condition_variable changed;
    std::list<Connection> connections;  // guarded by mu

    void accept_loop();
    void serve(Connection& c);
    bool serve_one(int fd);
    bool answer(int fd, const ServedAnswer& a, std::uint32_t output_size);
    void reap_done();  // mu held
};

void ControlServer::State::reap_done() {
    for (auto it = connections.begin(); it != connections.end();) {
        if (it->done) {
            it->thread.join();
            it = connections.erase(it);
        } else {
            ++it;
        }
    }
}

void ControlServer::State::accept_loop() {
    for (;;) {
        {
            std::unique_lock lock(mu);
            reap_done();
            changed.wait(lock, [&] {
                return stopping.load() || static_cast<int>(connections.size()) < kMaxConnections ||
                       std::any_of(connections.begin(), connections.end(),
                                   [](const Connection& c) { return c.done; });
            });
            if (stopping) return;
            reap_done();
            if (static_cast<int>(connections.size()) >= kMaxConnections) continue;
        }
        if (!wait_readable(listen_fd.get(), stop_fd.get(), std::nullopt)) {
            if (stopping) return;
            continue;
        }
        int c = ::accept4(listen_fd.get(), nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) {
            if (errno == EMFILE || errno == ENFILE) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            continue;
        }
        std::lock_guard lock(mu);
        connections.emplace_back();
        Connection& conn = connections.back();
        conn.fd = Fd(c);
        conn.thread = std::thread([this, &conn] { serve(conn); });
    }
}

void ControlServer::State::serve(Connection& c) {
    while (!stopping && serve_one(c.fd.get())) {
    }
    std::lock_guard lock(mu);
    c.fd.reset();  // the caller sees the end now, not when the thread is reaped
    c.done = true;
    changed.notify_all();
}

bool ControlServer::State::answer(int fd, const ServedAnswer& a, std::uint32_t output_size) {
    AnswerHeader h;
    h.status = a.status;
    h.information = a.information;
    h.output_length = static_cast<std::uint32_t>(
        std::min<std::size_t>({a.output.size(), output_size, kMaxControlOutput}));
    std::vector<std::uint8_t> frame(AnswerHeader::kSize);
    h.encode(frame.data());
    frame.insert(frame.end(), a.output.begin(), a.output.begin() + h.output_length);
    return send_all(fd, frame, {});
}

// One request and its answer; false ends the connection.
bool ControlServer::State::serve_one(int fd) {
    // Idle between requests for as long as the caller likes; within a frame, not.
    if (!wait_readable(fd, stop_fd.get(), std::nullopt)) return false;
    auto deadline = Clock::now() + kFrameTimeout;
    std::uint8_t head[RequestHeader::kSize];
    std::vector<Fd> passed;
    if (!read_exact(fd, head, sizeof head, stop_fd.get(), deadline, &passed)) return false;
    auto h = RequestHeader::decode(head);
    if (!h) return false;
    if (!h->within_limits()) {
        // The rest of the frame is never read, so the connection cannot go on.
        ServedAnswer refuse;
        refuse.status = STATUS_INVALID_PARAMETER;
        answer(fd, refuse, 0);
        return false;
    }
    if (passed.size() != h->event_count) return false;

    std::vector<std::uint8_t> body(8 * std::size_t(h->event_count) + h->input_length);
    if (!body.empty() && !read_exact(fd, body.data(), body.size(), stop_fd.get(), deadline))
        return false;

    ServedRequest req;
    req.code = h->code;
    req.input = std::span<const std::uint8_t>(body).subspan(8 * std::size_t(h->event_count));
    req.output_size = h->output_size;
    req.width = h->width;
    bool events_ok = true;
    for (std::size_t i = 0; i < passed.size(); ++i) {
        if (!is_eventfd(passed[i].get())) {
            events_ok = false;
            break;
        }
        req.events.push_back(std::make_shared<SignalableEvent>(passed[i].release(),
                                                               load_le64(body.data() + 8 * i)));
    }
    ServedAnswer a;
    if (!events_ok) {
        a.status = STATUS_OBJECT_TYPE_MISMATCH;
    } else {
        try {
            a = handler(req);
        } catch (...) {
            a = ServedAnswer{STATUS_UNSUCCESSFUL, 0, {}};
        }
    }
    return answer(fd, a, h->output_size);
}

std::unique_ptr<ControlServer> ControlServer::start(const std::filesystem::path& socket_path,
                                                    ControlHandler handler, std::string* error) {
    auto fail = [&](std::string msg) -> std::unique_ptr<ControlServer> {
        if (error) *error = std::move(msg) + ": " + socket_path.string();
        return nullptr;
    };
    sockaddr_un addr;
    if (!fill_sockaddr(socket_path, addr)) return fail("socket path too long or empty");
    std::error_code ec;
    if (socket_path.has_parent_path())
        std::filesystem::create_directories(socket_path.parent_path(), ec);

    struct stat st;
    if (::lstat(socket_path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) return fail("not a socket");
        Fd probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (probe.get() >= 0 &&
            ::connect(probe.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0)
            return fail("already served");
        ::unlink(socket_path.c_str());  // left behind by a host that is gone
    }

    auto state = std::make_unique<State>();
    state->path = socket_path;
    state->handler = std::move(handler);
    state->listen_fd = Fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    state->stop_fd = Fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (state->listen_fd.get() < 0 || state->stop_fd.get() < 0) return fail("no descriptors");
    if (::bind(state->listen_fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0)
        return fail(std::string("bind: ") + std::strerror(errno));
    if (::listen(state->listen_fd.get(), 64) != 0 || ::lstat(socket_path.c_str(), &st) != 0) {
        ::unlink(socket_path.c_str());
        return fail(std::string("listen: ") + std::strerror(errno));
    }
    state->dev = st.st_dev;
    state->ino = st.st_ino;
    State* s = state.get();
    s->acceptor = std::thread([s] { s->accept_loop(); });
    return std::make_unique<ControlServer>(Key{}, std::move(state));
}

ControlServer::ControlServer(Key, std::unique_ptr<State> state) : state_(std::move(state)) {}

ControlServer::~ControlServer() { stop(); }

const std::filesystem::path& ControlServer::path() const { return state_->path; }

void ControlServer::stop() {
    if (state_->stopping.exchange(true)) return;
    std::uint64_t one = 1;
    (void)!::write(state_->stop_fd.get(), &one, sizeof one);
    {
        std::lock_guard lock(state_->mu);
        state_->changed.notify_all();
    }
    state_->acceptor.join();
    std::list<State::Connection> conns;
    {
        std::lock_guard lock(state_->mu);
        // Wake senders blocked on a full socket; readers see the stop descriptor.
        for (auto& c : state_->connections)
            if (c.fd.get() >= 0) ::shutdown(c.fd.get(), SHUT_RDWR);
    }
    for (;;) {
        std::thread t;
        {
            std::lock_guard lock(state_->mu);
            if (state_->connections.empty()) break;
            t = std::move(state_->connections.front().thread);
        }
        if (t.joinable()) t.join();
        std::lock_guard lock(state_->mu);
        state_->connections.pop_front();
    }
    // Only our own socket file: a newer host may have taken the name since.
    struct stat st;
    if (::lstat(state_->path.c_str(), &st) == 0 && st.st_dev == state_->dev &&
        st.st_ino == state_->ino)
        ::unlink(state_->path.c_str());
    state_->listen_fd.reset();
}

}  // namespace zv::platform
