// zvcmd against the running service: the command-line port, its password check and the
// restart it asks for.
#include "tests/service/e2e/command_e2e_station.h"

namespace zv::service::cmdtest {
namespace {

// zvcmd's output; it always exits with 0.
std::string zvcmd(std::vector<std::string> args) {
    args.insert(args.begin(), ZV_ZVCMD_PATH);
    std::string out;
    EXPECT_EQ(zv::test::run(args, &out, std::chrono::seconds(20)), 0) << out;
    return out;
}

TEST_F(ServiceE2E, CommandLineToolSwitchesOnWithoutRestartUntilTheNextAnswer) {
    ASSERT_TRUE(ask("06", "C:"));
    EXPECT_EQ(zvcmd({"ZVON", "/NOREBOOT", "\\\\127.0.0.1", "PW:kilp", "NOCRYPT"}),
              "Befehl [ZVON] fuer 127.0.0.1 ausgefuehrt\n");
    ASSERT_TRUE(logged("[dozvcmd] ZVon(NOREBOOT)")) << log_text();
    EXPECT_TRUE(zv::test::wait_until(
        [&] { return station_->mode()->first == raw(ctl::ProtectionMode::On); }, 3s));
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(power_calls().empty());

    // The restart it left pending comes with the next answer to the console.
    auto s = ask("99");
    ASSERT_TRUE(s);
    EXPECT_EQ(text(s->message), "PC wird neugestartet... (Rebooting).");
    ASSERT_TRUE(power_calls_reach(1));
    EXPECT_EQ(power_calls(), std::vector<std::string>{"forced_restart"});
}

TEST_F(ServiceE2E, CommandLineToolNeedsThePassword) {
    // A wrong password: the log line and nothing else.
    zvcmd({"REBOOT", "\\\\127.0.0.1", "PW:falsch", "NOCRYPT"});
    ASSERT_TRUE(logged("[dozvcmd] Wrong password")) << log_text();
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(power_calls().empty());

    // No password stored on the station: the default one is accepted (sent to "localhost").
    EXPECT_EQ(zvcmd({"REBOOT", "PW:kilp", "NOCRYPT"}), "Befehl [REBOOT] ausgefuehrt\n");
    ASSERT_TRUE(power_calls_reach(1)) << log_text();
    EXPECT_EQ(power_calls(), std::vector<std::string>{"forced_restart"});

    // Once a password is set, the default one no longer is.
    ASSERT_TRUE(ask("05", "geheim"));
    zvcmd({"SHUTDOWN", "\\\\127.0.0.1", "PW:kilp", "NOCRYPT"});
    zvcmd({"SETUSB", "L:3", "\\\\127.0.0.1", "PW:geheim", "NOCRYPT"});
    ASSERT_TRUE(logged("[dozvcmd] SetUSB")) << log_text();
    EXPECT_EQ(platform::UsbDevice::open(paths_)->level().value_or(99), 3u);
    EXPECT_EQ(power_calls(), std::vector<std::string>{"forced_restart"});
}

}  // namespace
}  // namespace zv::service::cmdtest
