#include "service/network.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <cstring>
#include <map>
#include <optional>
#include <system_error>
#include <vector>

#include <asio.hpp>

#include "common/framing.h"
#include "common/records.h"

namespace zv::service {

namespace {

using asio::ip::tcp;
using asio::ip::udp;

// A datagram is read whole, whatever its size, so that only its first record counts.
constexpr std::size_t kDatagramBuffer = 65536;
// Datagrams handled per wake-up of a UDP socket before the loop looks at the others.
constexpr int kDatagramsPerTurn = 64;
// After a failed accept (descriptors used up), wait before accepting again.
constexpr std::chrono::milliseconds kAcceptRetry{200};

std::string dotted(const in_addr& a) {
    std::array<char, INET_ADDRSTRLEN> text{};
    if (!::inet_ntop(AF_INET, &a, text.data(), text.size())) return {};
    return text.data();
}

std::string peer_of(const tcp::socket& socket) {
    std::error_code ec;
    const auto peer = socket.remote_endpoint(ec);
    return ec ? std::string("?") : peer.address().to_string();
}

// The station's address the connection came in on.
std::string local_of(const tcp::socket& socket) {
    std::error_code ec;
    const auto local = socket.local_endpoint(ec);
    return !ec && local.address().is_v4() ? local.address().to_v4().to_string() : std::string();
}

}  // namespace

// ---- One console connection's bytes ----------------------------------------------------

ConsoleStream::ConsoleStream(CommandServer& server, DebugLog& log, std::string peer,
                             std::string local)
    : server_(server),
      log_(log),
      peer_(std::move(peer)),
      local_(std::move(local)),
      decoder_(server.max_console_frame()) {}

std::string ConsoleStream::log_prefix() const {
    return "TCP " + std::to_string(kCommandPort) + " from " + peer_ + ": ";
}

ConsoleStream::Verdict ConsoleStream::feed(std::span<const std::uint8_t> bytes) {
    if (decoder_.failed()) return Verdict::Close;
    while (!bytes.empty()) {
        auto frame = decoder_.next(bytes);
        if (decoder_.failed()) {
            log_.error(log_prefix() + "length prefix refused (a record has " +
                       std::to_string(TCmdRecord::kSize) + " bytes), connection closed");
            return Verdict::Close;
        }
        // A shorter frame is refused by the server with its own log line.
        if (frame) server_.on_console_frame(*frame, local_);
    }
    return Verdict::More;
}

void ConsoleStream::ended() {
    if (inside_record()) log_.error(log_prefix() + "connection ended inside a record, dropped");
}

// ---- The endpoints ---------------------------------------------------------------------

struct NetworkEndpoints::Impl : std::enable_shared_from_this<NetworkEndpoints::Impl> {
    enum class Kind { Console, CommandLine };

    class Session;

    Impl(asio::io_context& io, CommandServer& server, DebugLog& log, Options options)
        : io(io),
          server(server),
          log(log),
          options(std::move(options)),
          console_udp(io),
          command_line_udp(io),
          acceptor(io),
          accept_retry(io),
          buffer(kDatagramBuffer) {}

    asio::io_context& io;
    CommandServer& server;
    DebugLog& log;
    Options options;
    udp::socket console_udp;
    udp::socket command_line_udp;
    tcp::acceptor acceptor;
    asio::steady_timer accept_retry;
    std::vector<std::uint8_t> buffer;
    std::map<std::uint64_t, std::shared_ptr<Session>> sessions;
    std::uint64_t next_session = 0;
    bool closed = false;

    std::optional<std::string> open_udp(udp::socket& socket, const asio::ip::address_v4& address,
                                        std::uint16_t port) {
        std::error_code ec;
        socket.open(udp::v4(), ec);
        if (!ec) socket.set_option(asio::socket_base::broadcast(true), ec);
        if (!ec) {
            // The local address each datagram came in on, also for broadcasts: the station
            // reports it as its own address.
            int on = 1;
            if (::setsockopt(socket.native_handle(), IPPROTO_IP, IP_PKTINFO, &on, sizeof on) != 0)
                ec = std::error_code(errno, std::system_category());
        }
        if (!ec) socket.bind({address, port}, ec);
        if (ec) return "UDP " + std::to_string(port) + ": " + ec.message();
        return std::nullopt;
    }

    void wait_udp(udp::socket& socket, Kind kind) {
        socket.async_wait(udp::socket::wait_read,
                          [self = shared_from_this(), &socket, kind](const std::error_code& ec) {
                              if (ec || self->closed) return;
                              self->drain_udp(socket, kind);
                              self->wait_udp(socket, kind);
                          });
    }

