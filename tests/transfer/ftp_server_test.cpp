// The FTP server on a loop of its own thread, on 127.0.0.1 and a free port: curl as a real
// client for the transfers in every data-connection mode, raw sessions for the replies and
// for bad input (huge lines, a thousand connections, stalled uploads, paths leading out).
#include "transfer/ftp_server.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

#include <chrono>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/unique_fd.h"
#include "testing/files.h"
#include "testing/process.h"
#include "testing/temp_dir.h"
#include "testing/tools.h"

namespace zv::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace std::string_literals;

// One control or data connection of a test client, blocking with time limits.
class Conn {
  public:
    bool connect(std::uint16_t port, const char* from = "127.0.0.1") {
        fd_.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, from, &local.sin_addr);
        if (::bind(fd_.get(), reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) return false;
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
        return ::connect(fd_.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    // As TCP urgent data: the Telnet Synch some clients send before ABOR.
    bool send_urgent(std::string_view bytes) {
        return ::send(fd_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_OOB) ==
               static_cast<ssize_t>(bytes.size());
    }
    bool send(std::string_view bytes) {
        while (!bytes.empty()) {
            const auto n = ::send(fd_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0) return false;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }
    // One reply line without CR LF; empty on time-out or end of the connection.
    std::string line(std::chrono::milliseconds timeout = 5s) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            if (const auto lf = held_.find("\r\n"); lf != std::string::npos) {
                std::string l = held_.substr(0, lf);
                held_.erase(0, lf + 2);
                return l;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            pollfd p{fd_.get(), POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) != 1) return {};
            char buf[4096];
            const auto n = ::recv(fd_.get(), buf, sizeof buf, 0);
            if (n <= 0) return {};
            held_.append(buf, static_cast<std::size_t>(n));
        }
    }
    std::string ask(const std::string& command) {
        send(command + "\r\n");
        return line();
    }
    // Reads until at least n bytes came; how many did.
    std::size_t receive(std::size_t n, std::chrono::milliseconds timeout = 5s) {
        std::size_t got = 0;
        char buf[65536];
        while (got < n) {
            pollfd p{fd_.get(), POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(timeout.count())) != 1) break;
            const auto r = ::recv(fd_.get(), buf, sizeof buf, 0);
            if (r <= 0) break;
            got += static_cast<std::size_t>(r);
        }
        return got;
    }
    // Everything until the peer closes.
    std::string all(std::chrono::milliseconds timeout = 5s) {
        std::string out = std::move(held_);
        held_.clear();
        for (;;) {
            pollfd p{fd_.get(), POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(timeout.count())) != 1) return out;
            char buf[4096];
            const auto n = ::recv(fd_.get(), buf, sizeof buf, 0);
            if (n <= 0) return out;
            out.append(buf, static_cast<std::size_t>(n));
        }
    }
    // Whether the peer closed (end of stream or reset) within the time.
    bool closed(std::chrono::milliseconds timeout = 5s) {
        pollfd p{fd_.get(), POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(timeout.count())) != 1) return false;
        char c;
        return ::recv(fd_.get(), &c, 1, 0) <= 0;
    }
    void close() { fd_.reset(); }

  private:
    UniqueFd fd_;
    std::string held_;
};

// The port of a "229 ... (|||port|)" reply.
std::uint16_t epsv_port(const std::string& reply) {
    const auto open = reply.find("(|||");
    if (reply.rfind("229 ", 0) != 0 || open == std::string::npos) return 0;
    return static_cast<std::uint16_t>(std::stoi(reply.substr(open + 4)));
}

class FtpServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(dir_.path().empty());
        root = dir_.path() / "root";
        outside = dir_.path() / "outside";
        fs::create_directories(root / "tmp");
        fs::create_directories(outside);
        ASSERT_TRUE(test::write_text(outside / "shadow", "secret"));
        ASSERT_TRUE(test::write_text(root / "tmp" / "a.txt", "inside"));
        fs::create_directory_symlink("../outside", root / "out");
        fs::create_symlink(outside / "shadow", root / "abs");
        options.bind_address = "127.0.0.1";
        options.control_port = 0;
        options.data_port = 0;
        options.root = root;
        options.user = "nlt";
        options.password = "vumtal";
        options.max_connections = 8;
        options.idle_timeout = 10s;
        options.transfer_timeout = 1s;
    }

    void start() {
        auto opened = FtpServer::open(io_, options, [this](std::string_view line) {
            std::lock_guard lock(log_mutex_);
            log_.emplace_back(line);
        });
        ASSERT_TRUE(opened) << opened.error();
        server_ = std::move(*opened);
        port = server_->port();
        ASSERT_NE(port, 0);
        loop_ = std::thread([this] { io_.run(); });
    }

    void TearDown() override {
        // The server goes once its loop has stopped.
        work_.reset();
        io_.stop();
        if (loop_.joinable()) loop_.join();
        server_.reset();
    }

    std::string log_text() {
        std::lock_guard lock(log_mutex_);
        std::string s;
        for (const auto& l : log_) s += l + "\n";
        return s;
    }

    // A logged-in raw session.
    void login(Conn& c) {
        ASSERT_TRUE(c.connect(port));
        ASSERT_EQ(c.line(), "220 Indy FTP-Server bereit.");
        ASSERT_EQ(c.ask("USER nlt"), "331 User name okay, need password.");
        ASSERT_EQ(c.ask("PASS vumtal"), "230 User logged in, proceed.");
    }

    std::string url(const std::string& path) const {
        return "ftp://127.0.0.1:" + std::to_string(port) + path;
    }
    // curl as the console would run it, plus the given options; its exit code.
    int curl(std::vector<std::string> args, std::string* output = nullptr,
             const std::string& account = "nlt:vumtal") {
        std::vector<std::string> argv{"curl",       "-sS", "--noproxy", "*",
                                      "--max-time", "20",  "-u",        account};
        argv.insert(argv.end(), args.begin(), args.end());
        return test::run(argv, output, 30s);
    }

    // How many entries root/tmp holds; a temporary file of an upload counts.
    // On a logged-in session: STOR of the job list, its data connection open and the 150 read.
    void open_job_list_upload(Conn& c, Conn& data) {
        const auto data_port = epsv_port(c.ask("EPSV"));
        ASSERT_NE(data_port, 0);
        c.send("STOR tmp/zvcons.jobs\r\n");
        ASSERT_TRUE(data.connect(data_port));
        ASSERT_EQ(c.line(), "150 Opening BINARY mode data connection for /tmp/zvcons.jobs.");
    }
    std::size_t tmp_entries() const {
        std::size_t n = 0;
        for ([[maybe_unused]] const auto& e : fs::directory_iterator(root / "tmp")) ++n;
        return n;
    }

    // Names and contents of everything outside the root.
    std::string outside_state() const {
        std::string s;
        for (const auto& e : fs::recursive_directory_iterator(outside))
            s += e.path().string() + "=" + (e.is_regular_file() ? test::read_text(e.path()) : "") +
                 "\n";
        return s;
    }

    test::TempDir dir_;
    fs::path root, outside;
    FtpServer::Options options;
    std::uint16_t port = 0;
    asio::io_context io_;
    asio::executor_work_guard<asio::io_context::executor_type> work_ = asio::make_work_guard(io_);
    std::unique_ptr<FtpServer> server_;
    std::thread loop_;
    std::mutex log_mutex_;
    std::vector<std::string> log_;
};

TEST_F(FtpServerTest, CurlStoresAndRetrievesInEveryDataConnectionMode) {
    ZV_REQUIRE_TOOLS("curl");
    start();
    // Every byte value, CR LF included, over more than one chunk: transfers are binary.
    std::string payload;
    for (int i = 0; i < 300000; ++i) payload.push_back(static_cast<char>((i * 7 + i / 256) & 0xFF));
    const fs::path local = dir_.path() / "upload.bin";
    ASSERT_TRUE(test::write_text(local, payload));

    struct Mode {
        const char* name;
        std::vector<std::string> args;
    } const modes[] = {
        {"EPSV", {}},
        {"PASV", {"--disable-epsv"}},
        {"EPRT", {"-P", "127.0.0.1"}},
        {"PORT", {"-P", "127.0.0.1", "--disable-eprt"}},
    };
    for (const auto& m : modes) {
        SCOPED_TRACE(m.name);
        ASSERT_TRUE(test::write_text(root / "tmp" / "zvcons.jobs", "older list"));
        std::string out;
        auto args = m.args;
        // The account in any case; MKD of an existing folder succeeds.
        for (const auto& a : {"-Q"s, "MKD /tmp"s, "-T"s, local.string(), url("/tmp/zvcons.jobs")})
            args.push_back(a);
        ASSERT_EQ(curl(args, &out, "NLT:VUMTAL"), 0) << out;
        EXPECT_TRUE(test::read_text(root / "tmp" / "zvcons.jobs") == payload);

        const fs::path back = dir_.path() / "back.bin";
        args = m.args;
        for (const auto& a : {"-o"s, back.string(), url("/tmp/zvcons.jobs")}) args.push_back(a);
        ASSERT_EQ(curl(args, &out), 0) << out;
        EXPECT_TRUE(test::read_text(back) == payload);
    }
    // Folders made on the way, and only complete files ever visible.
    std::string out;
    ASSERT_EQ(
        curl({"-Q", "MKD /client/sub", "-T", local.string(), url("/client/sub/setup.bin")}, &out),
        0)
        << out;
    EXPECT_EQ(fs::file_size(root / "client" / "sub" / "setup.bin"), payload.size());
    EXPECT_EQ(tmp_entries(), 2u);  // a.txt and zvcons.jobs, no temporary file left
}

