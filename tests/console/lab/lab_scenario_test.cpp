// The lab end to end: three stations built by scripts/lab, the console core in the lab's
// console namespace with the real ports and the real broadcast address. Discovery, a new
// group, authentication, files committed with "09" that survive a restart, "01" and a
// Wake-on-LAN that brings the station back.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <memory>

#include "base/text.h"
#include "console/core/console.h"
#include "console/presenters/command_presenter.h"
#include "console/presenters/database_presenter.h"
#include "console/presenters/group_presenter.h"
#include "testing/files.h"
#include "testing/process.h"
#include "testing/scripted_dialogs.h"
#include "testing/temp_dir.h"
#include "testing/tools.h"

namespace zv::console::test {
namespace {

using namespace std::chrono_literals;

// The lab, torn down whatever happens to the test.
class Lab {
  public:
    Lab(std::string name, std::filesystem::path dir)
        : name_(std::move(name)), dir_(std::move(dir)) {}
    ~Lab() { run({"down"}, nullptr); }
    int run(const std::vector<std::string>& args, std::string* out,
            std::chrono::seconds timeout = 120s) const {
        std::vector<std::string> cmd = {"bash", std::string(ZV_SOURCE_DIR) + "/scripts/lab"};
        cmd.insert(cmd.end(), args.begin(), args.end());
        std::vector<std::string> env = {"ZVLAB_NAME=" + name_, "ZVLAB_DIR=" + dir_.string(),
                                        "ZVLAB_BUILD=" + std::string(ZV_BINARY_DIR)};
        if (std::string(ZV_ASAN_RUNTIME).size()) env.push_back("ZVLAB_PRELOAD=" ZV_ASAN_RUNTIME);
        std::string scratch;
        return zv::test::run(cmd, out ? out : &scratch, timeout, true, env);
    }
    std::string station(int i) const { return name_ + "-s" + std::to_string(i); }
    const std::string& name() const { return name_; }

  private:
    std::string name_;
    std::filesystem::path dir_;
};

bool enter_namespace(const std::string& ns) {
    const int fd = ::open(("/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::setns(fd, CLONE_NEWNET) == 0;
    ::close(fd);
    return ok;
}

TEST(Lab, ThreeStationsFromDiscoveryToWakeOnLan) {
    ZV_REQUIRE_TOOLS("root", "ip", "nbdkit", "mkntfs", "nbdfuse", "ntfs-3g", "nsenter");
    zv::test::TempDir tmp;
    Lab lab("zvlt" + std::to_string(::getpid() % 100000), tmp.path() / "lab");
    std::string out;
    const auto lab_log = [&](const char* file) {
        return std::string(file) + ":\n" + zv::test::read_text(tmp.path() / "lab" / "s2" / file);
    };
    ASSERT_EQ(lab.run({"up", "3"}, &out), 0) << out;
    // From here on the test is the administrator's PC on the lab's network.
    ASSERT_TRUE(enter_namespace(lab.name() + "-con"));

    testing::ScriptedDialogs dialogs;
    testing::ManualClock clock;
    ConsoleSettings settings;
    settings.database = tmp.path() / "console" / "stations.db";
    settings.reply_address = "10.213.0.2";
    Console console(settings, clock);
    DatabasePresenter database(console, dialogs);
    GroupPresenter groups(console, dialogs);
    dialogs.answer(gui::Answer::yes);
    ASSERT_TRUE(database.open());
    std::string why;
    ASSERT_TRUE(console.show(&why)) << why;

    const auto names = [&] {
        std::vector<std::string> n;
        for (int i = 1; i <= 3; ++i) n.push_back(lab.station(i));
        return n;
    }();
    // Polls (the timer's five seconds, sped up) until `done` holds.
    const auto poll_until = [&](auto done, std::chrono::seconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            clock.advance(5000ms);
            if (zv::test::wait_until(done, 700ms)) return true;
        }
        return false;
    };

    // Discovery by the broadcast: all three in unsortiert, with their MACs.
    ASSERT_TRUE(
        poll_until([&] { return console.stations_of_group("unsortiert").size() == 3; }, 20s));
    for (int i = 1; i <= 3; ++i) {
        const auto e = console.station(names[i - 1]);
        ASSERT_TRUE(e);
        EXPECT_EQ(e->record.station_address, "10.213.0." + std::to_string(10 + i));
        EXPECT_EQ(e->record.protection_state, 1) << "stations start protected";
        EXPECT_EQ(e->record.authenticated, 0);
    }

    ASSERT_TRUE(groups.add("Raum 1"));
    ASSERT_TRUE(console.move_stations({names[0]}, "Raum 1"));
    EXPECT_EQ(console.stations_of_group("Raum 1"), std::vector<std::string>{names[0]});

    console.signed_in("kilp");
    for (const auto& n : names) EXPECT_EQ(console.station(n)->record.authenticated, 1) << n;

    for (int i = 1; i <= 3; ++i)
        ASSERT_EQ(lab.run({"files", "s" + std::to_string(i), "put", "schule.txt",
                           "Station " + std::to_string(i)},
                          &out),
                  0)
            << out;

    const std::string committed = utf8_to_ansi("Änderungen wurden übernommen.");
    ASSERT_TRUE(console.send_command("09", "", Target::Selection, names));
    ASSERT_TRUE(zv::test::wait_until(
        [&] {
            for (const auto& n : names)
                if (console.station(n)->record.message != committed) return false;
            return true;
        },
        30s))
        << "not every station committed";

    ASSERT_EQ(lab.run({"restart"}, &out), 0) << out;
    for (int i = 1; i <= 3; ++i) {
        ASSERT_EQ(lab.run({"files", "s" + std::to_string(i), "get", "schule.txt"}, &out), 0) << out;
        EXPECT_EQ(out, "Station " + std::to_string(i));
    }

    // "01": the answer says the station goes down, then it is off and its card listens.
    ASSERT_TRUE(poll_until([&] { return console.station(names[1])->record.message.empty(); }, 20s))
        << "the restarted station reports again";
    ASSERT_TRUE(console.send_command("01", "", Target::Selection, {names[1]}));
    ASSERT_TRUE(zv::test::wait_until(
        [&] { return console.station(names[1])->record.protection_state == 99; }, 10s));
    EXPECT_EQ(console.station(names[1])->record.message,
              utf8_to_ansi("PC fährt herunter... (Shutdown)."));
    ASSERT_TRUE(zv::test::wait_until(
        [&] {
            lab.run({"status"}, &out);
            return out.find("s2: volume stopped, service stopped, waiting for a wake-up") !=
                   std::string::npos;
        },
        20s))
        << out;
    EXPECT_FALSE(console.station(names[1])->record.mac_address.empty()) << "ARP knows the station";

    dialogs.answer(gui::Answer::yes);
    EXPECT_EQ(CommandPresenter(console, dialogs).wake({names[1]}), 1u);
    ASSERT_TRUE(
        poll_until([&] { return console.station(names[1])->record.protection_state != 99; }, 30s))
        << "the woken station reports again\n"
        << lab_log("board.log") << lab_log("power.log") << lab_log("service.log");
    lab.run({"status"}, &out);
    EXPECT_NE(out.find("s2: volume running, service running"), std::string::npos) << out;
    console.close();
}

}  // namespace
}  // namespace zv::console::test
