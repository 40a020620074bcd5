#include "transfer/ftp_server.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <deque>
#include <exception>
#include <map>
#include <optional>
#include <system_error>
#include <vector>

#include <asio.hpp>

#include "base/text.h"
#include "transfer/ftp_commands.h"
#include "transfer/ftp_path.h"

namespace zv::platform {

namespace {

using asio::ip::tcp;
using namespace ftp;

constexpr std::size_t kChunk = 64 * 1024;
// After a failed accept (descriptors used up), wait before accepting again.
constexpr std::chrono::milliseconds kAcceptRetry{200};
// An upload's data connection has ended: this long for the control connection's end to show
// too before the file replaces the old one. A killed client's two connections close together,
// in either order.
constexpr std::chrono::milliseconds kUploadSettle{5};

constexpr const char* kGreeting = "Indy FTP-Server bereit.";
constexpr const char* kUnknownCommand = "Syntaxfehler, Anweisung nicht erkannt";
constexpr const char* kInternalError = "Unknown Internal Error";
constexpr const char* kUnknownSite = "Invalid SITE command.";
constexpr const char* kTooManyConnections = "300 Too many connections. Try again later.\r\n";

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return lower(x) == lower(y); });
}

std::string upper(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// A path inside a 257 reply: quotes doubled (RFC 959, appendix II).
std::string in_quotes(std::string_view path) {
    std::string out = "\"";
    for (char c : path) {
        if (c == '"') out.push_back('"');
        out.push_back(c);
    }
    return out + "\"";
}

bool escapes_root(int error) { return error == EXDEV || error == ELOOP; }

// The reply text for a failed file operation.
std::string reason(int error) {
    switch (error) {
        case ENOENT:
            return "No such file or directory.";
        case EISDIR:
            return "Is a directory.";
        case ENOTDIR:
            return "Not a directory.";
        case EACCES:
        case EPERM:
            return "Permission denied.";
        case EXDEV:
        case ELOOP:
            return "Path leads outside the root folder.";
        default:
            return "Requested action not taken.";
    }
}

// One "ls -l" style line, the form FTP clients parse best.
std::string long_line(const std::string& name, const struct stat& st) {
    std::string mode = S_ISDIR(st.st_mode) ? "d" : S_ISLNK(st.st_mode) ? "l" : "-";
    const char* letters = "rwxrwxrwx";
    for (int i = 0; i < 9; ++i) mode.push_back((st.st_mode & (0400 >> i)) ? letters[i] : '-');
    std::tm tm{};
    const std::time_t mtime = st.st_mtime;
    ::localtime_r(&mtime, &tm);
    std::array<char, 32> when{};
    const bool recent = std::time(nullptr) - mtime < 180L * 24 * 3600;
    std::strftime(when.data(), when.size(), recent ? "%b %d %H:%M" : "%b %d  %Y", &tm);
    return mode + " 1 ftp ftp " + std::to_string(static_cast<unsigned long long>(st.st_size)) +
           " " + when.data() + " " + name + "\r\n";
}

}  // namespace

// ---- The server ------------------------------------------------------------------------

struct FtpServer::Impl : std::enable_shared_from_this<FtpServer::Impl> {
    class Session;

    Impl(asio::io_context& io, Options options, Log log)
        : io(io),
          options(std::move(options)),
          log(std::move(log)),
          acceptor(io),
          accept_retry(io) {}

    asio::io_context& io;
    Options options;
    Log log;
    tcp::acceptor acceptor;
    asio::steady_timer accept_retry;
    std::map<std::uint64_t, std::shared_ptr<Session>> sessions;
    std::uint64_t next_session = 0;
    bool accept_failing = false;
    bool closed = false;

    void note(const std::string& line) {
        if (log) log("FTP " + line);
    }