TEST_F(FtpServerTest, CurlListsFoldersAndReadsTheFileList) {
    ZV_REQUIRE_TOOLS("curl");
    start();
    ASSERT_TRUE(test::write_text(root / "tmp" / "b.jobs", "12345"));
    std::string out;
    ASSERT_EQ(curl({"-l", url("/tmp/")}, &out), 0) << out;
    // curl turns the listing's CR LF into LF; the raw test below sees the wire.
    EXPECT_EQ(out, "a.txt\nb.jobs\n");
    ASSERT_EQ(curl({url("/tmp/")}, &out), 0) << out;
    EXPECT_NE(out.find("-rw-"), std::string::npos) << out;
    EXPECT_NE(out.find(" 5 "), std::string::npos) << out;
    EXPECT_NE(out.find(" b.jobs\n"), std::string::npos) << out;
    // A missing file is an error for curl, not an empty download.
    EXPECT_NE(curl({"-o", (dir_.path() / "x").string(), url("/tmp/missing")}, &out), 0);
}

TEST_F(FtpServerTest, RepliesAsTheConsoleExpectsThem) {
    start();
    Conn c;
    ASSERT_TRUE(c.connect(port));
    EXPECT_EQ(c.line(), "220 Indy FTP-Server bereit.");
    struct Step {
        std::string command, reply;
    } const steps[] = {
        {"FOO", "500 Syntaxfehler, Anweisung nicht erkannt"},
        {"RETRIEVE x", "500 Syntaxfehler, Anweisung nicht erkannt"},
        {"SYST", "215 WIN32"},
        {"NOOP", "200 NOOP command successful."},
        {"PWD", "530 Please login with USER and PASS."},
        {"RETR tmp/a.txt", "530 Please login with USER and PASS."},
        {"PASS vumtal", "503 Login with USER first."},
        {"USER anonymous", "331 User name okay, need password."},
        {"PASS guest@", "530 Login incorrect."},
        {"USER nlt", "331 User name okay, need password."},
        {"PASS wrong", "530 Login incorrect."},
        {"PWD", "530 Please login with USER and PASS."},
        {"user Nlt", "331 User name okay, need password."},
        {"pass VumTal", "230 User logged in, proceed."},
        {"PWD", "257 \"/\" is the current directory."},
        {"SITE CHMOD 755 x", "500 Invalid SITE command."},
        {"SIZE missing.bin", "213 0"},
        {"SIZE tmp/a.txt", "213 6"},
        {"SIZE tmp", "213 0"},
        {"MKD tmp", "257 \"/tmp\" created."},
        {"MKD", "501 Syntax error in parameters or arguments."},
        {"CWD tmp", "250 CWD command successful."},
        {"PWD", "257 \"/tmp\" is the current directory."},
        {"SIZE a.txt", "213 6"},
        {"CWD missing", "550 No such file or directory."},
        {"CWD a.txt", "550 Not a directory."},
        {"CDUP", "200 CDUP command successful."},
        {"CDUP", "200 CDUP command successful."},
        {"PWD", "257 \"/\" is the current directory."},
        {"TYPE I", "200 Type set to I."},
        {"TYPE a", "200 Type set to A."},
        {"TYPE E", "504 Command not implemented for that parameter."},
        {"MODE S", "200 Mode set to S."},
        {"MODE B", "504 Command not implemented for that parameter."},
        {"STRU F", "200 Structure set to F."},
        {"STRU R", "504 Command not implemented for that parameter."},
        {"APPE tmp/a.txt", "550 Appending is not supported."},
        {"RETR tmp/a.txt", "425 Use PORT or PASV first."},
        {"RETR tmp/missing", "550 No such file or directory."},
        {"STOR tmp", "550 Is a directory."},
        {"DELE tmp/missing", "550 No such file or directory."},
        {"DELE tmp", "550 Is a directory."},
        {"ABOR", "225 No transfer to abort."},
        {"QUIT", "221 Goodbye."},
    };
    for (const auto& s : steps) EXPECT_EQ(c.ask(s.command), s.reply) << s.command;
    EXPECT_TRUE(c.closed());
    EXPECT_TRUE(fs::exists(root / "tmp" / "a.txt"));
    EXPECT_NE(log_text().find("login refused for \"anonymous\""), std::string::npos);
    EXPECT_EQ(log_text().find("wrong"), std::string::npos);  // passwords are never logged
}

