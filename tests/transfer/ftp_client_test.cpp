// The libcurl client against the station's own FTP server on 127.0.0.1 in a network of the
// test's own, plus a scripted peer for the replies the real server never gives (a MKD
// answered with something other than 257, a greeting that never comes).
#include "transfer/ftp_client.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/unique_fd.h"
#include "testing/files.h"
#include "testing/netns.h"
#include "testing/process.h"
#include "testing/temp_dir.h"
#include "testing/tools.h"
#include "transfer/ftp_server.h"

namespace zv::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::vector<std::uint8_t> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

class FtpClientTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto why = test::enter_private_network();
        if (!why.empty()) GTEST_SKIP() << why;
        ASSERT_FALSE(dir_.path().empty());
        root = dir_.path() / "root";
        fs::create_directories(root);
        FtpServer::Options o;
        o.bind_address = "127.0.0.1";
        o.control_port = 0;
        o.data_port = 0;
        o.root = root;
        o.user = "nlt";
        o.password = "vumtal";
        o.transfer_timeout = 2s;
        auto opened = FtpServer::open(io_, o);
        ASSERT_TRUE(opened) << opened.error();
        server_ = std::move(*opened);
        settings.port = server_->port();
        settings.user = "nlt";
        settings.password = "vumtal";
        settings.connect_timeout = 2s;
        settings.transfer_timeout = 2s;
        loop_ = std::thread([this] { io_.run(); });
    }
    void TearDown() override {
        work_.reset();
        io_.stop();
        if (loop_.joinable()) loop_.join();
        server_.reset();
    }

    test::TempDir dir_;
    fs::path root;
    FtpSettings settings;
    asio::io_context io_;
    asio::executor_work_guard<asio::io_context::executor_type> work_ = asio::make_work_guard(io_);
    std::unique_ptr<FtpServer> server_;
    std::thread loop_;
};

TEST_F(FtpClientTest, MovesBuffersOverOneLoggedInSession) {
    auto client = make_curl_ftp_client(settings);
    ASSERT_TRUE(client->connect("127.0.0.1"));
    EXPECT_TRUE(client->connected());

    // Every byte value, CR LF included, over several chunks: binary both ways.
    std::vector<std::uint8_t> payload;
    for (int i = 0; i < 700000; ++i)
        payload.push_back(static_cast<std::uint8_t>((i * 7 + i / 256) & 0xFF));
    std::uint64_t last_done = 0, last_total = 0;
    const FtpProgress watch = [&](std::uint64_t done, std::uint64_t total) {
        last_done = done;
        last_total = total;
        return true;
    };
    ASSERT_TRUE(client->make_directory("/client"));
    ASSERT_TRUE(client->make_directory("/client"));  // an existing folder is fine
    auto up = client->upload("/client/zorvik-station_5.0.1 (neu).deb", payload, watch);
    ASSERT_TRUE(up) << up.error().text();
    EXPECT_EQ(last_done, payload.size());
    EXPECT_EQ(last_total, payload.size());
    EXPECT_EQ(
        test::read_bytes(root / "client" / "zorvik-station_5.0.1 (neu).deb", 0, payload.size() + 1),
        payload);

    auto down = client->download("/client/zorvik-station_5.0.1 (neu).deb", watch);
    ASSERT_TRUE(down) << down.error().text();
    EXPECT_TRUE(*down == payload);
    EXPECT_EQ(last_done, payload.size());

    // The log in "/" by its bare name; an empty upload empties it.
    ASSERT_TRUE(test::write_text(root / "zvsrvdbg.log", "Zeile 1\r\nZeile 2\r\n"));
    down = client->download("zvsrvdbg.log");
    ASSERT_TRUE(down);
    EXPECT_EQ(std::string(down->begin(), down->end()), "Zeile 1\r\nZeile 2\r\n");
    ASSERT_TRUE(client->upload("zvsrvdbg.log", {}));
    EXPECT_EQ(fs::file_size(root / "zvsrvdbg.log"), 0u);
    down = client->download("zvsrvdbg.log");
    ASSERT_TRUE(down);
    EXPECT_TRUE(down->empty());

    // All of it on one control connection.
    EXPECT_EQ(server_->sessions(), 1u);
    client->disconnect();
    EXPECT_FALSE(client->connected());
    EXPECT_TRUE(test::wait_until([&] { return server_->sessions() == 0; }, 5s));
    client->disconnect();  // twice is harmless
}

