#include "console/network.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <asio.hpp>
#include <thread>

#include "base/bytes.h"

namespace zv::console {

namespace {

std::uint32_t be32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           std::uint32_t{p[3]};
}

void apply_frame(const std::uint8_t* payload, const std::string& peer, const StatusHandler& handler) {
    auto record = decode_enciphered<TStatusRecord>(
        std::span<const std::uint8_t, TStatusRecord::kSize>(payload, TStatusRecord::kSize),
        kStatusRecordKey);
    // Answers go where the PC connected from, not to what it reports (address translation).
    record.station_address = peer.substr(0, 15);
    handler(std::move(record));
}

}  // namespace

std::optional<Endpoint> parse_endpoint(const std::string& text, std::uint16_t default_port) {
    const auto colon = text.find(':');
    Endpoint out{text.substr(0, colon), default_port};
    in_addr probe{};
    if (::inet_pton(AF_INET, out.address.c_str(), &probe) != 1) return std::nullopt;
    if (colon != std::string::npos) {
        const std::string digits = text.substr(colon + 1);
        if (digits.empty() || digits.size() > 5 ||
            digits.find_first_not_of("0123456789") != std::string::npos)
            return std::nullopt;
        const long port = std::stol(digits);
        if (port < 1 || port > 65535) return std::nullopt;
        out.port = static_cast<std::uint16_t>(port);
    }
    return out;
}

DatagramSender::DatagramSender() {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd_ >= 0) {
        int on = 1;
        (void)::setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
        int size = 4 << 20;
        (void)::setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    }
}

DatagramSender::~DatagramSender() {
    if (fd_ >= 0) ::close(fd_);
}

bool DatagramSender::send(const Endpoint& to, std::span<const std::uint8_t> bytes) {
    if (fd_ < 0) return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(to.port);
    if (::inet_pton(AF_INET, to.address.c_str(), &addr.sin_addr) != 1) return false;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const auto n = ::sendto(fd_, bytes.data(), bytes.size(), 0,
                                reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
        if (n == static_cast<ssize_t>(bytes.size())) return true;
        // A full send queue on a burst to thousands of PCs: wait for room, do not drop.
        if (n < 0 && (errno == ENOBUFS || errno == EAGAIN)) {
            pollfd p{fd_, POLLOUT, 0};
            (void)::poll(&p, 1, 10);
            continue;
        }
        return false;
    }
    return false;
}

TransferResult decode_status_transfer(std::span<const std::uint8_t> bytes, const std::string& peer,
                                      const StatusHandler& handler) {
    if (bytes.size() < 4) return TransferResult::Broken;
    const auto n = be32(bytes.data());
    if (n != TStatusRecord::kSize) return TransferResult::BadLength;
    if (bytes.size() < 4 + TStatusRecord::kSize) return TransferResult::Broken;
    apply_frame(bytes.data() + 4, peer, handler);
    return TransferResult::Applied;
}

TransferResult read_status_transfer(int fd, const std::string& peer, const StatusHandler& handler,
                                    int timeout_ms) {
    std::array<std::uint8_t, 4 + TStatusRecord::kSize> buf;
    std::size_t have = 0;
    std::size_t want = 4;
    while (have < want) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, timeout_ms) <= 0) return TransferResult::Broken;
        const auto n = ::recv(fd, buf.data() + have, want - have, 0);
        if (n <= 0) return TransferResult::Broken;
        have += static_cast<std::size_t>(n);
        if (want == 4 && have == 4) {
            if (be32(buf.data()) != TStatusRecord::kSize) return TransferResult::BadLength;
            want = buf.size();
        }
    }
    return decode_status_transfer(buf, peer, handler);
}

// One event loop on its own thread; each connection reads the prefix, then the record,
// under a deadline. Connections never share state, so no lock is needed here: the handler
// takes the console's.
struct StatusListener::Impl {
    asio::io_context io;
    asio::ip::tcp::acceptor acceptor{io};
    StatusHandler handler;
    Options options;
    std::thread thread;

    struct Connection : std::enable_shared_from_this<Connection> {
        Connection(Impl& owner, asio::ip::tcp::socket s)
            : impl(owner), socket(std::move(s)), timer(owner.io) {}
        Impl& impl;
        asio::ip::tcp::socket socket;
        asio::steady_timer timer;
        std::array<std::uint8_t, 4 + TStatusRecord::kSize> buf{};
        std::string peer;

        void run() {
            asio::error_code ec;
            const auto remote = socket.remote_endpoint(ec);
            if (ec) return;
            peer = remote.address().is_v4() ? remote.address().to_v4().to_string()
                                            : remote.address().to_string();
            auto self = shared_from_this();
            timer.expires_after(std::chrono::milliseconds(impl.options.transfer_timeout_ms));
            timer.async_wait([self](const asio::error_code& e) {
                if (!e) {
                    asio::error_code ignored;
                    self->socket.close(ignored);
                }
            });
            asio::async_read(socket, asio::buffer(buf.data(), 4),
                             [self](const asio::error_code& e, std::size_t) {
                                 if (e) return self->finish();
                                 if (be32(self->buf.data()) != TStatusRecord::kSize)
                                     return self->finish();
                                 self->read_record();
                             });
        }
        void read_record() {
            auto self = shared_from_this();
            asio::async_read(socket, asio::buffer(buf.data() + 4, TStatusRecord::kSize),
                             [self](const asio::error_code& e, std::size_t) {
                                 if (!e) apply_frame(self->buf.data() + 4, self->peer, self->impl.handler);
                                 self->finish();
                             });
        }
        void finish() {
            timer.cancel();
            asio::error_code ignored;
            socket.close(ignored);
        }
    };

    void accept() {
        acceptor.async_accept([this](const asio::error_code& e, asio::ip::tcp::socket s) {
            if (e == asio::error::operation_aborted) return;
            if (!e) std::make_shared<Connection>(*this, std::move(s))->run();
            accept();
        });
    }
};

StatusListener::StatusListener(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

std::unique_ptr<StatusListener> StatusListener::start(const Options& options, StatusHandler handler,
                                                      std::string* why) {
    auto impl = std::make_unique<Impl>();
    impl->handler = std::move(handler);
    impl->options = options;
    asio::error_code ec;
    const auto address = asio::ip::make_address_v4(options.address, ec);
    if (ec) {
        if (why) *why = "bad listen address " + options.address;
        return nullptr;
    }
    const asio::ip::tcp::endpoint ep(address, options.port);
    impl->acceptor.open(ep.protocol(), ec);
    if (!ec) impl->acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) impl->acceptor.bind(ep, ec);
    if (!ec) impl->acceptor.listen(options.backlog, ec);
    if (ec) {
        if (why) *why = "TCP " + options.address + ":" + std::to_string(options.port) + ": " + ec.message();
        return nullptr;
    }
    impl->accept();
    auto* raw = impl.get();
    impl->thread = std::thread([raw] { raw->io.run(); });
    return std::unique_ptr<StatusListener>(new StatusListener(std::move(impl)));
}

StatusListener::~StatusListener() { stop(); }

void StatusListener::stop() {
    if (!impl_ || !impl_->thread.joinable()) return;
    asio::post(impl_->io, [this] {
        asio::error_code ignored;
        impl_->acceptor.close(ignored);
        impl_->io.stop();
    });
    impl_->thread.join();
}

std::uint16_t StatusListener::port() const {
    asio::error_code ec;
    const auto ep = impl_->acceptor.local_endpoint(ec);
    return ec ? 0 : ep.port();
}

}  // namespace zv::console