TEST_F(FtpServerTest, DeleteRemovesTheFileRelativeToTheCurrentFolder) {
    start();
    Conn c;
    login(c);
    ASSERT_TRUE(test::write_text(root / "tmp" / "zvjobs.jobs", "x"));
    EXPECT_EQ(c.ask("CWD /tmp"), "250 CWD command successful.");
    EXPECT_EQ(c.ask("DELE zvjobs.jobs"), "250 DELE command successful.");
    EXPECT_FALSE(fs::exists(root / "tmp" / "zvjobs.jobs"));
    EXPECT_EQ(c.ask("DELE /tmp/a.txt"), "250 DELE command successful.");
    EXPECT_FALSE(fs::exists(root / "tmp" / "a.txt"));
}

TEST_F(FtpServerTest, PathsLeadingOutOfTheRootAreRefusedInEverySpelling) {
    start();
    Conn c;
    login(c);
    const std::string before = outside_state();
    const std::vector<std::string> escaping = {
        "../outside/shadow",
        "..\\outside\\shadow",
        "/../outside/shadow",
        "\\..\\outside\\shadow",
        "tmp/../../outside/shadow",
        "../../../../../../etc/shadow",
        "..\\..\\..\\..\\etc\\shadow",
        "out/shadow",
        "abs",
        "out",
        "../outside/new",
        "out/new",
    };
    for (const auto& path : escaping) {
        for (const char* verb : {"RETR", "SIZE", "STOR", "DELE", "MKD", "CWD", "LIST", "NLST"}) {
            // The links themselves lie inside: deleting or replacing them is allowed.
            if ((path == "out" || path == "abs") &&
                (std::string(verb) == "DELE" || std::string(verb) == "STOR"))
                continue;
            const std::string reply = c.ask(std::string(verb) + " " + path);
            EXPECT_EQ(reply.substr(0, 4), "550 ") << verb << " " << path << ": " << reply;
        }
    }
    // Names that only look like a way out stay below the root: never a way to the file.
    for (const std::string& path : {"%2e%2e/outside/shadow"s, "..%2foutside%2fshadow"s,
                                    "/etc/shadow"s, "%2e%2e%5c%2e%2e%5cetc%5cshadow"s}) {
        EXPECT_EQ(c.ask("RETR " + path).substr(0, 4), "550 ") << path;
        EXPECT_EQ(c.ask("SIZE " + path), "213 0") << path;
    }
    EXPECT_EQ(c.ask("RETR tmp/a\0b"s), "550 Invalid file name.");
    EXPECT_EQ(c.ask("STOR \0"s), "550 Invalid file name.");
    EXPECT_EQ(c.ask("CWD .."), "550 Path leads outside the root folder.");
    EXPECT_EQ(c.ask("PWD"), "257 \"/\" is the current directory.");
    EXPECT_EQ(c.ask("NOOP"), "200 NOOP command successful.");

    EXPECT_EQ(outside_state(), before);
    EXPECT_TRUE(fs::is_symlink(root / "abs"));
    EXPECT_TRUE(fs::is_symlink(root / "out"));
    EXPECT_NE(log_text().find("path refused: \"../outside/shadow\""), std::string::npos);
}

