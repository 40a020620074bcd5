#include "transfer/sealed_files.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <list>
#include <mutex>
#include <thread>

#include <asio.hpp>

#include "base/text.h"
#include "platform/messages.h"
#include "secure/file_channel.h"
#include "transfer/ftp_path.h"

namespace zv::platform {

namespace {

using asio::ip::tcp;
using namespace secure;
using std::chrono::milliseconds;

constexpr std::size_t kMaxSealBytes = 4096;

std::int64_t system_now() { return static_cast<std::int64_t>(std::time(nullptr)); }

bool ends_with(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// One TCP connection read and written under deadlines, on an Asio loop of its own so the
// calls block only their thread. A set `stopping` flag ends any wait within 100 ms.
class Link {
  public:
    explicit Link(const std::atomic<bool>* stopping = nullptr) : stopping_(stopping) {}

    tcp::socket& socket() { return socket_; }

    bool connect(const tcp::endpoint& to, milliseconds limit) {
        return run([&](auto done) { socket_.async_connect(to, done); }, limit);
    }

    bool write_frame(ConstBytes bytes, milliseconds limit) {
        std::uint8_t prefix[4];
        store_be32(prefix, static_cast<std::uint32_t>(bytes.size()));
        const std::array<asio::const_buffer, 2> parts{asio::buffer(prefix),
                                                      asio::buffer(bytes.data(), bytes.size())};
        return run([&](auto done) { asio::async_write(socket_, parts, done); }, limit);
    }

    std::optional<std::vector<std::uint8_t>> read_frame(std::size_t max, milliseconds limit) {
        std::uint8_t prefix[4];
        if (!run([&](auto done) { asio::async_read(socket_, asio::buffer(prefix), done); }, limit))
            return std::nullopt;
        const std::size_t n = load_be32(prefix);
        if (n > max) return std::nullopt;
        std::vector<std::uint8_t> frame(n);
        if (n > 0 &&
            !run([&](auto done) { asio::async_read(socket_, asio::buffer(frame), done); }, limit))
            return std::nullopt;
        return frame;
    }

    void close() {
        std::error_code ignored;
        socket_.shutdown(tcp::socket::shutdown_both, ignored);
        socket_.close(ignored);
    }

  private:
    template <class Start>
    bool run(Start start, milliseconds limit) {
        bool done = false;
        std::error_code result;
        start([&](const std::error_code& ec, auto&&...) {
            done = true;
            result = ec;
        });
        io_.restart();
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done && std::chrono::steady_clock::now() < deadline &&
               !(stopping_ && stopping_->load()))
            io_.run_one_for(milliseconds(100));
        if (!done) {
            // The operation ends aborted once the socket is closed.
            close();
            io_.restart();
            io_.run();
            return false;
        }
        return !result;
    }

    const std::atomic<bool>* stopping_;
    asio::io_context io_;
    tcp::socket socket_{io_};
};

std::string who(const ConsoleGrant& g) {
    return "console \"" + loggable(g.name) + "\" (" + fingerprint(g.console) + ")";
}

// Reads up to `max` bytes of an open file; nothing when it holds more or a read fails.
std::optional<std::vector<std::uint8_t>> read_small(int fd, std::size_t max) {
    std::vector<std::uint8_t> out(max + 1);
    std::size_t have = 0;
    while (have < out.size()) {
        const ssize_t n = ::read(fd, out.data() + have, out.size() - have);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        have += static_cast<std::size_t>(n);
    }
    if (have > max) return std::nullopt;
    out.resize(have);
    return out;
}

// ---- the station's side of one connection ------------------------------------------------

class Session {
  public:
    Session(Link& link, const SealedFileServer::Options& options, const SealedFileServer::Log& log,
            const StationKeys& keys, const StationHandshake& hs, const StreamHeader& in_header,
            std::vector<std::uint8_t> grant_bytes)
        : link_(link),
          options_(options),
          log_(log),
          keys_(keys),
          grant_(hs.grant()),
          grant_bytes_(std::move(grant_bytes)),
          root_(options.root),
          out_(hs.keys().send),
          in_(hs.keys().receive, in_header) {}