    void accept() {
        acceptor.async_accept(
            [self = shared_from_this()](const std::error_code& ec, tcp::socket socket) {
                if (self->closed) return;
                if (ec) {
                    if (!self->accept_failing) self->note("accept failed: " + ec.message());
                    self->accept_failing = true;
                    self->accept_retry.expires_after(kAcceptRetry);
                    self->accept_retry.async_wait([self](const std::error_code& waited) {
                        if (!waited && !self->closed) self->accept();
                    });
                    return;
                }
                self->accept_failing = false;
                if (self->sessions.size() >= self->options.max_connections)
                    refuse(socket);
                else
                    self->start_session(std::move(socket));
                self->accept();
            });
    }

    // Beyond the limit: the reply goes out at once (a fresh socket's buffer takes it) and the
    // connection closes; nothing of it is kept.
    static void refuse(tcp::socket& socket) {
        std::error_code ec;
        socket.non_blocking(true, ec);
        socket.write_some(asio::buffer(std::string_view(kTooManyConnections)), ec);
        socket.shutdown(tcp::socket::shutdown_both, ec);
        socket.close(ec);
    }

    void start_session(tcp::socket socket);
    void end_session(std::uint64_t id) { sessions.erase(id); }

    void close();
};

class FtpServer::Impl::Session : public std::enable_shared_from_this<Session> {
  public:
    Session(std::shared_ptr<Impl> owner, std::uint64_t id, tcp::socket socket)
        : owner_(std::move(owner)),
          options_(owner_->options),
          id_(id),
          control_(std::move(socket)),
          idle_timer_(control_.get_executor()),
          lines_(options_.max_command_line),
          data_(control_.get_executor()),
          transfer_timer_(control_.get_executor()),
          root_(options_.root) {}

    void start() {
        std::error_code peer_ec, local_ec;
        const auto peer = control_.remote_endpoint(peer_ec);
        const auto local = control_.local_endpoint(local_ec);
        if (peer_ec || local_ec || !peer.address().is_v4() || !local.address().is_v4()) {
            stop(true);
            return;
        }
        peer_ = peer.address().to_v4();
        local_ = local.address().to_v4();
        // The Telnet Synch a client may send before ABOR stays in the stream, where Telnet
        // commands are taken out of the line, instead of leaving a stray byte before ABOR.
        std::error_code ec;
        control_.set_option(asio::socket_base::out_of_band_inline(true), ec);
        reply(220, kGreeting);
        arm_idle();
        pump();
    }

    // Drops the connection and whatever transfer it had; `tell_owner` unless the owner is
    // the one dropping every session.
    void stop(bool tell_owner) {
        if (closed_) return;
        closed_ = true;
        std::error_code ec;
        ++idle_gen_;
        ++transfer_gen_;
        idle_timer_.cancel();
        transfer_timer_.cancel();
        control_.close(ec);
        data_.close(ec);
        if (passive_) passive_->close(ec);
        transfer_.reset();
        if (tell_owner) owner_->end_session(id_);
    }

  private:
    enum class Login { None, UserGiven, In };

    // What one RETR/STOR/LIST/NLST moves.
    struct Transfer {
        bool receive = false;
        UniqueFd file;        // RETR
        std::string text;     // LIST, NLST
        Root::Upload upload;  // STOR
        std::string what;     // the FTP path, for log lines
        std::vector<char> buffer;
        bool connected = false;
        bool timed_out = false;
    };

    // ---- Control connection ------------------------------------------------------------

    // Handles held lines one at a time, each only once the replies before it went out, and
    // reads more only when none is held: a client that floods or never reads gets no more
    // of our memory than one line and one reply. During a transfer reading goes on, so that
    // an ABOR or the client's end is seen at once; other commands wait for the transfer.
    void pump() {
        if (busy_ && !closed_) abort_if_asked();
        while (!closed_ && !busy_ && !writing_ && !quitting_) {
            auto line = lines_.next();
            if (!line) break;
            try {
                handle(*line);
            } catch (const std::exception&) {
                reply(500, kInternalError);
            }
        }
        if (closed_) return;
        if (quitting_) {
            if (!writing_) stop(true);
            return;
        }
        if (!writing_ && !reading_ && !lines_.has_line()) read();
    }