TEST_F(FtpServerTest, ATenMegabyteCommandLineIsAnsweredAndDropped) {
    start();
    Conn c;
    login(c);
    const std::string chunk(1 << 20, 'A');
    std::thread sender([&] {
        c.send("RETR ");
        for (int i = 0; i < 10; ++i) c.send(chunk);
        c.send("\r\nNOOP\r\n");
    });
    EXPECT_EQ(c.line(10s), "500 Command line too long.");
    EXPECT_EQ(c.line(10s), "200 NOOP command successful.");
    sender.join();
    // A line just under the limit is still a command.
    EXPECT_EQ(c.ask("SIZE " + std::string(4000, 'b')), "213 0");
}

TEST_F(FtpServerTest, AThousandConnectionsAreRefusedCleanlyBeyondTheLimit) {
    start();
    std::vector<Conn> kept(8);
    std::size_t open = 0, refused = 0;
    for (int i = 0; i < 1000; ++i) {
        Conn c;
        ASSERT_TRUE(c.connect(port)) << i;
        const std::string first = c.line();
        if (first == "220 Indy FTP-Server bereit.") {
            ASSERT_LT(open, kept.size());
            kept[open++] = std::move(c);
        } else {
            ASSERT_EQ(first, "300 Too many connections. Try again later.") << i;
            EXPECT_TRUE(c.closed());
            ++refused;
        }
    }
    EXPECT_EQ(open, 8u);
    EXPECT_EQ(refused, 992u);
    // The sessions inside the limit are served as before.
    EXPECT_EQ(kept[3].ask("USER nlt"), "331 User name okay, need password.");
    EXPECT_EQ(kept[3].ask("PASS vumtal"), "230 User logged in, proceed.");
    // A freed place is taken by the next client.
    kept[0].close();
    bool admitted = test::wait_until(
        [&] {
            Conn c;
            if (!c.connect(port) || c.line() != "220 Indy FTP-Server bereit.") return false;
            kept[0] = std::move(c);
            return true;
        },
        5s);
    EXPECT_TRUE(admitted);
}

TEST_F(FtpServerTest, AStalledUploadTimesOutKeepsTheOldFileAndOthersAreServed) {
    ZV_REQUIRE_TOOLS("curl");
    start();
    ASSERT_TRUE(test::write_text(root / "tmp" / "zvcons.jobs", "older list"));
    Conn c, data;
    login(c);
    ASSERT_NO_FATAL_FAILURE(open_job_list_upload(c, data));
    ASSERT_TRUE(data.send(std::string(1000, 'x')));
    // While this one stalls, another client is served.
    std::string out;
    EXPECT_EQ(curl({url("/tmp/a.txt")}, &out), 0) << out;
    EXPECT_EQ(out, "inside");

    EXPECT_EQ(c.line(5s), "426 Transfer timed out; connection closed.");
    EXPECT_TRUE(data.closed());
    EXPECT_EQ(test::read_text(root / "tmp" / "zvcons.jobs"), "older list");
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(root / "tmp")) ++entries;
    EXPECT_EQ(entries, 2u);
    EXPECT_EQ(c.ask("NOOP"), "200 NOOP command successful.");
    EXPECT_NE(log_text().find("transfer of /tmp/zvcons.jobs timed out"), std::string::npos);
}

// In stream mode a cleanly closed data connection reads as the end of the file; a client that
// is gone by then was cut off, and its part must not replace the job list.
TEST_F(FtpServerTest, AClientGoneMidUploadLeavesTheOldFile) {
    start();
    struct Case {
        const char* name;
        const char* held;  // a command sent during the upload, which stops the reading
        bool control_first;
    } const cases[] = {
        {"control closed, data closed cleanly 300 ms later", nullptr, true},
        {"killed: both closed at once, data first", nullptr, false},
        {"killed with a command held", "NOOP", false},
    };
    const std::string aborted = "transfer of /tmp/zvcons.jobs aborted: control connection closed";
    std::size_t seen = 0;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        ASSERT_TRUE(test::write_text(root / "tmp" / "zvcons.jobs", "older list"));
        Conn c, data;
        login(c);
        ASSERT_NO_FATAL_FAILURE(open_job_list_upload(c, data));
        ASSERT_TRUE(data.send(std::string(5000, 'x')));
        if (k.held) {
            ASSERT_TRUE(c.send(std::string(k.held) + "\r\n"));
        }
        if (k.control_first) {
            std::this_thread::sleep_for(200ms);
            c.close();
            EXPECT_TRUE(data.closed());  // the server dropped the transfer on its own
            data.close();
        } else {
            data.close();
            c.close();
        }
        const bool settled = test::wait_until(
            [&] {
                const std::string log = log_text();
                std::size_t n = 0;
                for (auto at = log.find(aborted); at != std::string::npos;
                     at = log.find(aborted, at + 1))
                    ++n;
                return n == seen + 1 && tmp_entries() == 2;  // a.txt, zvcons.jobs
            },
            5s);
        ++seen;
        EXPECT_TRUE(settled) << log_text();
        const std::string kept = test::read_text(root / "tmp" / "zvcons.jobs");
        EXPECT_TRUE(kept == "older list") << "replaced by " << kept.size() << " bytes";
    }
    Conn next;
    login(next);
}

