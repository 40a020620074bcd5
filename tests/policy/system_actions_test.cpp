#include "policy/system_actions.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "testing/files.h"
#include "testing/process.h"
#include "testing/temp_dir.h"

using namespace zv::platform;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Argvs = std::vector<std::vector<std::string>>;

TEST(SystemActionsConfig, DefaultsThenFileThenEnvironment) {
    zv::test::TempDir dir;
    StationPaths paths{dir.path(), dir.path() / "run"};
    const std::vector<std::string> units{"apt-daily.timer", "apt-daily-upgrade.timer",
                                         "unattended-upgrades.service"};
    auto with_units = [&](std::vector<std::string> v) {
        v.insert(v.end(), units.begin(), units.end());
        return v;
    };
    auto none = [](const char*) { return std::optional<std::string>(); };

    auto d = SystemActions::load(paths, none);
    EXPECT_EQ(d.disable_updates,
              (Argvs{with_units({"systemctl", "stop"}), with_units({"systemctl", "disable"})}));
    EXPECT_EQ(d.enable_updates,
              (Argvs{with_units({"systemctl", "enable"}), with_units({"systemctl", "start"})}));
    EXPECT_TRUE(d.boot_status_policy.empty());
    EXPECT_EQ(d.start_companion, (Argvs{{"systemctl", "start", "zvadd.service"}}));
    EXPECT_EQ(&d.for_action(SystemAction::StartCompanionService), &d.start_companion);
    EXPECT_EQ(&d.for_action(SystemAction::DisableUpdateService), &d.disable_updates);

    ASSERT_TRUE(
        zv::test::write_text(dir.path() / "actions.conf",
                             "# lab station\n"
                             "start_companion = systemctl start lab-companion.service # ours\n"
                             "disable_updates = /bin/a 1 ; ; /bin/b  2\n"
                             "enable_updates =\n"
                             "no_such_key = /bin/x\n"
                             "boot_status_policy\n"));
    std::map<std::string, std::string> env{{"ZORVIK_ACTION_BOOT_STATUS_POLICY", "/bin/true"},
                                           {"ZORVIK_ACTION_START_COMPANION", ""}};
    auto c = SystemActions::load(paths, [&](const char* n) -> std::optional<std::string> {
        auto it = env.find(n);
        if (it == env.end()) return std::nullopt;
        return it->second;
    });
    EXPECT_EQ(c.disable_updates, (Argvs{{"/bin/a", "1"}, {"/bin/b", "2"}}));
    EXPECT_TRUE(c.enable_updates.empty());
    EXPECT_EQ(c.boot_status_policy, (Argvs{{"/bin/true"}}));
    EXPECT_TRUE(c.start_companion.empty());  // the environment said: nothing
}

TEST(SystemActionsRun, CommandsRunInOrderAndNothingIsSaid) {
    zv::test::TempDir dir;
    const fs::path log = dir.path() / "log";
    SystemActions a;
    a.disable_updates = {{"/bin/sh", "-c", "sleep 0.2; echo stop >> \"$0\"", log.string()},
                         {"/bin/sh", "-c", "echo disable >> \"$0\"", log.string()},
                         {"zv-no-such-program-here"},
                         {"/bin/sh", "-c", "echo done >> \"$0\"", log.string()}};
    std::string text = run_system_action(a, SystemAction::DisableUpdateService);
    EXPECT_EQ(text.find("/bin/sh -c sleep"), 0u) << text;
    EXPECT_NE(text.find("; zv-no-such-program-here; "), std::string::npos) << text;
    ASSERT_TRUE(
        zv::test::wait_until([&] { return zv::test::read_text(log).ends_with("done\n"); }, 10s));
    EXPECT_EQ(zv::test::read_text(log), "stop\ndisable\ndone\n");
    EXPECT_EQ(run_system_action(a, SystemAction::BootStatusPolicy), "nothing to do");
}
