// The station's file transfers end to end, in a network namespace of the test's own: the real
// nltzvsrv on TCP 50002, curl as the console's FTP client, and the console's "100" starting
// what was uploaded. apt-get is a recording stand-in on the service's PATH: no package is
// ever installed on the machine.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/text.h"
#include "control/ufunc.h"
#include "driver/control_codes.h"
#include "platform/paths.h"
#include "stores/registry.h"
#include "testing/fake_volume.h"
#include "testing/files.h"
#include "testing/netns.h"
#include "testing/process.h"
#include "testing/temp_dir.h"
#include "testing/tools.h"
#include "tests/service/command_console.h"

namespace zv::service::cmdtest {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::uint16_t kFtpPort = 50002;

class FtpStation : public ::testing::Test {
  protected:
    void SetUp() override {
        ZV_REQUIRE_TOOLS("root", "curl");
        ASSERT_EQ(test::enter_private_network(), "");
        ASSERT_FALSE(dir.path().empty());
        root = dir.path();
        install = root / "install";
        fs::create_directories(install);
        fs::create_directories(root / "bin");
        // The power and system actions only leave a line.
        const fs::path script = root / "record.sh";
        ASSERT_TRUE(test::write_text(
            script, "#!/bin/sh\necho \"$@\" >> " + (root / "done.out").string() + "\n"));
        fs::permissions(script, fs::perms::owner_all);
        std::string power, actions;
        for (const char* key : {"restart", "poweroff", "forced_restart", "forced_poweroff"})
            power += std::string(key) + " = " + script.string() + " " + key + "\n";
        for (const char* key :
             {"disable_updates", "enable_updates", "boot_status_policy", "start_companion"})
            actions += std::string(key) + " = " + script.string() + " " + key + "\n";
        ASSERT_TRUE(test::write_text(root / "power.conf", power));
        ASSERT_TRUE(test::write_text(root / "actions.conf", actions));
        // apt-get as the service finds it: records its arguments and the front end it got.
        ASSERT_TRUE(test::write_text(
            root / "bin" / "apt-get",
            "#!/bin/sh\necho \"$DEBIAN_FRONTEND $*\" >> " + (root / "apt.out").string() + "\n"));
        fs::permissions(root / "bin" / "apt-get", fs::perms::owner_all);

        ASSERT_TRUE(registry.write_string(platform::Hive::LocalMachine, kProductKey, "Path",
                                          install.string()));
        ASSERT_TRUE(test::write_text(install / "zvsrvdbg.log", ""));  // the file log on
        volume = std::make_unique<test::FakeVolume>();
        {
            auto lock = volume->lock();
            volume->data().mode = raw(ctl::ProtectionMode::Off);
        }
        ASSERT_TRUE(volume->serve(*paths.volume_socket('C')));
        ASSERT_TRUE(console.listen());

        const char* path = std::getenv("PATH");
        const std::vector<std::string> env = {
            "NOTIFY_SOCKET=" + (root / "no-notify").string(),
            "ZORVIK_KEYS=" + (root / "no-keys.conf").string(),  // the built-in account
            "PATH=" + (root / "bin").string() + ":" + (path ? path : "/usr/bin:/bin")};
        ASSERT_TRUE(
            service.spawn({ZV_NLTZVSRV_PATH, "--root", root.string()}, root / "service.log", env));
        ASSERT_TRUE(test::wait_until(
            [&] { return !service.alive() || connect_tcp("127.0.0.1", kFtpPort).get() >= 0; }, 20s))
            << service_log();
        ASSERT_TRUE(service.alive()) << service_log();
    }

    void TearDown() override {
        service.stop();
        if (volume) volume->stop();
    }

    std::string service_log() const {
        return fs::exists(root / "service.log") ? test::read_text(root / "service.log") : "";
    }

    // curl with the console's settings: the account, passive transfers.
    int curl(std::vector<std::string> args, std::string* output = nullptr) {
        std::vector<std::string> argv{"curl",       "-sS", "--noproxy", "*",
                                      "--max-time", "20",  "-u",        "nlt:vumtal"};
        argv.insert(argv.end(), args.begin(), args.end());
        return test::run(argv, output, 30s);
    }
    std::string url(const std::string& path) const {
        return "ftp://127.0.0.1:" + std::to_string(kFtpPort) + path;
    }

    // The console's "100" and the message of its answer.
    std::string run_setup(const std::string& file) {
        if (!send_datagram("127.0.0.1", kCommandPort,
                           wire(console_record("100", utf8_to_ansi(file)))))
            return "<not sent>";
        const auto answer = console.answer(10000);
        return answer ? ansi_to_utf8(answer->message) : "<no answer>";
    }