// RFC 959: the aborted transfer's reply, then the ABOR's; the session goes on and its next
// upload replaces the file.
TEST_F(FtpServerTest, AbortEndsTheTransferAndTheSessionGoesOn) {
    start();
    const std::uintmax_t big = 64u << 20;  // far more than the socket buffers hold
    ASSERT_TRUE(test::write_text(root / "big.bin", ""));
    fs::resize_file(root / "big.bin", big);
    struct Case {
        const char* name;
        std::string command;
        std::string synch;  // Telnet IP in the stream, then DM as urgent data
    } const cases[] = {
        {"ABOR mid-upload", "STOR tmp/zvcons.jobs", ""},
        {"ABOR after a Telnet Synch mid-download", "RETR big.bin", "\xFF\xF4"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        ASSERT_TRUE(test::write_text(root / "tmp" / "zvcons.jobs", "older list"));
        Conn c;
        login(c);
        const auto data_port = epsv_port(c.ask("EPSV"));
        ASSERT_NE(data_port, 0);
        c.send(k.command + "\r\n");
        std::size_t moved = 0;
        {
            Conn data;
            ASSERT_TRUE(data.connect(data_port));
            EXPECT_EQ(c.line().substr(0, 4), "150 ");
            if (k.command.starts_with("STOR")) {
                ASSERT_TRUE(data.send(std::string(5000, 'x')));
                std::this_thread::sleep_for(100ms);
            } else {
                moved = data.receive(64 * 1024);
                ASSERT_GE(moved, 64u * 1024);
            }
            if (!k.synch.empty()) {
                ASSERT_TRUE(c.send(k.synch));
                ASSERT_TRUE(c.send_urgent("\xFF\xF2"));
            }
            ASSERT_TRUE(c.send("ABOR\r\n"));
            EXPECT_EQ(c.line(), "426 Connection closed; transfer aborted.");
            EXPECT_EQ(c.line(), "226 ABOR command successful.");
            moved += data.all().size();
            EXPECT_TRUE(data.closed(1s));
        }
        EXPECT_LT(moved, big);
        EXPECT_EQ(test::read_text(root / "tmp" / "zvcons.jobs"), "older list");
        EXPECT_EQ(tmp_entries(), 2u);
        EXPECT_NE(log_text().find("aborted by the client"), std::string::npos);

        EXPECT_EQ(c.ask("NOOP"), "200 NOOP command successful.");
        {
            Conn data;
            ASSERT_NO_FATAL_FAILURE(open_job_list_upload(c, data));
            ASSERT_TRUE(data.send("new list"));
        }
        EXPECT_EQ(c.line(), "226 Transfer complete.");
        EXPECT_EQ(test::read_text(root / "tmp" / "zvcons.jobs"), "new list");
        EXPECT_EQ(tmp_entries(), 2u);
    }
}

TEST_F(FtpServerTest, ADataConnectionThatNeverOpensTimesOut) {
    start();
    Conn c;
    login(c);
    ASSERT_NE(epsv_port(c.ask("EPSV")), 0);
    EXPECT_EQ(c.ask("RETR tmp/a.txt"), "150 Opening BINARY mode data connection for /tmp/a.txt.");
    EXPECT_EQ(c.line(5s), "425 Can't open data connection.");
    EXPECT_EQ(c.ask("NOOP"), "200 NOOP command successful.");
}

TEST_F(FtpServerTest, AnIdleSessionIsClosed) {
    options.idle_timeout = 500ms;
    start();
    Conn c;
    login(c);
    EXPECT_EQ(c.line(5s), "421 Timeout.");
    EXPECT_TRUE(c.closed());
}

TEST_F(FtpServerTest, DataConnectionsOnlyToAndFromTheClient) {
    start();
    Conn c;
    login(c);
    struct Step {
        std::string command, reply;
    } const steps[] = {
        {"PORT 127,0,0,2,195,83", "500 Illegal PORT command."},
        {"PORT 10,0,0,1,0,25", "500 Illegal PORT command."},
        {"EPRT |1|127.0.0.2|50003|", "500 Illegal PORT command."},
        {"PORT 127,0,0,1,0,0", "500 Illegal PORT command."},
        {"EPRT |2|::1|50003|", "522 Network protocol not supported, use (1)"},
        {"EPSV 2", "522 Network protocol not supported, use (1)"},
        {"PORT 127,0,0,1", "501 Syntax error in parameters or arguments."},
        {"EPRT 127.0.0.1", "501 Syntax error in parameters or arguments."},
    };
    for (const auto& s : steps) EXPECT_EQ(c.ask(s.command), s.reply) << s.command;
    EXPECT_NE(log_text().find("data connection to 127.0.0.2:50003 refused"), std::string::npos);

    // A passive port taken by someone else first: refused, the client still gets its data.
    const auto data_port = epsv_port(c.ask("EPSV"));
    ASSERT_NE(data_port, 0);
    c.send("NLST tmp\r\n");
    Conn thief;
    ASSERT_TRUE(thief.connect(data_port, "127.0.0.2"));
    EXPECT_EQ(thief.all(2s), "");
    Conn data;
    ASSERT_TRUE(data.connect(data_port));
    EXPECT_EQ(c.line(), "150 Opening ASCII mode data connection for file list.");
    EXPECT_EQ(data.all(), "a.txt\r\n");
    EXPECT_EQ(c.line(), "226 Transfer complete.");
    EXPECT_NE(log_text().find("data connection from 127.0.0.2 refused"), std::string::npos);
}

// A free port on 127.0.0.1 for the moment, and a listener on another one.
std::uint16_t local_port(int fd) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
}
UniqueFd listener() {
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(fd.get(), 4) != 0)
        fd.reset();
    return fd;
}