    const StreamHeader& out_header() const { return out_.header(); }

    // Requests until the console quits, the stream breaks or a wait runs out.
    void serve() {
        // Each request moves at least one frame, and each frame waits at most the timeout.
        for (;;) {
            auto m = receive();
            if (!m || m->op == ChannelOp::quit) break;
            bool go_on = false;
            switch (m->op) {
                case ChannelOp::put:
                    go_on = put(*m);
                    break;
                case ChannelOp::get:
                    go_on = get(*m);
                    break;
                case ChannelOp::mkdir:
                    go_on = mkdir(*m);
                    break;
                default:
                    failure_ = "out-of-place message";
                    break;
            }
            if (!go_on) break;
        }
        if (!failure_.empty()) log("sealed files: " + who(grant_) + ": " + failure_);
    }

  private:
    void log(const std::string& line) const {
        if (log_) log_(line);
    }

    std::optional<ChannelMessage> receive() {
        auto frame = link_.read_frame(kMaxChannelFrame, options_.timeout);
        if (!frame) {
            if (failure_.empty() && in_progress_) failure_ = "connection ended during a transfer";
            return std::nullopt;
        }
        auto opened = in_.open(*frame);
        if (!opened) {
            failure_ = "damaged or forged stream message, connection dropped";
            return std::nullopt;
        }
        auto m = parse_message(opened->bytes);
        if (!m) {
            failure_ = "malformed stream message, connection dropped";
            return std::nullopt;
        }
        if (opened->last && m->op != ChannelOp::quit) {
            failure_ = "stream closed during a request";
            return std::nullopt;
        }
        return m;
    }

    bool send(const ChannelMessage& m) {
        return link_.write_frame(out_.seal(encode_message(m)), options_.timeout);
    }

    bool reply(ChannelStatus status, std::uint64_t size = 0) {
        ChannelMessage r;
        r.op = ChannelOp::reply;
        r.status = status;
        r.size = size;
        return send(r);
    }

    // A refusal: one log line, the session goes on.
    bool refuse(ChannelStatus status, const std::string& why) {
        log("sealed files: " + who(grant_) + ": " + why);
        return reply(status);
    }

    std::optional<std::string> resolved(const std::string& path) {
        auto r = ftp::resolve("/", path);
        if (!r) return std::nullopt;
        return *r;
    }

    bool put(const ChannelMessage& m) {
        const auto path = resolved(m.path);
        if (!path || *path == "/" || ends_with(*path, kSealSuffix))
            return refuse(ChannelStatus::refused_path, "refused path " + loggable(m.path));
        const std::string command = pushed_file_command(*path);
        if (!command.empty() && !grant_.allows(command))
            return refuse(ChannelStatus::not_allowed,
                          "not granted \"" + command + "\" for " + loggable(*path));
        if (m.size > kMaxChannelFile)
            return refuse(ChannelStatus::too_large, "too large: " + loggable(*path));
        auto upload = root_.begin_upload(*path);
        if (!upload)
            return refuse(
                upload.error() == ENOENT ? ChannelStatus::not_found : ChannelStatus::failed,
                "cannot write " + loggable(*path) + ": " + std::strerror(upload.error()));
        if (!reply(ChannelStatus::ok)) return false;

        in_progress_ = true;
        FileDigest digest;
        std::uint64_t total = 0;
        bool write_failed = false;
        for (;;) {  // bounded by the announced size: more is a fault
            auto d = receive();
            if (!d) return false;  // the upload goes with it
            if (d->op == ChannelOp::end) break;
            if (d->op != ChannelOp::data || d->bytes.size() > m.size - total) {
                failure_ = "file " + loggable(*path) + " not as announced, nothing kept";
                return false;
            }
            total += d->bytes.size();
            digest.add(d->bytes);
            if (!write_failed &&
                !upload->write(reinterpret_cast<const char*>(d->bytes.data()), d->bytes.size()))
                write_failed = true;
        }
        in_progress_ = false;
        if (total != m.size) {
            failure_ = "file " + loggable(*path) + " shorter than announced, nothing kept";
            return false;
        }
        if (write_failed) return refuse(ChannelStatus::failed, "write failed: " + loggable(*path));
        if (!verify(grant_.console,
                    file_signature_message(keys_.key.public_key(), *path, total, digest.finish()),
                    m.signature))
            return refuse(ChannelStatus::bad_signature,
                          "bad signature on " + loggable(*path) + ", nothing kept");

        // The seal first: a file in place is never without it.
        const std::string seal_path = *path + kSealSuffix;
        const auto seal = encode_seal({grant_.console, grant_bytes_, m.signature});
        auto sealed = root_.begin_upload(seal_path);
        if (!sealed || !sealed->write(reinterpret_cast<const char*>(seal.data()), seal.size()) ||
            !sealed->commit())
            return refuse(ChannelStatus::failed, "cannot keep the seal of " + loggable(*path));
        if (!upload->commit()) {
            (void)root_.remove_file(seal_path);
            return refuse(ChannelStatus::failed, "cannot write " + loggable(*path));
        }
        log("sealed files: " + loggable(*path) + " received from " + who(grant_));
        return reply(ChannelStatus::ok, total);
    }

