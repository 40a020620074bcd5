#include "transfer/sealed_files.h"

#include <gtest/gtest.h>

#include <asio.hpp>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <thread>

#include "secure/file_channel.h"
#include "testing/fake_ftp_client.h"
#include "testing/files.h"
#include "testing/temp_dir.h"

namespace zv::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using secure::KeyPair;

constexpr std::int64_t kNow = 1'800'000'000;

std::vector<std::uint8_t> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

// Every name below a folder, the hidden ones too.
std::vector<std::string> tree(const fs::path& root) {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root))
        out.push_back(e.path().lexically_relative(root).string());
    std::sort(out.begin(), out.end());
    return out;
}

// A TCP relay on loopback between the console and the station; it can flip one byte of what
// the console sends, at a given offset.
class Relay {
  public:
    Relay(std::uint16_t upstream, std::size_t flip_at) : upstream_(upstream), flip_at_(flip_at) {
        acceptor_.open(asio::ip::tcp::v4());
        acceptor_.bind({asio::ip::make_address_v4("127.0.0.1"), 0});
        acceptor_.listen();
        thread_ = std::thread([this] { run(); });
    }
    ~Relay() {
        std::error_code ignored;
        acceptor_.close(ignored);
        thread_.join();
    }
    std::uint16_t port() const { return acceptor_.local_endpoint().port(); }

  private:
    void run() {
        std::error_code ec;
        asio::ip::tcp::socket in(io_);
        acceptor_.accept(in, ec);
        if (ec) return;
        asio::ip::tcp::socket out(io_);
        out.connect({asio::ip::make_address_v4("127.0.0.1"), upstream_}, ec);
        if (ec) return;
        std::thread back([&] { pump(out, in, std::size_t(-1)); });
        pump(in, out, flip_at_);
        back.join();
    }
    static void pump(asio::ip::tcp::socket& from, asio::ip::tcp::socket& to, std::size_t flip_at) {
        std::array<std::uint8_t, 4096> buffer{};
        std::size_t seen = 0;
        for (;;) {  // ends when either side closes
            std::error_code ec;
            const std::size_t n = from.read_some(asio::buffer(buffer), ec);
            if (ec) break;
            if (flip_at >= seen && flip_at < seen + n) buffer[flip_at - seen] ^= 0x20;
            seen += n;
            asio::write(to, asio::buffer(buffer.data(), n), ec);
            if (ec) break;
        }
        std::error_code ignored;
        to.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
        from.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    }

    std::uint16_t upstream_;
    std::size_t flip_at_;
    asio::io_context io_;
    asio::ip::tcp::acceptor acceptor_{io_};
    std::thread thread_;
};

// A site with a console it granted, a station that trusts it, serving a root on loopback.
class SealedFiles : public ::testing::Test {
  public:
    void SetUp() override {
        ASSERT_FALSE(dir.path().empty());
        fs::create_directories(root);
        trust.sites.push_back(site.public_key());
        grant = grant_for(console, {});
        SealedFileServer::Options options;
        options.bind_address = "127.0.0.1";
        options.port = 0;
        options.root = root;
        options.timeout = 5s;
        auto opened = SealedFileServer::open(
            options,
            [this] {
                return std::optional<StationKeys>(StationKeys{station, trust});
            },
            [this](std::string_view line) {
                std::lock_guard lock(mutex);
                lines.emplace_back(line);
            },
            [] { return kNow; });
        ASSERT_TRUE(opened) << opened.error();
        server = std::move(*opened);
    }

    std::vector<std::uint8_t> grant_for(const KeyPair& key, std::vector<std::string> allowed) {
        return secure::issue_grant(site, {.console = key.public_key(),
                                          .name = "Raum 12",
                                          .serial = 3,
                                          .not_after = kNow + 3600,
                                          .allowed = std::move(allowed)});
    }