    // An ABOR ends the running transfer: its reply first, then the ABOR's (RFC 959).
    void abort_if_asked() {
        const CommandLine* line = lines_.peek();
        if (!line || line->too_long || parse_command(strip_telnet(line->text)).verb != "ABOR")
            return;
        lines_.next();
        owner_->note(peer_.to_string() + ": transfer of " + loggable(transfer_->what) +
                     " aborted by the client");
        drop_transfer();
        reply(426, "Connection closed; transfer aborted.");
        reply(226, "ABOR command successful.");
        arm_idle();
    }

    void read() {
        reading_ = true;
        control_.async_read_some(asio::buffer(in_), [self = shared_from_this()](
                                                        const std::error_code& ec, std::size_t n) {
            self->reading_ = false;
            if (self->closed_) return;
            if (ec) {
                // A transfer without its client is not finished: an upload is dropped.
                if (self->transfer_) self->control_lost();
                self->stop(true);
                return;
            }
            self->lines_.feed(std::span<const char>(self->in_.data(), n));
            if (!self->busy_) self->arm_idle();
            self->pump();
        });
    }

    void reply(int code, std::string_view text) {
        out_.push_back(std::to_string(code) + " " + std::string(text) + "\r\n");
        flush();
    }

    void flush() {
        if (writing_ || out_.empty() || closed_) return;
        writing_ = true;
        asio::async_write(control_, asio::buffer(out_.front()),
                          [self = shared_from_this()](const std::error_code& ec, std::size_t) {
                              self->writing_ = false;
                              if (self->closed_) return;
                              if (ec) {
                                  self->stop(true);
                                  return;
                              }
                              self->out_.pop_front();
                              if (!self->busy_) self->arm_idle();
                              self->flush();
                              self->pump();
                          });
    }

    // The idle limit runs while no transfer does: waiting for a command or for the client
    // to take a reply.
    void arm_idle() {
        const auto gen = ++idle_gen_;
        idle_timer_.expires_after(options_.idle_timeout);
        idle_timer_.async_wait([self = shared_from_this(), gen](const std::error_code& ec) {
            if (ec || self->closed_ || gen != self->idle_gen_) return;
            if (!self->writing_) {
                std::error_code ignored;
                self->control_.non_blocking(true, ignored);
                self->control_.write_some(asio::buffer(std::string_view("421 Timeout.\r\n")),
                                          ignored);
            }
            self->stop(true);
        });
    }

    void pause_idle() {
        ++idle_gen_;
        idle_timer_.cancel();
    }

    // ---- Commands ----------------------------------------------------------------------