    bool get(const ChannelMessage& m) {
        const auto path = resolved(m.path);
        if (!path) return refuse(ChannelStatus::refused_path, "refused path " + loggable(m.path));
        auto fd = root_.open_file(*path);
        if (!fd)
            return reply(fd.error() == ENOENT ? ChannelStatus::not_found : ChannelStatus::failed);
        struct stat st {};
        if (::fstat(fd->get(), &st) != 0) return reply(ChannelStatus::failed);
        const auto size = static_cast<std::uint64_t>(st.st_size);
        if (size > kMaxChannelFile) return reply(ChannelStatus::too_large);
        if (!reply(ChannelStatus::ok, size)) return false;
        ChannelMessage piece;
        piece.op = ChannelOp::data;
        std::uint64_t sent = 0;
        while (sent < size) {  // a file that grows meanwhile ends at the size announced
            piece.bytes.resize(
                static_cast<std::size_t>(std::min<std::uint64_t>(kFileChunk, size - sent)));
            const ssize_t n = ::read(fd->get(), piece.bytes.data(), piece.bytes.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;  // shrank: the console sees a short file and fails it
            piece.bytes.resize(static_cast<std::size_t>(n));
            if (!send(piece)) return false;
            sent += static_cast<std::uint64_t>(n);
        }
        ChannelMessage end;
        end.op = ChannelOp::end;
        return send(end);
    }

    bool mkdir(const ChannelMessage& m) {
        const auto path = resolved(m.path);
        if (!path || ends_with(*path, kSealSuffix))
            return refuse(ChannelStatus::refused_path, "refused path " + loggable(m.path));
        return reply(root_.make_directories(*path) ? ChannelStatus::ok : ChannelStatus::failed);
    }

    Link& link_;
    const SealedFileServer::Options& options_;
    const SealedFileServer::Log& log_;
    const StationKeys& keys_;
    ConsoleGrant grant_;
    std::vector<std::uint8_t> grant_bytes_;
    ftp::Root root_;
    StreamSeal out_;
    StreamOpen in_;
    std::string failure_;
    bool in_progress_ = false;
};

}  // namespace

// ---- the server ----------------------------------------------------------------------------

struct SealedFileServer::Impl {
    Options options;
    Keys keys;
    Log log;
    Now now;
    asio::io_context io;
    tcp::acceptor acceptor{io};
    std::thread thread;
    std::atomic<bool> stopping{false};
    bool closed = false;

    struct Running {
        std::unique_ptr<Link> link;
        std::thread thread;
        std::atomic<bool> done{false};
    };
    std::mutex mutex;
    std::list<Running> running;

    void line(const std::string& s) const {
        if (log) log(s);
    }

    void reap() {
        std::lock_guard lock(mutex);
        for (auto it = running.begin(); it != running.end();) {
            if (it->done.load()) {
                it->thread.join();
                it = running.erase(it);
            } else {
                ++it;
            }
        }
    }

