#include "platform/local_queues.h"

#include <grp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/accounts.h"
#include "platform/deadline.h"
#include "platform/event.h"
#include "platform/unique_fd.h"
#include "platform/unix_socket.h"

namespace zv::platform {

namespace {

// Every packet starts with one kind byte: a zero-length packet would read like the end of
// the connection, and an empty message or answer is legal.
constexpr std::uint8_t kMessagePacket = 'M';
constexpr std::uint8_t kAnswerPacket = 'A';

// How long a connected sender may take to deliver its message; it sends right after
// connecting, so only a stuck or hostile peer ever reaches this.
constexpr auto kMessageTimeout = std::chrono::seconds(5);

UniqueFd seqpacket_socket() {
    return UniqueFd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
}

int connect_to(int fd, const sockaddr_un& addr) {
    int rc;
    do {
        rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    } while (rc < 0 && errno == EINTR);
    return rc;
}

// One whole packet, or false when the peer is gone, the packet does not fit `buf` (the
// rest would be lost), or nothing came before the deadline / stop_fd.
std::optional<std::size_t> recv_packet(int fd, std::span<std::uint8_t> buf, Deadline deadline,
                                       int stop_fd, bool* timed_out = nullptr) {
    for (;;) {
        pollfd p[2] = {{fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
        int n = ::poll(p, stop_fd >= 0 ? 2 : 1, poll_timeout(deadline));
        if (n < 0 && errno == EINTR) continue;
        if (n == 0 && timed_out) *timed_out = true;
        if (n <= 0) return std::nullopt;
        if (stop_fd >= 0 && (p[1].revents & POLLIN)) return std::nullopt;
        ssize_t r = ::recv(fd, buf.data(), buf.size(), MSG_DONTWAIT | MSG_TRUNC);
        if (r < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (r <= 0) return std::nullopt;
        return static_cast<std::size_t>(r);  // may exceed buf.size(): cut
    }
}

bool send_packet(int fd, std::uint8_t kind, std::span<const std::uint8_t> payload) {
    std::uint8_t k = kind;
    iovec iov[2] = {{&k, 1}, {const_cast<std::uint8_t*>(payload.data()), payload.size()}};
    msghdr msg{};
    msg.msg_iov = iov;
    msg.msg_iovlen = 2;
    ssize_t r;
    do {
        r = ::sendmsg(fd, &msg, MSG_NOSIGNAL);
    } while (r < 0 && errno == EINTR);
    return r == static_cast<ssize_t>(1 + payload.size());
}

void set_send_timeout(int fd, std::chrono::milliseconds t) {
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(t.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((t.count() % 1000) * 1000);
    if (tv.tv_sec == 0 && tv.tv_usec == 0) tv.tv_usec = 1;  // zero would mean "no limit"
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

class SocketQueueServer final : public QueueServer {
  public:
    SocketQueueServer(std::string name, std::filesystem::path path, UniqueFd listen_fd,
                      struct stat st, std::unique_ptr<Event> stop_event, QueueHandler handler,
                      QueueServerOptions options)
        : name_(std::move(name)),
          path_(std::move(path)),
          listen_fd_(std::move(listen_fd)),
          dev_(st.st_dev),
          ino_(st.st_ino),
          stop_event_(std::move(stop_event)),
          handler_(std::move(handler)),
          options_(std::move(options)) {
        if (options_.max_threads == 0) options_.max_threads = 1;
        acceptor_ = std::thread([this] { accept_loop(); });
    }
    ~SocketQueueServer() override { stop(); }

    void stop() override {
        std::lock_guard stop_lock(stop_mu_);
        if (stopped_) return;
        {
            std::lock_guard lock(mu_);
            stopping_ = true;
            // Messages nobody has taken up yet are dropped: their senders see Failed.
            waiting_.clear();
        }
        stop_event_->set();
        work_.notify_all();
        if (acceptor_.joinable()) acceptor_.join();
        remove_socket();
        for (auto& t : workers_)
            if (t.joinable()) t.join();
        stopped_ = true;
    }

    const std::string& name() const override { return name_; }

  private:
    struct Pending {
        UniqueFd fd;
        PeerCredentials peer;
    };

    void remove_socket() {
        struct stat st;
        // Only while the path still names our socket: a newer server may have taken it.
        if (::lstat(path_.c_str(), &st) == 0 && st.st_dev == dev_ && st.st_ino == ino_)
            ::unlink(path_.c_str());
        listen_fd_.reset();
    }

    void accept_loop() {
        for (;;) {
            pollfd p[2] = {{listen_fd_.get(), POLLIN, 0}, {stop_event_->fd(), POLLIN, 0}};
            int n = ::poll(p, 2, -1);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 || (p[1].revents & POLLIN)) return;
            UniqueFd c(::accept4(listen_fd_.get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (!c) {
                if (errno == EMFILE || errno == ENFILE)
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                continue;
            }
            Pending item{std::move(c), {}};
            ucred cred{};
            socklen_t len = sizeof cred;
            if (::getsockopt(item.fd.get(), SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0) {
                item.peer = {cred.pid, cred.uid, cred.gid};
            } else {
                continue;  // a peer we cannot name gets no handler
            }
            std::lock_guard lock(mu_);
            if (stopping_) return;
            // Past the limit the message is refused; closing tells the sender at once.
            if (waiting_.size() >= options_.max_waiting) continue;
            waiting_.push_back(std::move(item));
            // Idle workers already woken still count as idle until they take an item.
            if (waiting_.size() > idle_ && workers_.size() < options_.max_threads)
                workers_.emplace_back([this] { work_loop(); });
            else
                work_.notify_one();
        }
    }

    void work_loop() {
        std::unique_lock lock(mu_);
        for (;;) {
            ++idle_;
            work_.wait(lock, [&] { return stopping_ || !waiting_.empty(); });
            --idle_;
            if (stopping_) return;
            Pending item = std::move(waiting_.front());
            waiting_.pop_front();
            lock.unlock();
            serve(item);
            item.fd.reset();
            lock.lock();
        }
    }

    void serve(const Pending& item) {
        std::vector<std::uint8_t> buf(1 + kMaxQueueMessage);
        auto got =
            recv_packet(item.fd.get(), buf, Clock::now() + kMessageTimeout, stop_event_->fd());
        if (!got || *got < 1 || *got > buf.size() || buf[0] != kMessagePacket) return;
        std::span<const std::uint8_t> message(buf.data() + 1, *got - 1);
        std::vector<std::uint8_t> answer;
        try {
            answer = handler_(message, item.peer);
        } catch (...) {
            answer.clear();  // the sender gets zeros, never the failure
        }
        if (answer.size() > kMaxQueueMessage) answer.resize(kMaxQueueMessage);
        // The sender reads right away; the limit only guards against one that went silent.
        set_send_timeout(item.fd.get(), std::chrono::seconds(5));
        send_packet(item.fd.get(), kAnswerPacket, answer);
    }

    std::string name_;
    std::filesystem::path path_;
    UniqueFd listen_fd_;
    dev_t dev_;
    ino_t ino_;
    std::unique_ptr<Event> stop_event_;
    QueueHandler handler_;
    QueueServerOptions options_;

    std::thread acceptor_;
    std::mutex mu_;
    std::condition_variable work_;
    std::deque<Pending> waiting_;       // guarded by mu_
    std::vector<std::thread> workers_;  // grows under mu_, joined by stop()
    std::size_t idle_ = 0;              // guarded by mu_
    bool stopping_ = false;             // guarded by mu_

    std::mutex stop_mu_;
    bool stopped_ = false;
};

}  // namespace

Result<std::unique_ptr<QueueServer>, QueueError> QueueServer::create(const StationPaths& paths,
                                                                     std::string_view name,
                                                                     QueueHandler handler,
                                                                     QueueServerOptions options) {
    auto path = paths.queue(name);
    if (!path) return Unexpected(QueueError::BadName);
    sockaddr_un addr;
    if (!unix_address(*path, addr)) return Unexpected(QueueError::BadName);
    std::error_code ec;
    std::filesystem::create_directories(path->parent_path(), ec);

    struct stat st;
    if (::lstat(path->c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) return Unexpected(QueueError::Failed);
        UniqueFd probe = seqpacket_socket();
        if (probe && connect_to(probe.get(), addr) == 0)
            return Unexpected(QueueError::Failed);  // served by a live server
        ::unlink(path->c_str());                    // left behind by a server that is gone
    }

    UniqueFd fd = seqpacket_socket();
    if (!fd) return Unexpected(QueueError::Failed);
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0)
        return Unexpected(QueueError::Failed);
    // Mode and owner are settled before listen(): until then nobody can connect.
    bool ok = ::chmod(path->c_str(), 0660) == 0;
    if (ok && !options.group.empty() && ::geteuid() == 0) {
        if (auto gid = group_id(options.group)) ok = ::chown(path->c_str(), 0, *gid) == 0;
    }
    auto stop_event = Event::create(EventReset::Manual);
    if (!ok || !stop_event || ::listen(fd.get(), SOMAXCONN) != 0 ||
        ::lstat(path->c_str(), &st) != 0) {
        ::unlink(path->c_str());
        return Unexpected(QueueError::Failed);
    }
    return std::unique_ptr<QueueServer>(std::make_unique<SocketQueueServer>(
        std::string(name), *path, std::move(fd), st, std::move(stop_event), std::move(handler),
        std::move(options)));
}

Result<std::vector<std::uint8_t>, QueueError> queue_send(
    const StationPaths& paths, std::string_view name, std::span<const std::uint8_t> message,
    std::size_t answer_size, std::optional<std::chrono::milliseconds> timeout) {
    auto path = paths.queue(name);
    if (!path) return Unexpected(QueueError::BadName);
    if (message.size() > kMaxQueueMessage) return Unexpected(QueueError::TooLarge);
    sockaddr_un addr;
    if (!unix_address(*path, addr)) return Unexpected(QueueError::BadName);
    const Deadline deadline = timeout
                                  ? deadline_after(std::max(*timeout, std::chrono::milliseconds(0)))
                                  : Deadline(std::nullopt);

    UniqueFd fd = seqpacket_socket();
    if (!fd) return Unexpected(QueueError::Failed);
    // Bounds a connect held up by a full backlog, and the send of a large message.
    if (timeout) set_send_timeout(fd.get(), *timeout);
    if (connect_to(fd.get(), addr) != 0) {
        switch (errno) {
            case ENOENT:
            case ENOTDIR:
            case ECONNREFUSED:
                return Unexpected(QueueError::NotServed);
            case EAGAIN:
            case EINPROGRESS:
                return Unexpected(timeout ? QueueError::TimedOut : QueueError::Failed);
            default:
                return Unexpected(QueueError::Failed);
        }
    }
    if (!send_packet(fd.get(), kMessagePacket, message)) {
        bool late = timeout && (errno == EAGAIN || errno == EWOULDBLOCK);
        return Unexpected(late ? QueueError::TimedOut : QueueError::Failed);
    }
    // No answer is longer than a message may be.
    std::vector<std::uint8_t> buf(1 + std::min(answer_size, kMaxQueueMessage));
    bool timed_out = false;
    auto got = recv_packet(fd.get(), buf, deadline, -1, &timed_out);
    if (!got) return Unexpected(timed_out ? QueueError::TimedOut : QueueError::Failed);
    if (buf[0] != kAnswerPacket) return Unexpected(QueueError::Failed);
    std::size_t keep = std::min(*got - 1, answer_size);
    std::vector<std::uint8_t> answer(answer_size, 0);
    std::copy(buf.begin() + 1, buf.begin() + 1 + static_cast<std::ptrdiff_t>(keep), answer.begin());
    return answer;
}

std::vector<std::uint8_t> queue_text(std::string_view text) {
    std::vector<std::uint8_t> out(text.begin(), text.end());
    out.push_back(0);
    return out;
}

}  // namespace zv::platform