    void handle(const CommandLine& line) {
        if (line.too_long) {
            reply(500, "Command line too long.");
            return;
        }
        const Command cmd = parse_command(strip_telnet(line.text));
        const std::string& v = cmd.verb;
        const std::string& arg = cmd.argument;

        // Without a login.
        if (v == "USER") return user(arg);
        if (v == "PASS") return pass(arg);
        if (v == "QUIT") {
            reply(221, "Goodbye.");
            quitting_ = true;
            return;
        }
        if (v == "NOOP") return reply(200, "NOOP command successful.");
        if (v == "SYST") return reply(215, "WIN32");
        static constexpr std::string_view kKnown[] = {
            "CWD",  "XCWD", "CDUP", "XCUP", "PWD",  "XPWD", "MKD",  "XMKD",
            "STOR", "APPE", "RETR", "DELE", "SIZE", "LIST", "NLST", "TYPE",
            "MODE", "STRU", "PASV", "EPSV", "PORT", "EPRT", "SITE", "ABOR"};
        if (std::find(std::begin(kKnown), std::end(kKnown), v) == std::end(kKnown))
            return reply(500, kUnknownCommand);
        if (login_ != Login::In) return reply(530, "Please login with USER and PASS.");

        if (v == "PWD" || v == "XPWD")
            return reply(257, in_quotes(cwd_) + " is the current directory.");
        if (v == "CWD" || v == "XCWD") return change_directory(arg);
        if (v == "CDUP" || v == "XCUP") {
            if (cwd_ != "/") cwd_ = cwd_.substr(0, std::max<std::size_t>(cwd_.rfind('/'), 1));
            return reply(200, "CDUP command successful.");
        }
        if (v == "TYPE") return type(arg);
        if (v == "MODE")
            return upper(arg) == "S" ? reply(200, "Mode set to S.")
                                     : reply(504, "Command not implemented for that parameter.");
        if (v == "STRU")
            return upper(arg) == "F" ? reply(200, "Structure set to F.")
                                     : reply(504, "Command not implemented for that parameter.");
        if (v == "SITE") return reply(500, kUnknownSite);
        if (v == "ABOR") return reply(225, "No transfer to abort.");
        if (v == "PASV") return passive(false, arg);
        if (v == "EPSV") return passive(true, arg);
        if (v == "PORT" || v == "EPRT") return active(v == "EPRT", arg);

        if (!cmd.has_argument && v != "LIST" && v != "NLST")
            return reply(501, "Syntax error in parameters or arguments.");
        if (v == "MKD" || v == "XMKD") return make_directory(arg);
        if (v == "DELE") return remove(arg);
        if (v == "SIZE") return size(arg);
        if (v == "RETR") return retrieve(arg);
        if (v == "STOR") return store(arg);
        if (v == "APPE") return reply(550, "Appending is not supported.");
        return list(v == "LIST", arg);
    }

    void user(const std::string& name) {
        login_ = Login::UserGiven;
        user_ = name;
        reply(331, "User name okay, need password.");
    }

    void pass(const std::string& password) {
        if (login_ != Login::UserGiven) return reply(503, "Login with USER first.");
        const bool ok = !options_.user.empty() && equal_ignoring_case(user_, options_.user) &&
                        equal_ignoring_case(password, options_.password);
        if (!ok) {
            login_ = Login::None;
            owner_->note(peer_.to_string() + ": login refused for \"" + loggable(user_) + "\"");
            return reply(530, "Login incorrect.");
        }
        login_ = Login::In;
        cwd_ = "/";
        owner_->note(peer_.to_string() + ": logged in as \"" + loggable(user_) + "\"");
        reply(230, "User logged in, proceed.");
    }

    // The FTP path an argument names; nullopt after the refusal was answered.
    std::optional<std::string> path_of(const std::string& arg) {
        auto resolved = resolve(cwd_, arg);
        if (resolved) return *resolved;
        owner_->note(peer_.to_string() + ": path refused: \"" + loggable(arg) + "\"");
        reply(550, resolved.error() == PathError::NulByte ? "Invalid file name."
                                                          : "Path leads outside the root folder.");
        return std::nullopt;
    }

    // A failed file operation; a path that would have left the root is logged as well.
    void refuse_file(const std::string& what, int error) {
        if (escapes_root(error))
            owner_->note(peer_.to_string() + ": path refused: \"" + loggable(what) + "\"");
        reply(550, reason(error));
    }

    void change_directory(const std::string& arg) {
        auto path = path_of(arg);
        if (!path) return;
        // Only to a folder that is there, so clients that create missing folders see it.
        auto st = root_.status(*path);
        if (!st) return refuse_file(*path, st.error());
        if (!S_ISDIR(st->st_mode)) return reply(550, reason(ENOTDIR));
        cwd_ = *path;
        reply(250, "CWD command successful.");
    }

    void type(const std::string& arg) {
        const std::string t = upper(arg);
        if (t == "I" || t == "L 8" || t == "A" || t == "A N")
            return reply(200, "Type set to " + t + ".");
        reply(504, "Command not implemented for that parameter.");
    }