    void accept_next() {
        auto link = std::make_shared<std::unique_ptr<Link>>(std::make_unique<Link>(&stopping));
        acceptor.async_accept((*link)->socket(), [this, link](const std::error_code& ec) {
            if (ec == asio::error::operation_aborted || stopping) return;
            if (!ec) start(std::move(*link));
            accept_next();
        });
    }

    void start(std::unique_ptr<Link> link) {
        reap();
        std::lock_guard lock(mutex);
        if (running.size() >= options.max_connections) {
            line("sealed files: too many connections, one turned away");
            link->close();
            return;
        }
        Running& r = running.emplace_back();
        r.link = std::move(link);
        r.thread = std::thread([this, &r] {
            serve(*r.link);
            r.link->close();
            r.done = true;
        });
    }

    void serve(Link& link) {
        const auto limit = options.timeout;
        const auto hello = link.read_frame(kMaxHandshakeFrame, limit);
        if (!hello) return;
        const auto station = keys ? keys() : std::nullopt;
        if (!station) {
            line("sealed files: a console was turned away: this station has no key or trust yet");
            return;
        }
        StationHandshake hs(station->key, station->trust, now ? now() : system_now());
        auto answer = hs.answer(*hello);
        if (!answer) {
            std::string why = handshake_error_text(answer.error().error);
            if (answer.error().grant)
                why += std::string(": ") + grant_error_text(*answer.error().grant);
            line("sealed files: console refused: " + why);
            return;
        }
        if (!link.write_frame(*answer, limit)) return;
        const auto finish = link.read_frame(kMaxHandshakeFrame, limit);
        if (!finish) return;
        auto header = hs.finish(*finish);
        if (!header) {
            line(std::string("sealed files: console refused: ") +
                 handshake_error_text(header.error().error));
            return;
        }
        Session session(link, options, log, *station, hs, *header, hs.grant_bytes());
        if (!link.write_frame(hs.ready(session.out_header()), limit)) return;
        session.serve();
    }
};

Result<std::unique_ptr<SealedFileServer>, std::string> SealedFileServer::open(Options options,
                                                                              Keys keys, Log log,
                                                                              Now now) {
    auto impl = std::make_unique<Impl>();
    impl->options = std::move(options);
    impl->keys = std::move(keys);
    impl->log = std::move(log);
    impl->now = std::move(now);
    std::error_code ec;
    const auto address = asio::ip::make_address_v4(impl->options.bind_address, ec);
    if (ec) return Unexpected("sealed files: bad address " + impl->options.bind_address);
    const tcp::endpoint at(address, impl->options.port);
    impl->acceptor.open(at.protocol(), ec);
    if (!ec) impl->acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) impl->acceptor.bind(at, ec);
    if (!ec) impl->acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec)
        return Unexpected("sealed files: TCP " + std::to_string(impl->options.port) + ": " +
                          ec.message());
    impl->accept_next();
    Impl* raw = impl.get();
    impl->thread = std::thread([raw] { raw->io.run(); });
    return std::unique_ptr<SealedFileServer>(new SealedFileServer(std::move(impl)));
}

SealedFileServer::SealedFileServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

SealedFileServer::~SealedFileServer() { close(); }

std::uint16_t SealedFileServer::port() const {
    std::error_code ec;
    const auto at = impl_->acceptor.local_endpoint(ec);
    return ec ? 0 : at.port();
}

void SealedFileServer::close() {
    if (impl_->closed) return;
    impl_->closed = true;
    impl_->stopping = true;
    asio::post(impl_->io, [impl = impl_.get()] {
        std::error_code ignored;
        impl->acceptor.close(ignored);
    });
    impl_->thread.join();
    std::lock_guard lock(impl_->mutex);
    for (auto& r : impl_->running) r.thread.join();
    impl_->running.clear();
}

// ---- pushed files --------------------------------------------------------------------------

std::string pushed_file_command(std::string_view resolved) {
    if (resolved.rfind("/client/", 0) == 0) return "100";
    if (resolved == "/tmp/zvcons.jobs") return "96";
    return {};
}

