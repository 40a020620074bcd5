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
// A connection that holds part of a record for this long is dropped.
constexpr std::chrono::seconds kMidRecordLimit{30};
// After a failed accept (descriptors used up), wait before accepting again.
constexpr std::chrono::milliseconds kAcceptRetry{200};

std::string dotted(const in_addr& a) {
    std::array<char, INET_ADDRSTRLEN> text{};
    if (!::inet_ntop(AF_INET, &a, text.data(), text.size())) return {};
    return text.data();
}

}  // namespace

struct NetworkEndpoints::Impl : std::enable_shared_from_this<NetworkEndpoints::Impl> {
    enum class Kind { Console, CommandLine };

    class Session;

    Impl(asio::io_context& io, CommandServer& server, DebugLog& log)
        : io(io), server(server), log(log), console_udp(io), command_line_udp(io), acceptor(io),
          accept_retry(io), buffer(kDatagramBuffer) {}

    asio::io_context& io;
    CommandServer& server;
    DebugLog& log;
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
        acceptor.async_accept([self = shared_from_this()](const std::error_code& ec,
                                                          tcp::socket socket) {
            if (self->closed) return;
            if (ec) {
                self->log.error("TCP " + std::to_string(kCommandPort) + ": accept failed: " +
                                ec.message());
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
        : owner_(std::move(owner)), id_(id), socket_(std::move(socket)),
          mid_record_(socket_.get_executor()), decoder_(TCmdRecord::kSize) {
        std::error_code ec;
        const auto local = socket_.local_endpoint(ec);
        if (!ec && local.address().is_v4()) local_ = local.address().to_v4().to_string();
        const auto peer = socket_.remote_endpoint(ec);
        if (!ec) peer_ = peer.address().to_string();
    }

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
            if (!decoder_.at_boundary() && ec != asio::error::operation_aborted)
                owner_->log.error(prefix() + "connection ended inside a record, dropped");
            finish();
            return;
        }
        std::span<const std::uint8_t> input(chunk_.data(), n);
        while (!input.empty()) {
            auto frame = decoder_.next(input);
            if (decoder_.failed()) {
                owner_->log.error(prefix() + "length prefix refused (a record has " +
                                  std::to_string(TCmdRecord::kSize) +
                                  " bytes), connection closed");
                finish();
                return;
            }
            if (frame) owner_->server.on_console_frame(*frame, local_);
            if (owner_->closed) return;
        }
        watch_mid_record();
        read();
    }

    // A sender that stops half-way through a record loses the connection after a while.
    void watch_mid_record() {
        if (decoder_.at_boundary()) {
            mid_record_.cancel();
            timing_ = false;
            return;
        }
        if (timing_) return;
        timing_ = true;
        mid_record_.expires_after(kMidRecordLimit);
        mid_record_.async_wait([self = shared_from_this()](const std::error_code& ec) {
            if (ec || self->owner_->closed || !self->timing_) return;
            self->owner_->log.error(self->prefix() + "record not completed in time, dropped");
            self->finish();
        });
    }

    void finish() {
        stop();
        owner_->end_session(id_);
    }

    std::string prefix() const {
        return "TCP " + std::to_string(kCommandPort) + " from " + peer_ + ": ";
    }

    std::shared_ptr<Impl> owner_;
    std::uint64_t id_;
    tcp::socket socket_;
    asio::steady_timer mid_record_;
    bool timing_ = false;
    StreamFrameDecoder decoder_;
    std::array<std::uint8_t, 4096> chunk_{};
    std::string local_;
    std::string peer_;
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

Result<std::unique_ptr<NetworkEndpoints>, std::string> NetworkEndpoints::open(
    asio::io_context& io, CommandServer& server, DebugLog& log, Options options) {
    std::error_code ec;
    const auto address = asio::ip::make_address_v4(options.bind_address, ec);
    if (ec) return Unexpected("bind address " + options.bind_address + ": " + ec.message());

    auto impl = std::make_shared<Impl>(io, server, log);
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
