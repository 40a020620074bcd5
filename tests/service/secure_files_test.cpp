#include "service/secure_files.h"

#include <gtest/gtest.h>

#include <asio/io_context.hpp>

#include "testing/files.h"
#include "testing/secure_site.h"
#include "tests/service/command_fixture.h"

namespace zv::service::cmdtest {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using secure::KeyPair;
using secure::Mode;

constexpr std::int64_t kNow = 1'800'000'000;

std::string text(const std::string& ansi) { return ansi_to_utf8(ansi); }

// A site with one console; the station trusts it.
struct SecureSite : zv::test::SecureSite {
    SecureSite() : zv::test::SecureSite(kNow + 3600, 1) {}

    StationSecurity security(Mode mode, bool enrolled = true) const {
        StationSecurity s;
        s.mode = [mode] { return mode; };
        if (enrolled)
            s.keys = [this] { return std::optional(platform::StationKeys{station, trust}); };
        s.now = [] { return kNow; };
        return s;
    }
};

// Every endpoint on loopback, at ports the system picks.
FileEndpoints::Options loopback_options() {
    FileEndpoints::Options options;
    options.bind_address = "127.0.0.1";
    options.ftp_port = 0;
    options.ftp_data_port = 0;
    options.sealed_port = 0;
    return options;
}

TEST(FileEndpoints, FtpOnlyInLegacyTheSealedChannelOnceEnrolledOrBeyondLegacy) {
    struct Case {
        Mode mode;
        bool enrolled;
        bool ftp;
        bool sealed;
    };
    const SecureSite site;
    zv::test::TempDir dir;
    for (const Case c :
         {Case{Mode::legacy, false, true, false}, Case{Mode::legacy, true, true, true},
          Case{Mode::mixed, true, false, true}, Case{Mode::secure, true, false, true},
          Case{Mode::secure, false, false, true}}) {
        const std::string name =
            std::string(secure::mode_text(c.mode)) + (c.enrolled ? ", enrolled" : ", not enrolled");
        LogLines lines;
        DebugLog log({}, lines.sink());
        asio::io_context io;
        FileEndpoints::Options options = loopback_options();
        options.ftp_user = "nlt";
        options.ftp_password = "vumtal";
        auto opened =
            FileEndpoints::open(io, dir.path(), site.security(c.mode, c.enrolled), log, options);
        ASSERT_TRUE(opened) << name << ": " << opened.error();
        EXPECT_EQ((*opened)->ftp() != nullptr, c.ftp) << name;
        EXPECT_EQ((*opened)->sealed() != nullptr, c.sealed) << name;
        EXPECT_EQ(lines.contains("no FTP in mode"), !c.ftp) << name;
        (*opened)->close();
    }
}

TEST(FileEndpoints, FtpClosesWhenTheStationLeavesLegacyMode) {
    const SecureSite site;
    zv::test::TempDir dir;
    LogLines lines;
    DebugLog log({}, lines.sink());
    asio::io_context io;
    const FileEndpoints::Options options = loopback_options();
    auto mode = std::make_shared<Mode>(Mode::legacy);
    StationSecurity security = site.security(Mode::legacy, false);
    security.mode = [mode] { return *mode; };
    auto opened = FileEndpoints::open(io, dir.path(), security, log, options);
    ASSERT_TRUE(opened) << opened.error();
    auto& files = **opened;
    ASSERT_TRUE(files.ftp());
    EXPECT_FALSE(files.sealed());
    *mode = Mode::mixed;
    ASSERT_TRUE(files.follow_mode());
    EXPECT_FALSE(files.ftp());
    EXPECT_TRUE(files.sealed());
    EXPECT_TRUE(lines.contains("no FTP in mode mixed"));
    *mode = Mode::legacy;
    ASSERT_TRUE(files.follow_mode());
    EXPECT_TRUE(files.ftp());
    files.close();
}

// The command server of a station in secure mode, its sealed channel on loopback.
class SealedPush : public CommandStation {
  public:
    void SetUp() override {
        CommandStation::SetUp();
        ctx.maintenance.pushed_file_trusted =
            pushed_file_check(ctx.install_folder, site.security(mode), log);
        ctx.maintenance.import_and_reload_jobs = [this] {
            ++imports;
            return true;
        };
        server.set_opener([this](const fs::path& file, const std::vector<std::string>&) {
            opened.push_back(file.filename().string());
            return true;
        });
        platform::SealedFileServer::Options options;
        options.bind_address = "127.0.0.1";
        options.port = 0;
        options.root = ctx.install_folder;
        auto s = platform::SealedFileServer::open(options, site.security(mode).keys, {},
                                                  [] { return kNow; });
        ASSERT_TRUE(s) << s.error();
        sealed = std::move(*s);
    }
    void TearDown() override { sealed.reset(); }

