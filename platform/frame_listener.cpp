#include "platform/frame_listener.h"

#include <fcntl.h>

#include <algorithm>
#include <asio.hpp>
#include <thread>
#include <vector>

#include "base/bytes.h"
#include "platform/messages.h"

namespace zv::platform {

// One event loop on its own thread; each connection reads the prefix, then the frame,
// under a deadline. Connections never share state, so no lock is needed here: the handler
// takes its own.
struct FrameListener::Impl {
    asio::io_context io;
    asio::ip::tcp::acceptor acceptor{io};
    Handler handler;
    Options options;
    std::size_t frame_size = 0;
    std::thread thread;

    struct Connection : std::enable_shared_from_this<Connection> {
        Connection(Impl& owner, asio::ip::tcp::socket s)
            : impl(owner),
              socket(std::move(s)),
              timer(owner.io),
              buf(4 + std::max(owner.frame_size, owner.options.other_frames_up_to)) {}
        Impl& impl;
        asio::ip::tcp::socket socket;
        asio::steady_timer timer;
        std::vector<std::uint8_t> buf;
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
                                 const std::size_t n = load_be32(self->buf.data());
                                 const std::size_t other = self->impl.options.other_frames_up_to;
                                 if (n != self->impl.frame_size && (n == 0 || n > other))
                                     return self->finish();
                                 self->read_frame(n);
                             });
        }
        void read_frame(std::size_t n) {
            auto self = shared_from_this();
            asio::async_read(socket, asio::buffer(buf.data() + 4, n),
                             [self, n](const asio::error_code& e, std::size_t) {
                                 if (!e)
                                     self->impl.handler(
                                         std::span<const std::uint8_t>(self->buf).subspan(4, n),
                                         self->peer);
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
            if (!e) {
                ::fcntl(s.native_handle(), F_SETFD, FD_CLOEXEC);
                std::make_shared<Connection>(*this, std::move(s))->run();
            }
            accept();
        });
    }
};

FrameListener::FrameListener(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

std::unique_ptr<FrameListener> FrameListener::start(const Options& options, std::size_t frame_size,
                                                    Handler handler, std::string* why) {
    auto impl = std::make_unique<Impl>();
    impl->handler = std::move(handler);
    impl->options = options;
    impl->frame_size = frame_size;
    asio::error_code ec;
    const auto address = asio::ip::make_address_v4(options.address, ec);
    if (ec) {
        if (why) *why = msgf("ungültige Empfangsadresse {0}", {options.address});
        return nullptr;
    }
    const asio::ip::tcp::endpoint ep(address, options.port);
    impl->acceptor.open(ep.protocol(), ec);
    // A program the owner starts (a power command, a script) must not keep the port.
    if (!ec && ::fcntl(impl->acceptor.native_handle(), F_SETFD, FD_CLOEXEC) != 0)
        ec = asio::error_code(errno, asio::system_category());
    if (!ec) impl->acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) impl->acceptor.bind(ep, ec);
    if (!ec) impl->acceptor.listen(options.backlog, ec);
    if (ec) {
        if (why)
            *why =
                "TCP " + options.address + ":" + std::to_string(options.port) + ": " + ec.message();
        return nullptr;
    }
    impl->accept();
    auto* raw = impl.get();
    impl->thread = std::thread([raw] { raw->io.run(); });
    return std::unique_ptr<FrameListener>(new FrameListener(std::move(impl)));
}

FrameListener::~FrameListener() { stop(); }

void FrameListener::stop() {
    if (!impl_ || !impl_->thread.joinable()) return;
    asio::post(impl_->io, [this] {
        asio::error_code ignored;
        impl_->acceptor.close(ignored);
        impl_->io.stop();
    });
    impl_->thread.join();
}

std::uint16_t FrameListener::port() const {
    asio::error_code ec;
    const auto ep = impl_->acceptor.local_endpoint(ec);
    return ec ? 0 : ep.port();
}

}  // namespace zv::platform