    void make_directory(const std::string& arg) {
        auto path = path_of(arg);
        if (!path) return;
        if (auto made = root_.make_directories(*path); !made) {
            if (escapes_root(made.error())) return refuse_file(*path, made.error());
            return reply(550, "Unable to create directory");
        }
        reply(257, in_quotes(*path) + " created.");
    }

    void remove(const std::string& arg) {
        auto path = path_of(arg);
        if (!path) return;
        if (auto removed = root_.remove_file(*path); !removed)
            return refuse_file(*path, removed.error());
        reply(250, "DELE command successful.");
    }

    // A file that is missing or cannot be opened has size 0.
    void size(const std::string& arg) {
        auto path = path_of(arg);
        if (!path) return;
        auto file = root_.open_file(*path);
        if (!file && escapes_root(file.error())) return refuse_file(*path, file.error());
        struct stat st {};
        if (!file || ::fstat(file->get(), &st) != 0) return reply(213, "0");
        reply(213, std::to_string(static_cast<unsigned long long>(st.st_size)));
    }

    void retrieve(const std::string& arg) {
        auto path = path_of(arg);
        if (!path) return;
        auto file = root_.open_file(*path);
        if (!file) return refuse_file(*path, file.error());
        auto t = std::make_unique<Transfer>();
        t->file = std::move(*file);
        t->what = *path;
        begin_transfer(std::move(t), "Opening BINARY mode data connection for " + *path + ".");
    }

    void store(const std::string& arg) {
        auto path = path_of(arg);
        if (!path) return;
        auto upload = root_.begin_upload(*path);
        if (!upload) return refuse_file(*path, upload.error());
        auto t = std::make_unique<Transfer>();
        t->receive = true;
        t->upload = std::move(*upload);
        t->what = *path;
        begin_transfer(std::move(t), "Opening BINARY mode data connection for " + *path + ".");
    }

    void list(bool long_form, const std::string& arg) {
        // Options such as "-la" are not paths.
        std::string_view rest = arg;
        while (!rest.empty() && rest.front() == '-') {
            const auto space = rest.find(' ');
            rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
        }
        auto path = path_of(std::string(rest));
        if (!path) return;
        auto st = root_.status(*path);
        if (!st) return refuse_file(*path, st.error());
        std::string text;
        if (!S_ISDIR(st->st_mode)) {
            const std::string name = last_name(*path);
            text = long_form ? long_line(name, *st) : name + "\r\n";
        } else {
            auto dir = root_.open_directory(*path);
            if (!dir) return refuse_file(*path, dir.error());
            const int fd = dir->release();
            DIR* d = ::fdopendir(fd);
            if (!d) {
                ::close(fd);
                return refuse_file(*path, errno);
            }
            std::vector<std::string> names;
            while (const dirent* e = ::readdir(d)) {
                if (e->d_name[0] != '.') names.emplace_back(e->d_name);  // also our temporary files
            }
            std::sort(names.begin(), names.end());
            for (const auto& name : names) {
                struct stat est {};
                if (long_form) {
                    if (::fstatat(::dirfd(d), name.c_str(), &est, AT_SYMLINK_NOFOLLOW) != 0)
                        continue;
                    text += long_line(name, est);
                } else {
                    text += name + "\r\n";
                }
            }
            ::closedir(d);
        }
        auto t = std::make_unique<Transfer>();
        t->text = std::move(text);
        t->what = *path;
        begin_transfer(std::move(t), "Opening ASCII mode data connection for file list.");
    }

    // ---- Data connections --------------------------------------------------------------