    // The console's client for the station at 127.0.0.1 (through `port`, the server's own by
    // default) with the station key it knows.
    std::unique_ptr<FtpClient> client(const KeyPair& key, std::vector<std::uint8_t> with_grant,
                                      std::optional<secure::PublicKey> known = {},
                                      std::uint16_t port = 0) {
        SealedClientSettings settings;
        settings.port = port ? port : server->port();
        settings.connect_timeout = 5s;
        settings.transfer_timeout = 5s;
        const secure::PublicKey station_key = known.value_or(station.public_key());
        return make_sealed_file_client(
            key, std::move(with_grant),
            [station_key](const std::string&) { return std::optional(station_key); }, settings);
    }

    std::vector<std::string> log() {
        std::lock_guard lock(mutex);
        return lines;
    }
    std::size_t log_count(const std::string& part) {
        const auto l = log();
        return static_cast<std::size_t>(std::count_if(
            l.begin(), l.end(), [&](const std::string& s) { return s.find(part) != s.npos; }));
    }
    // The server's session ends a moment after the client's.
    bool wait_for_line(const std::string& part) {
        for (int i = 0; i < 200; ++i) {
            if (log_count(part) > 0) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    zv::test::TempDir dir;
    fs::path root = dir.path() / "install";
    KeyPair site = KeyPair::generate();
    KeyPair console = KeyPair::generate();
    KeyPair station = KeyPair::generate();
    secure::Trust trust;
    std::vector<std::uint8_t> grant;
    std::mutex mutex;
    std::vector<std::string> lines;
    std::unique_ptr<SealedFileServer> server;
};

TEST_F(SealedFiles, AJobListAndAnInstallerArePushedAndALogIsFetched) {
    ASSERT_TRUE(zv::test::write_text(root / "zvsrvdbg.log", "INFO  Dienst gestartet\r\n"));
    const std::string jobs = "[Job1]\r\nAccount=PC1\\Administrator\r\n";
    // Larger than a piece, and not a multiple of one.
    std::string installer(3 * secure::kFileChunk + 1234, 'x');
    installer[0] = '!';

    auto c = client(console, grant);
    ASSERT_TRUE(c->connect("127.0.0.1"));
    ASSERT_TRUE(c->make_directory("/tmp"));
    ASSERT_TRUE(c->upload("/tmp/zvcons.jobs", bytes_of(jobs)));
    ASSERT_TRUE(c->make_directory("/client"));
    std::vector<std::uint64_t> progress;
    ASSERT_TRUE(c->upload("/client/zorvik-station_3.2.deb", bytes_of(installer),
                          [&](std::uint64_t done, std::uint64_t total) {
                              EXPECT_EQ(total, installer.size());
                              progress.push_back(done);
                              return true;
                          }));
    EXPECT_EQ(progress.size(), 4u);
    auto fetched = c->download("zvsrvdbg.log");
    ASSERT_TRUE(fetched) << fetched.error().text();
    EXPECT_EQ(std::string(fetched->begin(), fetched->end()), "INFO  Dienst gestartet\r\n");
    // An empty upload empties the log, as with FTP.
    ASSERT_TRUE(c->upload("zvsrvdbg.log", {}));
    c->disconnect();
    EXPECT_FALSE(c->connected());

    EXPECT_EQ(zv::test::read_text(root / "tmp/zvcons.jobs"), jobs);
    EXPECT_EQ(zv::test::read_text(root / "client/zorvik-station_3.2.deb"), installer);
    EXPECT_EQ(zv::test::read_text(root / "zvsrvdbg.log"), "");
    EXPECT_EQ(tree(root), (std::vector<std::string>{"client", "client/zorvik-station_3.2.deb",
                                                    "client/zorvik-station_3.2.deb.zvseal", "tmp",
                                                    "tmp/zvcons.jobs", "tmp/zvcons.jobs.zvseal",
                                                    "zvsrvdbg.log", "zvsrvdbg.log.zvseal"}));
    // The seals hold for the files as they lie there.
    const StationKeys keys{station, trust};
    EXPECT_TRUE(check_pushed_file(root, "tmp/zvcons.jobs", keys, kNow));
    EXPECT_TRUE(check_pushed_file(root, "client/zorvik-station_3.2.deb", keys, kNow));
    EXPECT_EQ(log_count("received from console \"Raum 12\""), 3u);
}

TEST_F(SealedFiles, AConsoleTheSiteDidNotSignIsRefusedBeforeAnyFile) {
    const KeyPair other_site = KeyPair::generate();
    const KeyPair stranger = KeyPair::generate();
    const auto foreign = secure::issue_grant(other_site, {.console = stranger.public_key(),
                                                          .name = "fremd",
                                                          .serial = 1,
                                                          .not_after = kNow + 60,
                                                          .allowed = {}});
    struct Case {
        const char* name;
        const KeyPair& key;
        std::vector<std::uint8_t> grant;
        const char* logged;
    };
    const std::vector<Case> cases = {
        {"grant of another site", stranger, foreign, "console grant of an unknown site"},
        {"our site's grant, another key", stranger, grant, "console grant of another key"},
        {"no grant", stranger, {}, "malformed console grant"},
    };
    for (const auto& c : cases) {
        auto ftp = client(c.key, c.grant);
        auto r = ftp->connect("127.0.0.1");
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(r.error().class_name, "SecureConnectError") << c.name;
        EXPECT_FALSE(ftp->connected()) << c.name;
        EXPECT_FALSE(ftp->upload("/client/x.deb", bytes_of("x"))) << c.name;
        EXPECT_TRUE(wait_for_line(c.logged)) << c.name;
    }
    EXPECT_TRUE(tree(root).empty());
}

TEST_F(SealedFiles, AStationWithAnotherKeyIsNotTrustedByTheConsole) {
    auto c = client(console, grant, KeyPair::generate().public_key());
    auto r = c->connect("127.0.0.1");
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().message.find("nicht ausgewiesen"), std::string::npos) << r.error().text();
    // Nor is a station the console knows no key for.
    auto unknown = make_sealed_file_client(
        console, grant, [](const std::string&) { return std::optional<secure::PublicKey>(); });
    EXPECT_FALSE(unknown->connect("127.0.0.1"));
}

TEST_F(SealedFiles, AFlippedByteInTheStreamEndsTheTransferWithNothingWritten) {
    // An older job list stays as it was.
    fs::create_directories(root / "tmp");
    ASSERT_TRUE(zv::test::write_text(root / "tmp/zvcons.jobs", "alt"));
    const auto before = tree(root);
    const std::string jobs(200'000, 'j');
    // Far beyond the handshake's few hundred bytes: inside the file's pieces.
    Relay relay(server->port(), 70'000);
    auto c = client(console, grant, {}, relay.port());
    ASSERT_TRUE(c->connect("127.0.0.1"));
    auto r = c->upload("/tmp/zvcons.jobs", bytes_of(jobs));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().class_name, "SecureTransferError") << r.error().text();
    EXPECT_FALSE(c->connected());
    ASSERT_TRUE(wait_for_line("damaged or forged stream message"));
    EXPECT_EQ(log_count("damaged or forged"), 1u);
    EXPECT_EQ(tree(root), before);
    EXPECT_EQ(zv::test::read_text(root / "tmp/zvcons.jobs"), "alt");
}

TEST_F(SealedFiles, PathsThatLeaveTheRootOrNameASealAreRefused) {
    fs::create_directories(dir.path() / "outside");
    ASSERT_TRUE(zv::test::write_text(dir.path() / "secret", "geheim"));
    fs::create_directories(root / "tmp");
    fs::create_symlink(dir.path() / "outside", root / "tmp/raus");
    auto c = client(console, grant);
    ASSERT_TRUE(c->connect("127.0.0.1"));
    const std::vector<std::string> escapes = {
        "../secret",           "/tmp/../../secret",        "..\\..\\secret",
        "/tmp/raus/x",         "/client/setup.deb.zvseal", "/",
        std::string("a\0b", 3)};
    for (const std::string& path : escapes) {
        auto up = c->upload(path, bytes_of("boese"));
        ASSERT_FALSE(up) << path;
        EXPECT_EQ(up.error().class_name, "SecureRefusedError") << path;
        // The session goes on after a refusal.
        EXPECT_TRUE(c->connected()) << path;
    }
    for (const char* path : {"../secret", "/tmp/../../secret", "/tmp/raus/../../secret"}) {
        auto down = c->download(path);
        ASSERT_FALSE(down) << path;
        EXPECT_EQ(down.error().class_name, "SecureRefusedError") << path;
    }
    EXPECT_FALSE(c->make_directory("/../drueber"));
    EXPECT_TRUE(fs::is_empty(dir.path() / "outside"));
    EXPECT_EQ(zv::test::read_text(dir.path() / "secret"), "geheim");
    EXPECT_FALSE(fs::exists(dir.path() / "drueber"));
    EXPECT_EQ(tree(root), (std::vector<std::string>{"tmp", "tmp/raus"}));
}

TEST_F(SealedFiles, AConsoleMayPushOnlyWhatItsGrantAllows) {
    const KeyPair helper = KeyPair::generate();
    auto c = client(helper, grant_for(helper, {"sendconf", "96"}));
    ASSERT_TRUE(c->connect("127.0.0.1"));
    ASSERT_TRUE(c->make_directory("/client"));
    auto r = c->upload("/client/setup.deb", bytes_of("!<arch>\n"));
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().message.find("nicht erlaubt"), std::string::npos) << r.error().text();
    ASSERT_TRUE(c->make_directory("/tmp"));
    EXPECT_TRUE(c->upload("/tmp/zvcons.jobs", bytes_of("[Job1]\r\n")));
    EXPECT_FALSE(fs::exists(root / "client/setup.deb"));
}

TEST_F(SealedFiles, AFileChangedAfterItsPushFailsItsCheckAndIsRemoved) {
    auto c = client(console, grant);
    ASSERT_TRUE(c->connect("127.0.0.1"));
    ASSERT_TRUE(c->make_directory("/client"));
    ASSERT_TRUE(c->upload("/client/setup.sh", bytes_of("#!/bin/sh\necho gut\n")));
    ASSERT_TRUE(c->upload("/client/b.sh", bytes_of("#!/bin/sh\n")));
    c->disconnect();
    const StationKeys keys{station, trust};
    ASSERT_TRUE(zv::test::write_text(root / "client/setup.sh", "#!/bin/sh\necho boese\n"));
    fs::remove(root / "client/b.sh.zvseal");
    struct Case {
        const char* name;
        const char* file;
        const char* why;
    };
    for (const Case& k : {Case{"changed", "client/setup.sh", "seal does not match the file"},
                          Case{"no seal", "client/b.sh", "no seal"}}) {
        auto r = check_pushed_file(root, k.file, keys, kNow);
        ASSERT_FALSE(r) << k.name;
        EXPECT_EQ(r.error(), k.why) << k.name;
        EXPECT_FALSE(fs::exists(root / k.file)) << k.name;
    }
    EXPECT_EQ(tree(root), (std::vector<std::string>{"client"}));
}

TEST(StationFileClient, StationsWithAKnownKeyGetTheSealedChannelTheOthersFtp) {
    auto ftp = std::make_unique<zv::testing::FakeFtpClient>();
    auto sealed = std::make_unique<zv::testing::FakeFtpClient>();
    auto* ftp_calls = ftp.get();
    auto* sealed_calls = sealed.get();
    const secure::PublicKey key{1};
    auto c =
        make_station_file_client(std::move(sealed), std::move(ftp), [&](const std::string& host) {
            return host == "10.0.0.2" ? std::optional(key) : std::nullopt;
        });
    ASSERT_TRUE(c->connect("10.0.0.1"));
    ASSERT_TRUE(c->make_directory("/tmp"));
    c->disconnect();
    ASSERT_TRUE(c->connect("10.0.0.2"));
    ASSERT_TRUE(c->make_directory("/tmp"));
    c->disconnect();
    EXPECT_EQ(ftp_calls->trace(), "connect 10.0.0.1; mkd /tmp; quit");
    EXPECT_EQ(sealed_calls->trace(), "connect 10.0.0.2; mkd /tmp; quit");
    // A failing sealed connection never falls back to FTP.
    sealed_calls->failures["connect 10.0.0.2"] = {"SecureConnectError", "nein"};
    EXPECT_FALSE(c->connect("10.0.0.2"));
    EXPECT_FALSE(c->make_directory("/tmp"));
    EXPECT_EQ(ftp_calls->trace(), "connect 10.0.0.1; mkd /tmp; quit");
}

}  // namespace
}  // namespace zv::platform