TEST_F(FtpClientTest, FailuresComeBackAsClassAndMessage) {
    ASSERT_TRUE(test::write_text(root / "tmp", "a file where a folder is asked for"));
    struct Case {
        const char* name;
        std::function<FtpResult<void>(FtpClient&)> step;
        const char* class_name;
    };
    const std::vector<Case> cases = {
        {"wrong password",
         [&](FtpClient&) {
             auto s = settings;
             s.password = "falsch-geheim";
             return make_curl_ftp_client(s)->connect("127.0.0.1");
         },
         "FtpLoginError"},
        {"nobody listening",
         [&](FtpClient&) {
             auto s = settings;
             s.port = 1;
             return make_curl_ftp_client(s)->connect("127.0.0.1");
         },
         "FtpConnectError"},
        {"not an address", [](FtpClient& c) { return c.connect("127.0.0.1/x@evil"); },
         "FtpConnectError"},
        {"MKD refused", [](FtpClient& c) { return c.make_directory("/tmp"); }, "FtpReplyError"},
        {"missing file",
         [](FtpClient& c) -> FtpResult<void> {
             auto d = c.download("/tmp2/none.jobs");
             if (!d) return Unexpected(d.error());
             return {};
         },
         "FtpTransferError"},
        {"line break in a path",
         [](FtpClient& c) { return c.upload("/x\r\nDELE zvsrvdbg.log", bytes_of("x")); },
         "FtpPathError"},
        {"not connected",
         [&](FtpClient&) { return make_curl_ftp_client(settings)->make_directory("/a"); },
         "FtpConnectError"},
        {"cancelled",
         [](FtpClient& c) {
             return c.upload("/big.bin", std::vector<std::uint8_t>(4 << 20, 1),
                             [](std::uint64_t done, std::uint64_t) { return done == 0; });
         },
         "FtpCancelled"},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        auto client = make_curl_ftp_client(settings);
        ASSERT_TRUE(client->connect("127.0.0.1"));
        const auto r = tc.step(*client);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().class_name, tc.class_name) << r.error().text();
        EXPECT_FALSE(r.error().message.empty());
        EXPECT_EQ(r.error().text().find("vumtal"), std::string::npos);
        EXPECT_EQ(r.error().text().find("falsch-geheim"), std::string::npos);
        // The session still works after a failed step.
        if (client->connected()) {
            EXPECT_TRUE(client->make_directory("/after"));
        }
    }
}

// A peer that speaks from a script: each command's first word gets its line; a peer with
// no greeting stays silent.
class ScriptedPeer {
  public:
    ScriptedPeer(std::string greeting, std::map<std::string, std::string> replies)
        : greeting_(std::move(greeting)), replies_(std::move(replies)) {
        listener_.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in a{};
        a.sin_family = AF_INET;
        ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
        ::bind(listener_.get(), reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(listener_.get(), 4);
        socklen_t len = sizeof a;
        ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~ScriptedPeer() {
        stop_ = true;
        thread_.join();
    }
    std::uint16_t port = 0;

  private:
    void serve() {
        UniqueFd conn;
        std::string held;
        while (!stop_) {
            if (!conn) {
                pollfd p{listener_.get(), POLLIN, 0};
                if (::poll(&p, 1, 50) != 1) continue;
                conn.reset(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
                if (!greeting_.empty()) send(conn.get(), greeting_);
                continue;
            }
            pollfd p{conn.get(), POLLIN, 0};
            if (::poll(&p, 1, 50) != 1) continue;
            char buf[512];
            const auto n = ::recv(conn.get(), buf, sizeof buf, 0);
            if (n <= 0) {
                conn.reset();
                continue;
            }
            held.append(buf, static_cast<std::size_t>(n));
            for (auto lf = held.find("\r\n"); lf != std::string::npos; lf = held.find("\r\n")) {
                const std::string word = held.substr(0, std::min(held.find(' '), lf));
                held.erase(0, lf + 2);
                const auto r = replies_.find(word);
                send(conn.get(), r != replies_.end() ? r->second : "500 ?");
            }
        }
    }
    static void send(int fd, const std::string& line) {
        const std::string l = line + "\r\n";
        (void)!::send(fd, l.data(), l.size(), MSG_NOSIGNAL);
    }
    std::string greeting_;
    std::map<std::string, std::string> replies_;
    UniqueFd listener_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
};

TEST_F(FtpClientTest, OnlyTheReply257MakesADirectory) {
    // PWD answers 257 as well: only the reply to MKD itself counts.
    ScriptedPeer peer("220 bereit", {{"USER", "331 weiter"},
                                     {"PASS", "230 ok"},
                                     {"PWD", "257 \"/\" ist hier"},
                                     {"MKD", "250 erledigt"},
                                     {"QUIT", "221 tschuess"}});
    auto s = settings;
    s.port = peer.port;
    auto client = make_curl_ftp_client(s);
    ASSERT_TRUE(client->connect("127.0.0.1"));
    const auto r = client->make_directory("/client");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "FtpReplyError - MKD /client: 250 erledigt");
}

TEST_F(FtpClientTest, ASilentPeerEndsWithinTheConnectLimit) {
    ScriptedPeer peer("", {});
    auto s = settings;
    s.port = peer.port;
    s.connect_timeout = 300ms;
    auto client = make_curl_ftp_client(s);
    const auto start = std::chrono::steady_clock::now();
    const auto r = client->connect("127.0.0.1");
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().class_name, "FtpTimeout") << r.error().text();
    EXPECT_LT(took, 2s);
    EXPECT_FALSE(client->connected());
}

}  // namespace
}  // namespace zv::platform