    void passive(bool extended, const std::string& arg) {
        if (extended) {
            const std::string a = upper(arg);
            if (a == "ALL") {
                epsv_all_ = true;
                return reply(200, "EPSV ALL command successful.");
            }
            if (!a.empty() && a != "1")
                return reply(522, "Network protocol not supported, use (1)");
        } else if (epsv_all_) {
            return reply(501, "Only EPSV is allowed after EPSV ALL.");
        }
        drop_data_setup();
        auto acceptor = std::make_unique<tcp::acceptor>(control_.get_executor());
        std::error_code ec;
        const tcp::endpoint at(local_, 0);
        acceptor->open(at.protocol(), ec);
        if (!ec) acceptor->bind(at, ec);
        if (!ec) acceptor->listen(1, ec);
        const auto bound = ec ? tcp::endpoint() : acceptor->local_endpoint(ec);
        if (ec) return reply(425, "Can't open passive connection.");
        passive_ = std::move(acceptor);
        const unsigned port = bound.port();
        if (extended)
            return reply(229, "Entering Extended Passive Mode (|||" + std::to_string(port) + "|)");
        const auto a = local_.to_uint();
        reply(227, "Entering Passive Mode (" + std::to_string(a >> 24) + "," +
                       std::to_string((a >> 16) & 255) + "," + std::to_string((a >> 8) & 255) +
                       "," + std::to_string(a & 255) + "," + std::to_string(port >> 8) + "," +
                       std::to_string(port & 255) + ").");
    }

    // PORT/EPRT: only to the control connection's own peer, so the server can never be
    // told to connect somewhere else on a client's behalf.
    void active(bool extended, const std::string& arg) {
        if (epsv_all_) return reply(501, "Only EPSV is allowed after EPSV ALL.");
        auto target = extended ? parse_eprt(arg) : parse_port(arg);
        if (!target) {
            if (target.error() == AddressError::UnsupportedProtocol)
                return reply(522, "Network protocol not supported, use (1)");
            return reply(501, "Syntax error in parameters or arguments.");
        }
        if (target->ipv4 != peer_.to_uint() || target->port == 0) {
            owner_->note(peer_.to_string() + ": data connection to " + dotted(target->ipv4) + ":" +
                         std::to_string(target->port) + " refused");
            return reply(500, "Illegal PORT command.");
        }
        drop_data_setup();
        active_ = tcp::endpoint(asio::ip::address_v4(target->ipv4), target->port);
        reply(200, extended ? "EPRT command successful." : "PORT command successful.");
    }

    void drop_data_setup() {
        std::error_code ec;
        if (passive_) passive_->close(ec);
        passive_.reset();
        active_.reset();
    }

    void begin_transfer(std::unique_ptr<Transfer> t, const std::string& opening) {
        if (!passive_ && !active_) return reply(425, "Use PORT or PASV first.");
        transfer_ = std::move(t);
        transfer_->buffer.resize(transfer_->receive || transfer_->file ? kChunk : 0);
        busy_ = true;
        pause_idle();
        reply(150, opening);
        arm_transfer();
        std::error_code ec;
        data_.close(ec);
        if (passive_) {
            accept_data();
            return;
        }
        // Active: from the data port when it is free, else from any port.
        const tcp::endpoint target = *active_;
        data_.open(tcp::v4(), ec);
        if (!ec) data_.set_option(tcp::socket::reuse_address(true), ec);
        if (!ec && options_.data_port != 0) {
            std::error_code bind_ec;
            data_.bind(tcp::endpoint(local_, options_.data_port), bind_ec);
        }
        if (ec) return end_transfer(425, "Can't open data connection.");
        data_.async_connect(target, [self = shared_from_this()](const std::error_code& error) {
            if (self->closed_ || !self->transfer_) return;
            if (error) return self->data_failed(error);
            self->connected();
        });
    }

    void accept_data() {
        passive_->async_accept(data_, [self = shared_from_this()](const std::error_code& ec) {
            if (self->closed_ || !self->transfer_) return;
            if (ec) return self->data_failed(ec);
            // Only the client itself may take the data connection.
            std::error_code peer_ec;
            const auto from = self->data_.remote_endpoint(peer_ec);
            if (peer_ec || from.address() != asio::ip::address(self->peer_)) {
                self->owner_->note(self->peer_.to_string() + ": data connection from " +
                                   (peer_ec ? std::string("?") : from.address().to_string()) +
                                   " refused");
                std::error_code ignored;
                self->data_.close(ignored);
                return self->accept_data();
            }
            self->connected();
        });
    }

