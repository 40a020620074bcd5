#pragma once
// The console's side of the wire for the service tests: it sends enciphered command records
// (UDP or TCP) and listens on TCP for the length-prefixed status answers, as the real console
// does. Plain sockets with time limits, so a missing answer fails a test instead of hanging.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/framing.h"
#include "common/records.h"

namespace zv::service::cmdtest {

inline sockaddr_in ipv4_address(const std::string& host, std::uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    ::inet_pton(AF_INET, host.c_str(), &a.sin_addr);
    return a;
}

// One descriptor, closed with this object.
class Fd {
  public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(Fd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    Fd& operator=(Fd&& o) noexcept {
        if (this != &o) {
            reset();
            fd_ = o.fd_;
            o.fd_ = -1;
        }
        return *this;
    }
    int get() const { return fd_; }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

  private:
    int fd_;
};

// Reads exactly n bytes unless the peer stops or the time runs out.
inline bool read_exactly(int fd, std::uint8_t* out, std::size_t n, int timeout_ms) {
    std::size_t got = 0;
    while (got < n) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, timeout_ms) != 1) return false;
        const ssize_t r = ::recv(fd, out + got, n - got, 0);
        if (r <= 0) return false;
        got += static_cast<std::size_t>(r);
    }
    return true;
}

inline bool write_all(int fd, const std::uint8_t* data, std::size_t n) {
    while (n > 0) {
        const ssize_t w = ::send(fd, data, n, MSG_NOSIGNAL);
        if (w <= 0) return false;
        data += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

inline TCmdRecord console_record(std::string command, std::string parameter = {},
                                 std::uint32_t session = 7,
                                 std::string reply_address = "127.0.0.1") {
    TCmdRecord r;
    r.reply_address = std::move(reply_address);
    r.session_id = session;
    r.command = std::move(command);
    r.parameter = std::move(parameter);
    return r;
}

inline std::array<std::uint8_t, TCmdRecord::kSize> wire(const TCmdRecord& r) {
    return encode_enciphered(r, kCmdRecordKey);
}
inline std::array<std::uint8_t, TCmdLineRecord::kSize> wire(const TCmdLineRecord& r) {
    return encode_enciphered(r, kCmdLineRecordKey);
}

// Sends one datagram; `broadcast` allows a broadcast destination.
inline bool send_datagram(const std::string& host, std::uint16_t port,
                          std::span<const std::uint8_t> bytes, bool broadcast = false) {
    Fd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (fd.get() < 0) return false;
    int on = broadcast ? 1 : 0;
    ::setsockopt(fd.get(), SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    const auto a = ipv4_address(host, port);
    return ::sendto(fd.get(), bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&a),
                    sizeof a) == static_cast<ssize_t>(bytes.size());
}

// A TCP connection to the service, for records and for raw bytes.
inline Fd connect_tcp(const std::string& host, std::uint16_t port) {
    Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const auto a = ipv4_address(host, port);
    if (fd.get() >= 0 && ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0)
        fd.reset();
    return fd;
}

// True when the peer closed the connection (or reset it) within the time.
inline bool peer_closed(int fd, int timeout_ms) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) != 1) return false;
    std::uint8_t b;
    return ::recv(fd, &b, 1, 0) <= 0;
}

// The console's answer listener (TCP 50000 by default).
class FakeConsole {
  public:
    FakeConsole() = default;
    explicit FakeConsole(std::uint16_t port, const std::string& host = "127.0.0.1",
                         int backlog = 64) {
        listen(port, host, backlog);
    }
    // Listens (again); in the network the caller is in at that moment.
    bool listen(std::uint16_t port = kConsolePort, const std::string& host = "127.0.0.1",
                int backlog = 64) {
        listen_ = Fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        int on = 1;
        ::setsockopt(listen_.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        const auto a = ipv4_address(host, port);
        if (::bind(listen_.get(), reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 ||
            ::listen(listen_.get(), backlog) != 0)
            listen_.reset();
        return listening();
    }
    bool listening() const { return listen_.get() >= 0; }
    void stop() { listen_.reset(); }

    // The next answer, deciphered; nullopt when none arrives in time or the frame is wrong
    // (`frame_error` says why).
    std::optional<TStatusRecord> answer(int timeout_ms = 3000, std::string* frame_error = nullptr) {
        pollfd p{listen_.get(), POLLIN, 0};
        if (listen_.get() < 0 || ::poll(&p, 1, timeout_ms) != 1) return std::nullopt;
        Fd conn(::accept4(listen_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        std::array<std::uint8_t, 4> prefix{};
        std::array<std::uint8_t, TStatusRecord::kSize> body{};
        if (!read_exactly(conn.get(), prefix.data(), prefix.size(), timeout_ms)) {
            if (frame_error) *frame_error = "no length prefix";
            return std::nullopt;
        }
        const std::uint32_t n = std::uint32_t{prefix[0]} << 24 | std::uint32_t{prefix[1]} << 16 |
                                std::uint32_t{prefix[2]} << 8 | prefix[3];
        if (n != TStatusRecord::kSize) {
            if (frame_error) *frame_error = "length " + std::to_string(n);
            return std::nullopt;
        }
        if (!read_exactly(conn.get(), body.data(), body.size(), timeout_ms)) {
            if (frame_error) *frame_error = "short record";
            return std::nullopt;
        }
        // The service disconnects after one record.
        if (!peer_closed(conn.get(), timeout_ms)) {
            if (frame_error) *frame_error = "connection not closed after the record";
            return std::nullopt;
        }
        return decode_enciphered<TStatusRecord>(body, kStatusRecordKey);
    }

    // The next frame's bytes, whatever their length (sealed answers, enrolment requests).
    std::optional<std::vector<std::uint8_t>> frame(int timeout_ms = 3000) {
        pollfd p{listen_.get(), POLLIN, 0};
        if (listen_.get() < 0 || ::poll(&p, 1, timeout_ms) != 1) return std::nullopt;
        Fd conn(::accept4(listen_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        std::array<std::uint8_t, 4> prefix{};
        if (!read_exactly(conn.get(), prefix.data(), prefix.size(), timeout_ms))
            return std::nullopt;
        const std::uint32_t n = std::uint32_t{prefix[0]} << 24 | std::uint32_t{prefix[1]} << 16 |
                                std::uint32_t{prefix[2]} << 8 | prefix[3];
        if (n == 0 || n > 16 * 1024) return std::nullopt;
        std::vector<std::uint8_t> body(n);
        if (!read_exactly(conn.get(), body.data(), body.size(), timeout_ms)) return std::nullopt;
        return body;
    }

    // No answer within the time.
    bool silent(int timeout_ms = 300) {
        pollfd p{listen_.get(), POLLIN, 0};
        return ::poll(&p, 1, timeout_ms) == 0;
    }

  private:
    Fd listen_;
};

// The stop notice's receiver: UDP on the console's port.
class NoticeReceiver {
  public:
    explicit NoticeReceiver(std::uint16_t port = kConsolePort)
        : fd_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
        const auto a = ipv4_address("127.0.0.1", port);
        if (::bind(fd_.get(), reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) fd_.reset();
    }
    bool ready() const { return fd_.get() >= 0; }
    std::vector<std::uint8_t> receive(int timeout_ms) {
        pollfd p{fd_.get(), POLLIN, 0};
        if (::poll(&p, 1, timeout_ms) != 1) return {};
        std::vector<std::uint8_t> buf(4096);
        const ssize_t n = ::recv(fd_.get(), buf.data(), buf.size(), 0);
        buf.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        return buf;
    }

  private:
    Fd fd_;
};

}  // namespace zv::service::cmdtest