    test::TempDir dir;
    fs::path root, install;
    platform::StationPaths paths{dir.path(), dir.path() / "run"};
    platform::Registry registry{dir.path() / "registry.db"};
    std::unique_ptr<test::FakeVolume> volume;
    FakeConsole console;
    test::Child service;
};

TEST_F(FtpStation, CurlFetchesAndEmptiesTheLogAndHundredRunsAnUploadedInstaller) {
    std::string out;
    ASSERT_EQ(curl({url("/zvsrvdbg.log")}, &out), 0) << out;
    EXPECT_NE(out.find("INFO  Listeners open\r\n"), std::string::npos) << out;
    EXPECT_NE(out.find("FTP 127.0.0.1: logged in as \"nlt\""), std::string::npos) << out;
    // Active transfers come from the data port 50003.
    std::string active;
    ASSERT_EQ(curl({"-P", "127.0.0.1", url("/zvsrvdbg.log")}, &active), 0) << active;
    EXPECT_NE(active.find("INFO  Listeners open\r\n"), std::string::npos) << active;

    // An empty upload empties the log; it goes on from the next line.
    const fs::path empty = root / "empty";
    ASSERT_TRUE(test::write_text(empty, ""));
    ASSERT_EQ(curl({"-T", empty.string(), url("/zvsrvdbg.log")}, &out), 0) << out;
    EXPECT_EQ(fs::file_size(install / "zvsrvdbg.log"), 0u);

    // The installer: a script that leaves a marker with the arguments it got.
    const fs::path marker = root / "marker";
    const fs::path setup = root / "setup.sh";
    ASSERT_TRUE(test::write_text(setup, "#!/bin/sh\necho \"$*\" > " + marker.string() + "\n"));
    ASSERT_EQ(curl({"-Q", "MKD /client", "-T", setup.string(), url("/client/setup.sh")}, &out), 0)
        << out;
    ASSERT_TRUE(fs::exists(install / "client" / "setup.sh"));
    EXPECT_EQ(run_setup("setup.sh"), "Update erfolgreich durchgeführt.");
    ASSERT_TRUE(test::wait_until([&] { return test::read_text(marker) == "/verysilent\n"; }, 10s))
        << test::read_text(marker);

    EXPECT_EQ(run_setup("../record.sh"), "Fehler Update konnte nicht gestartet werden.");

    ASSERT_EQ(curl({url("/zvsrvdbg.log")}, &out), 0) << out;
    EXPECT_EQ(out.find("Listeners open"), std::string::npos) << out;
    EXPECT_NE(out.find("INFO  \"docmd\" Start Update.exe " + (install / "client").string() +
                       "/setup.sh\r\n"),
              std::string::npos)
        << out;
}

TEST_F(FtpStation, HundredWithAPackageRunsAptWithItsExactArguments) {
    const fs::path package = root / "tool_1.0_amd64.deb";
    ASSERT_TRUE(test::write_text(package, "!<arch>\nnot really a package\n"));
    std::string out;
    ASSERT_EQ(curl({"-Q", "MKD /client", "-T", package.string(), url("/client/tool_1.0_amd64.deb")},
                   &out),
              0)
        << out;
    EXPECT_EQ(run_setup("tool_1.0_amd64.deb"), "Update erfolgreich durchgeführt.");
    const fs::path record = root / "apt.out";
    ASSERT_TRUE(test::wait_until(
        [&] { return fs::exists(record) && !test::read_text(record).empty(); }, 10s));
    EXPECT_EQ(test::read_text(record),
              "noninteractive install -y " +
                  fs::canonical(install / "client" / "tool_1.0_amd64.deb").string() + "\n");
}

TEST_F(FtpStation, UploadsNeverLeaveTheInstallFolder) {
    const fs::path outside = root / "outside.txt";
    ASSERT_TRUE(test::write_text(outside, "keep"));
    const fs::path local = root / "payload";
    ASSERT_TRUE(test::write_text(local, "overwritten"));
    std::string out;
    // curl sends the path as it stands with --path-as-is; the server refuses the way out.
    EXPECT_NE(curl({"--path-as-is", "-T", local.string(), url("/../outside.txt")}, &out), 0);
    EXPECT_NE(curl({"--path-as-is", url("/../registry.db")}, &out), 0);
    EXPECT_NE(curl({"-Q", "MKD ../escaped", url("/")}, &out), 0);
    EXPECT_EQ(test::read_text(outside), "keep");
    EXPECT_FALSE(fs::exists(root / "escaped"));
    // The service goes on serving.
    ASSERT_EQ(curl({"-l", url("/")}, &out), 0) << out;
    EXPECT_NE(out.find("zvsrvdbg.log"), std::string::npos) << out;
}

}  // namespace
}  // namespace zv::service::cmdtest