    void drain_udp(udp::socket& socket, Kind kind) {
        for (int i = 0; i < kDatagramsPerTurn && !closed; ++i) {
            iovec iov{buffer.data(), buffer.size()};
            std::array<std::uint8_t, CMSG_SPACE(sizeof(in_pktinfo))> control{};
            msghdr msg{};
            msg.msg_iov = &iov;
            msg.msg_iovlen = 1;
            msg.msg_control = control.data();
            msg.msg_controllen = control.size();
            const ssize_t n = ::recvmsg(socket.native_handle(), &msg, MSG_DONTWAIT);
            if (n < 0) return;  // nothing more (or an error the next wake-up reports again)
            std::string local;
            for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
                if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
                    in_pktinfo info{};
                    std::memcpy(&info, CMSG_DATA(c), sizeof info);
                    local = dotted(info.ipi_spec_dst);
                }
            }
            const std::span<const std::uint8_t> datagram(buffer.data(),
                                                         static_cast<std::size_t>(n));
            if (kind == Kind::Console)
                server.on_console_datagram(datagram, local);
            else
                server.on_command_line_datagram(datagram);
        }
    }

    void accept() {
        acceptor.async_accept(
            [self = shared_from_this()](const std::error_code& ec, tcp::socket socket) {
                if (self->closed) return;
                if (ec) {
                    self->log.error("TCP " + std::to_string(kCommandPort) +
                                    ": accept failed: " + ec.message());
                    self->accept_retry.expires_after(kAcceptRetry);
                    self->accept_retry.async_wait([self](const std::error_code& waited) {
                        if (!waited && !self->closed) self->accept();
                    });
                    return;
                }
                self->start_session(std::move(socket));
                self->accept();
            });
    }

    void start_session(tcp::socket socket);
    void end_session(std::uint64_t id) { sessions.erase(id); }

    void close();
};

// One console connection: records one after the other, each length-prefixed.
class NetworkEndpoints::Impl::Session : public std::enable_shared_from_this<Session> {
  public:
    Session(std::shared_ptr<Impl> owner, std::uint64_t id, tcp::socket socket)
        : owner_(std::move(owner)),
          id_(id),
          socket_(std::move(socket)),
          mid_record_(socket_.get_executor()),
          stream_(owner_->server, owner_->log, peer_of(socket_), local_of(socket_)) {}

    void start() { read(); }

    void stop() {
        std::error_code ec;
        mid_record_.cancel();
        socket_.close(ec);
    }

  private:
    void read() {
        socket_.async_read_some(
            asio::buffer(chunk_),
            [self = shared_from_this()](const std::error_code& ec, std::size_t n) {
                self->received(ec, n);
            });
    }

    void received(const std::error_code& ec, std::size_t n) {
        if (owner_->closed) return;
        if (ec) {
            if (ec != asio::error::operation_aborted) stream_.ended();
            finish();
            return;
        }
        if (stream_.feed(std::span<const std::uint8_t>(chunk_.data(), n)) ==
            ConsoleStream::Verdict::Close) {
            finish();
            return;
        }
        if (owner_->closed) return;
        watch_mid_record();
        read();
    }

    // A sender that stops half-way through a record loses the connection after a while.
    void watch_mid_record() {
        if (!stream_.inside_record()) {
            mid_record_.cancel();
            timing_ = false;
            return;
        }
        if (timing_) return;
        timing_ = true;
        mid_record_.expires_after(owner_->options.mid_record_limit);
        mid_record_.async_wait([self = shared_from_this()](const std::error_code& ec) {
            if (ec || self->owner_->closed || !self->timing_) return;
            self->owner_->log.error(self->stream_.log_prefix() +
                                    "record not completed in time, dropped");
            self->finish();
        });
    }

    void finish() {
        stop();
        owner_->end_session(id_);
    }

    std::shared_ptr<Impl> owner_;
    std::uint64_t id_;
    tcp::socket socket_;
    asio::steady_timer mid_record_;
    bool timing_ = false;
    ConsoleStream stream_;
    std::array<std::uint8_t, 4096> chunk_{};
};

void NetworkEndpoints::Impl::start_session(tcp::socket socket) {
    const auto id = next_session++;
    auto session = std::make_shared<Session>(shared_from_this(), id, std::move(socket));
    sessions.emplace(id, session);
    session->start();
}

void NetworkEndpoints::Impl::close() {
    if (closed) return;
    closed = true;
    std::error_code ec;
    console_udp.close(ec);
    command_line_udp.close(ec);
    acceptor.close(ec);
    accept_retry.cancel();
    auto open_sessions = std::move(sessions);
    sessions.clear();
    for (auto& [id, s] : open_sessions) s->stop();
}

Result<std::unique_ptr<NetworkEndpoints>, std::string> NetworkEndpoints::open(asio::io_context& io,
                                                                              CommandServer& server,
                                                                              DebugLog& log,
                                                                              Options options) {
    std::error_code ec;
    const auto address = asio::ip::make_address_v4(options.bind_address, ec);
    if (ec) return Unexpected("bind address " + options.bind_address + ": " + ec.message());

    auto impl = std::make_shared<Impl>(io, server, log, options);
    if (auto err = impl->open_udp(impl->console_udp, address, options.console_port))
        return Unexpected(*err);
    if (auto err = impl->open_udp(impl->command_line_udp, address, options.command_line_port))
        return Unexpected(*err);

    auto& acceptor = impl->acceptor;
    const tcp::endpoint endpoint(address, options.console_port);
    acceptor.open(endpoint.protocol(), ec);
    if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) acceptor.bind(endpoint, ec);
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) return Unexpected("TCP " + std::to_string(options.console_port) + ": " + ec.message());

    impl->wait_udp(impl->console_udp, Impl::Kind::Console);
    impl->wait_udp(impl->command_line_udp, Impl::Kind::CommandLine);
    impl->accept();
    return std::make_unique<NetworkEndpoints>(Key{}, std::move(impl));
}

NetworkEndpoints::NetworkEndpoints(Key, std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

NetworkEndpoints::~NetworkEndpoints() { close(); }

void NetworkEndpoints::close() {
    if (impl_) impl_->close();
}

}  // namespace zv::service