TEST_F(FtpServerTest, ActiveTransfersComeFromTheDataPort) {
    options.data_port = local_port(listener().get());  // free again once the listener went
    ASSERT_NE(options.data_port, 0);
    start();
    Conn c;
    login(c);
    const UniqueFd client = listener();
    ASSERT_TRUE(client);
    EXPECT_EQ(c.ask("EPRT |1|127.0.0.1|" + std::to_string(local_port(client.get())) + "|"),
              "200 EPRT command successful.");
    c.send("RETR tmp/a.txt\r\n");
    pollfd p{client.get(), POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 5000), 1);
    sockaddr_in from{};
    socklen_t len = sizeof from;
    UniqueFd data(::accept4(client.get(), reinterpret_cast<sockaddr*>(&from), &len, SOCK_CLOEXEC));
    ASSERT_TRUE(data);
    EXPECT_EQ(ntohs(from.sin_port), options.data_port);
    std::string got;
    char buf[64];
    for (ssize_t n; (n = ::recv(data.get(), buf, sizeof buf, 0)) > 0;)
        got.append(buf, static_cast<std::size_t>(n));
    EXPECT_EQ(got, "inside");
    EXPECT_EQ(c.line(), "150 Opening BINARY mode data connection for /tmp/a.txt.");
    EXPECT_EQ(c.line(), "226 Transfer complete.");
}

TEST_F(FtpServerTest, WithoutARootEveryFileOperationFailsAndTheServerGoesOn) {
    options.root.clear();
    start();
    Conn c;
    login(c);
    EXPECT_EQ(c.ask("RETR zvsrvdbg.log").substr(0, 4), "550 ");
    EXPECT_EQ(c.ask("STOR zvsrvdbg.log").substr(0, 4), "550 ");
    EXPECT_EQ(c.ask("MKD /tmp"), "550 Unable to create directory");
    EXPECT_EQ(c.ask("SIZE zvsrvdbg.log"), "213 0");
    EXPECT_EQ(c.ask("NOOP"), "200 NOOP command successful.");
}

}  // namespace
}  // namespace zv::platform
