#include "platform/power.h"

#include <gtest/gtest.h>

#include <fstream>

#include "testing/temp_dir.h"

using namespace zv;
using namespace zv::platform;

TEST(Power, ExitFlagsMapToActions) {
    struct Case {
        std::uint32_t flags;
        std::optional<PowerAction> action;
    };
    const Case cases[] = {
        {6, PowerAction::ForcedRestart},
        {2, PowerAction::Restart},
        {1, PowerAction::PowerOff},
        {8, PowerAction::PowerOff},
        {5, PowerAction::ForcedPowerOff},
        {0x12, PowerAction::ForcedRestart},
        {0, std::nullopt},
        {4, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(power_action_from_exit_flags(c.flags), c.action) << c.flags;
}

TEST(Power, CommandsComeFromDefaultsFileAndEnvironment) {
    zv::test::TempDir dir;
    StationPaths paths{dir.path(), dir.path() / "run"};
    auto none = [](const char*) -> std::optional<std::string> { return std::nullopt; };
    PowerCommands d = PowerCommands::load(paths, none);
    EXPECT_EQ(d.restart, (std::vector<std::string>{"systemctl", "reboot"}));
    EXPECT_EQ(d.for_action(PowerAction::ForcedPowerOff),
              (std::vector<std::string>{"systemctl", "poweroff"}));

    std::ofstream(paths.root / "power.conf") << "# lab station\n"
                                                "restart = lab-restart  station1 # inline\n"
                                                "poweroff=\n"
                                                "unknown = x\n"
                                                "forced_restart = lab-restart --now\n";
    auto env = [](const char* n) -> std::optional<std::string> {
        if (std::string_view(n) == "ZORVIK_POWER_CMD_FORCED_POWEROFF") return "lab-off 1";
        return std::nullopt;
    };
    PowerCommands c = PowerCommands::load(paths, env);
    EXPECT_EQ(c.restart, (std::vector<std::string>{"lab-restart", "station1"}));
    EXPECT_EQ(c.power_off, (std::vector<std::string>{"systemctl", "poweroff"}));  // empty ignored
    EXPECT_EQ(c.forced_restart, (std::vector<std::string>{"lab-restart", "--now"}));
    EXPECT_EQ(c.forced_power_off, (std::vector<std::string>{"lab-off", "1"}));
}

TEST(Power, CommandRunsWithoutAShell) {
    zv::test::TempDir dir;
    // Shell syntax in an argument stays a plain file name.
    std::string odd = (dir.path() / "a;touch").string();
    PowerCommands c;
    c.restart = {"touch", odd};
    c.power_off = {"false"};
    c.forced_restart = {"/no/such/program"};
    c.forced_power_off = {};
    CommandPower p(c);
    EXPECT_TRUE(p.request(PowerAction::Restart));
    EXPECT_TRUE(std::filesystem::exists(odd));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
    EXPECT_FALSE(p.request(PowerAction::PowerOff));
    EXPECT_FALSE(p.request(PowerAction::ForcedRestart));
    EXPECT_FALSE(p.request(PowerAction::ForcedPowerOff));
}
