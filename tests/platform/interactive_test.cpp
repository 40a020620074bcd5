// Starts in a user's session, the input lock request.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "platform/devices.h"
#include "platform/interactive.h"
#include "testing/files.h"
#include "testing/process.h"
#include "testing/temp_dir.h"

namespace zv::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(Interactive, LoginNames) {
    struct Case {
        std::string name;
        bool ok;
    } const cases[] = {{"anna", true}, {"lab-01.user_2", true},
                       {"", false},    {"-rf", false},
                       {"a b", false}, {"a\nb", false},
                       {"..", false},  {"a/b", false},
                       {"x=1", false}, {std::string(33, 'a'), false}};
    for (const auto& c : cases) EXPECT_EQ(is_login_name(c.name), c.ok) << c.name;
}

TEST(Interactive, JobCommandKeepsTheProgramWhole) {
    EXPECT_EQ(job_command("/opt/lab tools/run", "  -a  b\tc "),
              (std::vector<std::string>{"/opt/lab tools/run", "-a", "b", "c"}));
    EXPECT_EQ(job_command("/bin/x", ""), (std::vector<std::string>{"/bin/x"}));
    // A parameter with shell syntax is one more word, never a command.
    EXPECT_EQ(job_command("/bin/x", "; rm -rf / $(id)"),
              (std::vector<std::string>{"/bin/x", ";", "rm", "-rf", "/", "$(id)"}));
}

TEST(Interactive, SessionArgvIsLauncherEnvAndCommand) {
    const InteractiveSettings s;
    const auto argv = session_argv(s, "anna", 1001, {"/usr/bin/prog", "-x"});
    ASSERT_TRUE(argv);
    EXPECT_EQ(
        *argv,
        (std::vector<std::string>{
            "runuser", "-u", "anna", "--", "env", "DISPLAY=:0", "XDG_RUNTIME_DIR=/run/user/1001",
            "DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/1001/bus", "/usr/bin/prog", "-x"}));
    EXPECT_FALSE(session_argv(s, "-anna", 1001, {"/usr/bin/prog"}));
    EXPECT_FALSE(session_argv(s, "anna", 1001, {"A=B"}));
    EXPECT_FALSE(session_argv(s, "anna", 1001, {"-i"}));
    EXPECT_FALSE(session_argv(s, "anna", 1001, {}));
}

TEST(Interactive, SettingsFromFileThenEnvironment) {
    zv::test::TempDir dir;
    const StationPaths paths{dir.path(), dir.path() / "run"};
    ASSERT_TRUE(zv::test::write_text(dir.path() / "interactive.conf",
                                     "launcher = systemd-run --uid={uid} --\ndisplay = :1\n"));
    InteractiveSettings s =
        InteractiveSettings::load(paths, [](const char*) { return std::nullopt; });
    EXPECT_EQ(s.launcher, (std::vector<std::string>{"systemd-run", "--uid={uid}", "--"}));
    EXPECT_EQ(s.display, ":1");
    s = InteractiveSettings::load(paths, [](const char* name) -> std::optional<std::string> {
        if (std::string(name) == "ZORVIK_INTERACTIVE_LAUNCHER") return "/opt/rec {user}";
        return std::nullopt;
    });
    EXPECT_EQ(s.launcher, (std::vector<std::string>{"/opt/rec", "{user}"}));
}

class RealStart : public ::testing::Test {
  protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root";
        settings.launcher = {"runuser", "-u", "{user}", "--"};
        if (!zv::test::have("runuser")) settings.launcher.clear();
    }
    zv::test::TempDir dir;
    InteractiveSettings settings;
};

TEST_F(RealStart, StartsDetachedAsTheUser) {
    SessionStart start(settings);
    const fs::path marker = dir.path() / "started";
    ASSERT_TRUE(start.start("root", {"/usr/bin/touch", marker.string()}));
    EXPECT_TRUE(zv::test::wait_until([&] { return fs::exists(marker); }, 5s));
    EXPECT_FALSE(start.start("no-such-user-zv", {"/usr/bin/touch", marker.string()}));
}

TEST_F(RealStart, TimeLimitEndsTheProgram) {
    SessionStart start(settings);
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(start.run_with_limit("root", {"/bin/sleep", "30"}, 300ms));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 8s);
    // A program that ends first returns at once.
    const auto t1 = std::chrono::steady_clock::now();
    ASSERT_TRUE(start.run_with_limit("root", {"/bin/true"}, 20s));
    EXPECT_LT(std::chrono::steady_clock::now() - t1, 5s);
}

TEST(Interactive, ProcessOfAUser) {
    // This test's own process, by its name.
    const std::string self = fs::read_symlink("/proc/self/exe").filename().string().substr(0, 15);
    EXPECT_TRUE(user_runs_process(self, ""));
    if (::geteuid() == 0) {
        EXPECT_TRUE(user_runs_process(self, "root"));
        if (user_id("nobody")) {
            EXPECT_FALSE(user_runs_process(self, "nobody"));
        }
    }
    EXPECT_FALSE(user_runs_process(self, "no-such-user-zv"));
    EXPECT_FALSE(user_runs_process("zv-nothing-runs", ""));
}

TEST(Interactive, InputLockRequestLocksTheInputDeviceWhereThereIsOne) {
    zv::test::TempDir dir;
    const StationPaths paths{dir.path(), dir.path() / "run"};
    // No device: the request fails and makes none.
    EXPECT_FALSE(send_input_lock(paths));
    EXPECT_FALSE(fs::exists(paths.devices_dir()));
    ASSERT_TRUE(UsbDevice::install(paths));
    ASSERT_TRUE(send_input_lock(paths));
    ASSERT_TRUE(send_input_lock(paths));
    EXPECT_EQ(InputLockDevice::open(paths)->locked(), std::optional<bool>(true));
}

}  // namespace
}  // namespace zv::platform