    void push(const std::string& path, const std::string& contents) {
        platform::SealedClientSettings settings;
        settings.port = sealed->port();
        auto c = platform::make_sealed_file_client(
            site.console, site.grant,
            [this](const std::string&) { return std::optional(site.station.public_key()); },
            settings);
        ASSERT_TRUE(c->connect("127.0.0.1"));
        ASSERT_TRUE(c->make_directory(fs::path(path).parent_path().string()));
        auto r = c->upload(
            path, {reinterpret_cast<const std::uint8_t*>(contents.data()), contents.size()});
        ASSERT_TRUE(r) << r.error().text();
        c->disconnect();
    }

    Mode mode = Mode::secure;
    SecureSite site;
    std::unique_ptr<platform::SealedFileServer> sealed;
    int imports = 0;
    std::vector<std::string> opened;
};

TEST_F(SealedPush, ASealedInstallerRunsAndOneChangedAfterItsPushDoesNot) {
    push("/client/setup.sh", "#!/bin/sh\necho gut\n");
    push("/client/zweites.sh", "#!/bin/sh\necho gut\n");
    auto s = request("100", "setup.sh");
    ASSERT_TRUE(s);
    EXPECT_EQ(text(s->message), "Update erfolgreich durchgeführt.");
    EXPECT_EQ(opened, std::vector<std::string>{"setup.sh"});

    const fs::path client = fs::path(ctx.install_folder) / "client";
    ASSERT_TRUE(zv::test::write_text(client / "zweites.sh", "#!/bin/sh\necho boese\n"));
    log_lines.clear();
    s = request("100", "zweites.sh");
    ASSERT_TRUE(s);
    EXPECT_EQ(text(s->message), "Fehler Update konnte nicht gestartet werden.");
    EXPECT_EQ(opened, std::vector<std::string>{"setup.sh"});
    EXPECT_FALSE(fs::exists(client / "zweites.sh"));
    EXPECT_FALSE(fs::exists(client / "zweites.sh.zvseal"));
    const auto refused = log_lines.lines();
    EXPECT_EQ(std::count_if(refused.begin(), refused.end(),
                            [](const std::string& l) {
                                return l.find(
                                           "client/zweites.sh refused and removed: seal does "
                                           "not match the file") != std::string::npos;
                            }),
              1);
}

TEST_F(SealedPush, AnUnsealedInstallerOrJobListIsNeitherRunNorImported) {
    const fs::path install(ctx.install_folder);
    fs::create_directories(install / "client");
    fs::create_directories(install / "tmp");
    // As a legacy FTP upload would have left them.
    ASSERT_TRUE(zv::test::write_text(install / "client/setup.sh", "#!/bin/sh\n"));
    ASSERT_TRUE(zv::test::write_text(install / "tmp/zvcons.jobs", "[Job1]\r\n"));
    auto s = request("100", "setup.sh");
    ASSERT_TRUE(s);
    EXPECT_EQ(text(s->message), "Fehler Update konnte nicht gestartet werden.");
    s = request("96");
    ASSERT_TRUE(s);
    EXPECT_EQ(text(s->message), "Fehler: Jobs wurden nicht geladen.");
    EXPECT_TRUE(opened.empty());
    EXPECT_EQ(imports, 0);
    EXPECT_FALSE(fs::exists(install / "client/setup.sh"));
    EXPECT_FALSE(fs::exists(install / "tmp/zvcons.jobs"));

    // The same job list pushed through the channel is imported.
    push("/tmp/zvcons.jobs", "[Job1]\r\n");
    s = request("96");
    ASSERT_TRUE(s);
    EXPECT_EQ(text(s->message), "Neue Zeitplanerjobs geladen.");
    EXPECT_EQ(imports, 1);
}

TEST_F(SealedPush, InLegacyModeAnUnsealedInstallerRunsAsEver) {
    ctx.maintenance.pushed_file_trusted =
        pushed_file_check(ctx.install_folder, site.security(Mode::legacy), log);
    const fs::path client = fs::path(ctx.install_folder) / "client";
    fs::create_directories(client);
    ASSERT_TRUE(zv::test::write_text(client / "setup.sh", "#!/bin/sh\n"));
    auto s = request("100", "setup.sh");
    ASSERT_TRUE(s);
    EXPECT_EQ(text(s->message), "Update erfolgreich durchgeführt.");
    EXPECT_EQ(opened, std::vector<std::string>{"setup.sh"});
}

}  // namespace
}  // namespace zv::service::cmdtest