Result<void, std::string> check_pushed_file(const std::filesystem::path& root,
                                            std::string_view relative, const StationKeys& keys,
                                            std::int64_t now) {
    const auto path = ftp::resolve("/", relative);
    if (!path || *path == "/") return Unexpected(std::string("refused path"));
    const ftp::Root files(root);
    const std::string seal_path = *path + kSealSuffix;
    const auto refuse = [&](std::string why) -> Result<void, std::string> {
        (void)files.remove_file(*path);
        (void)files.remove_file(seal_path);
        return Unexpected(std::move(why));
    };
    auto seal_fd = files.open_file(seal_path);
    if (!seal_fd) return refuse("no seal");
    const auto seal_bytes = read_small(seal_fd->get(), kMaxSealBytes);
    const auto seal = seal_bytes ? parse_seal(*seal_bytes) : std::nullopt;
    if (!seal) return refuse(seal_error_text(SealError::malformed));
    auto fd = files.open_file(*path);
    if (!fd) return refuse("file missing");
    FileDigest digest;
    std::vector<std::uint8_t> piece(kFileChunk);
    std::uint64_t size = 0;
    for (;;) {  // bounded: a file above the channel's limit never came through it
        const ssize_t n = ::read(fd->get(), piece.data(), piece.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return refuse("unreadable");
        if (n == 0) break;
        size += static_cast<std::uint64_t>(n);
        if (size > kMaxChannelFile) return refuse("too large");
        digest.add(ConstBytes(piece).first(static_cast<std::size_t>(n)));
    }
    auto checked = check_seal(*seal, keys.key.public_key(), keys.trust, now,
                              pushed_file_command(*path), *path, size, digest.finish());
    if (!checked) return refuse(seal_error_text(checked.error()));
    return {};
}

// ---- the console's client ------------------------------------------------------------------

namespace {

FtpError error(const char* class_name, std::string message) {
    return FtpError{class_name, std::move(message)};
}

class SealedClient final : public FtpClient {
  public:
    SealedClient(const KeyPair& console, std::vector<std::uint8_t> grant, StationKeyLookup lookup,
                 SealedClientSettings settings)
        : console_(console),
          grant_(std::move(grant)),
          lookup_(std::move(lookup)),
          settings_(settings) {}

    ~SealedClient() override { disconnect(); }

    FtpResult<void> connect(const std::string& host) override {
        disconnect();
        const auto station = lookup_ ? lookup_(host) : std::nullopt;
        if (!station)
            return Unexpected(
                error("SecureConnectError", msg("Kein Stationsschlüssel bekannt: ") + host));
        std::error_code ec;
        const auto address = asio::ip::make_address(host, ec);
        if (ec)
            return Unexpected(
                error("SecureConnectError", msg("Keine gültige IP-Adresse: ") + host));
        auto link = std::make_unique<Link>();
        const auto limit = settings_.connect_timeout;
        if (!link->connect(tcp::endpoint(address, settings_.port), limit))
            return Unexpected(
                error("SecureConnectError", msg("Keine Verbindung zur Station: ") + host));
        ConsoleHandshake hs(console_, grant_, *station);
        if (!link->write_frame(hs.hello(), limit)) return refused(host);
        const auto hello = link->read_frame(kMaxHandshakeFrame, limit);
        if (!hello) return refused(host);
        if (!hs.accept(*hello))
            return Unexpected(error("SecureConnectError",
                                    msg("Die Station hat sich nicht ausgewiesen: ") + host));
        auto out = std::make_unique<StreamSeal>(hs.keys().send);
        if (!link->write_frame(hs.finish(out->header()), limit)) return refused(host);
        const auto ready = link->read_frame(kMaxHandshakeFrame, limit);
        const auto header = ready ? hs.ready(*ready) : std::nullopt;
        if (!header) return refused(host);
        in_ = std::make_unique<StreamOpen>(hs.keys().receive, *header);
        out_ = std::move(out);
        link_ = std::move(link);
        station_ = *station;
        return {};
    }

    FtpResult<void> make_directory(const std::string& path) override {
        if (!link_) return Unexpected(not_connected());
        ChannelMessage m;
        m.op = ChannelOp::mkdir;
        m.path = path;
        if (auto r = ask(m, path); !r) return Unexpected(r.error());
        return {};
    }

    FtpResult<void> upload(const std::string& path, std::span<const std::uint8_t> bytes,
                           const FtpProgress& progress) override {
        if (!link_) return Unexpected(not_connected());
        // The station signs nothing itself: it checks the path as it will name it.
        const auto resolved = ftp::resolve("/", path);
        if (!resolved) return Unexpected(refusal(ChannelStatus::refused_path, path));
        ChannelMessage m;
        m.op = ChannelOp::put;
        m.path = *resolved;
        m.size = bytes.size();
        m.signature = sign_file(console_, station_, *resolved, bytes);
        if (auto go = ask(m, path); !go) return Unexpected(go.error());
        ChannelMessage piece;
        piece.op = ChannelOp::data;
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            const std::size_t n = std::min(kFileChunk, bytes.size() - sent);
            piece.bytes.assign(bytes.begin() + static_cast<std::ptrdiff_t>(sent),
                               bytes.begin() + static_cast<std::ptrdiff_t>(sent + n));
            if (!send(piece)) return Unexpected(broken());
            sent += n;
            if (progress && !progress(sent, bytes.size())) {
                // The station keeps nothing of a file that does not end.
                drop();
                return Unexpected(error("FtpCancelled", msg("Abgebrochen")));
            }
        }
        ChannelMessage end;
        end.op = ChannelOp::end;
        if (auto done = ask(end, path); !done) return Unexpected(done.error());
        return {};
    }

    FtpResult<std::vector<std::uint8_t>> download(const std::string& path,
                                                  const FtpProgress& progress) override {
        if (!link_) return Unexpected(not_connected());
        ChannelMessage m;
        m.op = ChannelOp::get;
        m.path = path;
        auto r = ask(m, path);
        if (!r) return Unexpected(r.error());
        if (r->size > kMaxChannelFile) return Unexpected(refusal(ChannelStatus::too_large, path));
        std::vector<std::uint8_t> out;
        out.reserve(static_cast<std::size_t>(r->size));
        for (;;) {  // bounded by the announced size
            auto d = receive();
            if (!d) return Unexpected(broken());
            if (d->op == ChannelOp::end) break;
            if (d->op != ChannelOp::data || d->bytes.size() > r->size - out.size()) {
                drop();
                return Unexpected(broken());
            }
            out.insert(out.end(), d->bytes.begin(), d->bytes.end());
            if (progress && !progress(out.size(), r->size)) {
                drop();
                return Unexpected(error("FtpCancelled", msg("Abgebrochen")));
            }
        }
        if (out.size() != r->size) return Unexpected(broken());
        return out;
    }

    void disconnect() override {
        if (!link_) return;
        ChannelMessage quit;
        quit.op = ChannelOp::quit;
        (void)link_->write_frame(out_->seal(encode_message(quit), true), milliseconds(1000));
        drop();
    }

    bool connected() const override { return link_ != nullptr; }

  private:
    void drop() {
        if (link_) link_->close();
        link_.reset();
        in_.reset();
        out_.reset();
    }

    bool send(const ChannelMessage& m) {
        if (link_->write_frame(out_->seal(encode_message(m)), settings_.transfer_timeout))
            return true;
        drop();
        return false;
    }

    std::optional<ChannelMessage> receive() {
        if (!link_) return std::nullopt;
        auto frame = link_->read_frame(kMaxChannelFrame, settings_.transfer_timeout);
        auto opened = frame ? in_->open(*frame) : std::nullopt;
        auto m = opened && !opened->last ? parse_message(opened->bytes) : std::nullopt;
        if (!m) drop();
        return m;
    }

    FtpResult<ChannelMessage> reply() {
        auto m = receive();
        if (!m) return Unexpected(broken());
        if (m->op != ChannelOp::reply) {
            drop();
            return Unexpected(broken());
        }
        return *m;
    }

    // Sends `m` and takes the station's reply; anything but ok refuses `path`.
    FtpResult<ChannelMessage> ask(const ChannelMessage& m, const std::string& path) {
        if (!send(m)) return Unexpected(broken());
        auto r = reply();
        if (!r) return Unexpected(r.error());
        if (r->status != ChannelStatus::ok) return Unexpected(refusal(r->status, path));
        return r;
    }

    static FtpError not_connected() { return error("SecureTransferError", msg("Nicht verbunden")); }
    static FtpError broken() {
        return error("SecureTransferError", msg("Übertragung abgebrochen"));
    }
    static FtpError refusal(ChannelStatus status, const std::string& path) {
        switch (status) {
            case ChannelStatus::refused_path:
                return error("SecureRefusedError", msg("Pfad abgelehnt: ") + path);
            case ChannelStatus::not_found:
                return error("SecureRefusedError", msg("Nicht gefunden: ") + path);
            case ChannelStatus::bad_signature:
                return error("SecureRefusedError", msg("Signatur abgelehnt: ") + path);
            case ChannelStatus::not_allowed:
                return error("SecureRefusedError", msg("Für diese Konsole nicht erlaubt: ") + path);
            case ChannelStatus::too_large:
                return error("SecureRefusedError", msg("Datei zu groß: ") + path);
            case ChannelStatus::ok:
            case ChannelStatus::failed:
                break;
        }
        return error("SecureRefusedError", msg("Fehlgeschlagen: ") + path);
    }
    Unexpected<FtpError> refused(const std::string& host) {
        drop();
        return Unexpected(
            error("SecureConnectError", msg("Die Station hat die Anmeldung abgelehnt: ") + host));
    }

    const KeyPair& console_;
    std::vector<std::uint8_t> grant_;
    StationKeyLookup lookup_;
    SealedClientSettings settings_;
    std::unique_ptr<Link> link_;
    std::unique_ptr<StreamSeal> out_;
    std::unique_ptr<StreamOpen> in_;
    PublicKey station_{};
};

class StationFileClient final : public FtpClient {
  public:
    StationFileClient(std::unique_ptr<FtpClient> sealed, std::unique_ptr<FtpClient> ftp,
                      StationKeyLookup lookup)
        : sealed_(std::move(sealed)), ftp_(std::move(ftp)), lookup_(std::move(lookup)) {}

    FtpResult<void> connect(const std::string& host) override {
        disconnect();
        active_ = lookup_ && lookup_(host) ? sealed_.get() : ftp_.get();
        return active_->connect(host);
    }
    FtpResult<void> make_directory(const std::string& path) override {
        if (!active_) return Unexpected(not_connected());
        return active_->make_directory(path);
    }
    FtpResult<void> upload(const std::string& path, std::span<const std::uint8_t> bytes,
                           const FtpProgress& progress) override {
        if (!active_) return Unexpected(not_connected());
        return active_->upload(path, bytes, progress);
    }
    FtpResult<std::vector<std::uint8_t>> download(const std::string& path,
                                                  const FtpProgress& progress) override {
        if (!active_) return Unexpected(not_connected());
        return active_->download(path, progress);
    }
    void disconnect() override {
        if (active_) active_->disconnect();
        active_ = nullptr;
    }
    bool connected() const override { return active_ && active_->connected(); }

  private:
    static FtpError not_connected() { return error("SecureTransferError", msg("Nicht verbunden")); }
    std::unique_ptr<FtpClient> sealed_;
    std::unique_ptr<FtpClient> ftp_;
    StationKeyLookup lookup_;
    FtpClient* active_ = nullptr;
};

}  // namespace

std::unique_ptr<FtpClient> make_sealed_file_client(const secure::KeyPair& console,
                                                   std::vector<std::uint8_t> grant,
                                                   StationKeyLookup lookup,
                                                   SealedClientSettings settings) {
    return std::make_unique<SealedClient>(console, std::move(grant), std::move(lookup), settings);
}

std::unique_ptr<FtpClient> make_station_file_client(std::unique_ptr<FtpClient> sealed,
                                                    std::unique_ptr<FtpClient> ftp,
                                                    StationKeyLookup lookup) {
    return std::make_unique<StationFileClient>(std::move(sealed), std::move(ftp),
                                               std::move(lookup));
}

}  // namespace zv::platform