    void connected() {
        transfer_->connected = true;
        std::error_code ec;
        if (passive_) passive_->close(ec);
        arm_transfer();
        if (transfer_->receive)
            receive();
        else if (transfer_->file)
            send_file();
        else
            send_text();
    }

    void send_file() {
        ssize_t n;
        do {
            n = ::read(transfer_->file.get(), transfer_->buffer.data(), transfer_->buffer.size());
        } while (n < 0 && errno == EINTR);
        if (n < 0) return end_transfer(451, "Requested action aborted: local error in processing.");
        if (n == 0) return finish_send();
        asio::async_write(data_,
                          asio::buffer(transfer_->buffer.data(), static_cast<std::size_t>(n)),
                          [self = shared_from_this()](const std::error_code& ec, std::size_t) {
                              if (self->closed_ || !self->transfer_) return;
                              if (ec) return self->data_failed(ec);
                              self->arm_transfer();
                              self->send_file();
                          });
    }

    void send_text() {
        asio::async_write(data_, asio::buffer(transfer_->text),
                          [self = shared_from_this()](const std::error_code& ec, std::size_t) {
                              if (self->closed_ || !self->transfer_) return;
                              if (ec) return self->data_failed(ec);
                              self->finish_send();
                          });
    }

    void finish_send() {
        std::error_code ec;
        data_.shutdown(tcp::socket::shutdown_send, ec);
        end_transfer(226, "Transfer complete.");
    }

    void receive() {
        data_.async_read_some(asio::buffer(transfer_->buffer), [self = shared_from_this()](
                                                                   const std::error_code& ec,
                                                                   std::size_t n) {
            if (self->closed_ || !self->transfer_) return;
            auto& t = *self->transfer_;
            if (ec == asio::error::eof) return self->settle_upload();
            if (ec) return self->data_failed(ec);
            if (auto written = t.upload.write(t.buffer.data(), n); !written) {
                self->owner_->note(self->peer_.to_string() + ": " + loggable(t.what) +
                                   " not stored: " + std::strerror(written.error()));
                return self->end_transfer(452, "Requested action not taken: insufficient storage.");
            }
            self->arm_transfer();
            self->receive();
        });
    }

    // In stream mode the end of the data connection is the end of the file, but a client that
    // went away meanwhile may have been cut off: its part must not replace the old file.
    void settle_upload() {
        const auto gen = ++transfer_gen_;
        transfer_timer_.expires_after(kUploadSettle);
        transfer_timer_.async_wait([self = shared_from_this(), gen](const std::error_code& ec) {
            if (ec || self->closed_ || gen != self->transfer_gen_ || !self->transfer_) return;
            self->commit_upload();
        });
    }

    void commit_upload() {
        // The control connection's end may not have been read: a held command stops the
        // reading, or its handler still waits behind this one.
        if (control_ended()) {
            control_lost();
            return stop(true);
        }
        if (auto done = transfer_->upload.commit(); !done)
            return end_transfer(451, "Requested action aborted: local error in processing.");
        end_transfer(226, "Transfer complete.");
    }

    // Whether the client closed or reset the control connection, even with bytes of it unread.
    bool control_ended() {
        pollfd p{control_.native_handle(), POLLRDHUP, 0};
        return ::poll(&p, 1, 0) == 1 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
    }

    void control_lost() {
        owner_->note(peer_.to_string() + ": transfer of " + loggable(transfer_->what) +
                     " aborted: control connection closed");
    }

    // The data connection failed, or the time limit closed it.
    void data_failed(const std::error_code& ec) {
        auto& t = *transfer_;
        if (t.timed_out)
            owner_->note(peer_.to_string() + ": transfer of " + loggable(t.what) + " timed out");
        if (!t.connected) return end_transfer(425, "Can't open data connection.");
        if (!t.timed_out)
            owner_->note(peer_.to_string() + ": transfer of " + loggable(t.what) +
                         " broken: " + ec.message());
        end_transfer(426, t.timed_out ? "Transfer timed out; connection closed."
                                      : "Connection closed; transfer aborted.");
    }

    // A transfer that makes no progress for the limit loses its data connection.
    void arm_transfer() {
        const auto gen = ++transfer_gen_;
        transfer_timer_.expires_after(options_.transfer_timeout);
        transfer_timer_.async_wait([self = shared_from_this(), gen](const std::error_code& ec) {
            if (ec || self->closed_ || gen != self->transfer_gen_ || !self->transfer_) return;
            self->transfer_->timed_out = true;
            std::error_code ignored;
            self->data_.close(ignored);  // the pending operation ends with an error
            if (self->passive_) self->passive_->close(ignored);
        });
    }

    void end_transfer(int code, std::string_view text) {
        drop_transfer();
        reply(code, text);
        arm_idle();
        pump();
    }

    void drop_transfer() {
        ++transfer_gen_;
        transfer_timer_.cancel();
        std::error_code ec;
        data_.close(ec);
        drop_data_setup();
        transfer_.reset();  // an upload not committed is removed here
        busy_ = false;
    }

    std::shared_ptr<Impl> owner_;
    const Options& options_;
    std::uint64_t id_;
    tcp::socket control_;
    asio::steady_timer idle_timer_;
    std::uint64_t idle_gen_ = 0;
    LineReader lines_;
    std::array<char, 4096> in_{};
    std::deque<std::string> out_;
    bool reading_ = false;
    bool writing_ = false;
    bool busy_ = false;
    bool quitting_ = false;
    bool closed_ = false;

    asio::ip::address_v4 peer_;
    asio::ip::address_v4 local_;
    Login login_ = Login::None;
    std::string user_;
    std::string cwd_ = "/";

    std::unique_ptr<tcp::acceptor> passive_;
    std::optional<tcp::endpoint> active_;
    bool epsv_all_ = false;
    tcp::socket data_;
    asio::steady_timer transfer_timer_;
    std::uint64_t transfer_gen_ = 0;
    std::unique_ptr<Transfer> transfer_;
    Root root_;
};

void FtpServer::Impl::start_session(tcp::socket socket) {
    const auto id = next_session++;
    auto session = std::make_shared<Session>(shared_from_this(), id, std::move(socket));
    sessions.emplace(id, session);
    session->start();
}

void FtpServer::Impl::close() {
    if (closed) return;
    closed = true;
    std::error_code ec;
    acceptor.close(ec);
    accept_retry.cancel();
    auto open_sessions = std::move(sessions);
    sessions.clear();
    for (auto& [id, s] : open_sessions) s->stop(false);
}

Result<std::unique_ptr<FtpServer>, std::string> FtpServer::open(asio::io_context& io,
                                                                Options options, Log log) {
    std::error_code ec;
    const auto address = asio::ip::make_address_v4(options.bind_address, ec);
    if (ec) return Unexpected("FTP bind address " + options.bind_address + ": " + ec.message());
    auto impl = std::make_shared<Impl>(io, std::move(options), std::move(log));
    const tcp::endpoint endpoint(address, impl->options.control_port);
    auto& acceptor = impl->acceptor;
    acceptor.open(endpoint.protocol(), ec);
    if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) acceptor.bind(endpoint, ec);
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec)
        return Unexpected("TCP " + std::to_string(impl->options.control_port) +
                          " (FTP): " + ec.message());
    impl->accept();
    return std::make_unique<FtpServer>(Key{}, std::move(impl));
}

FtpServer::FtpServer(Key, std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

FtpServer::~FtpServer() { close(); }

std::uint16_t FtpServer::port() const {
    std::error_code ec;
    const auto at = impl_->acceptor.local_endpoint(ec);
    return ec ? 0 : at.port();
}

std::size_t FtpServer::sessions() const { return impl_->sessions.size(); }

void FtpServer::close() {
    if (impl_) impl_->close();
}

}  // namespace zv::platform
