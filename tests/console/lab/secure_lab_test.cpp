// A secure lab (scripts/lab up 3 --secure): the console's commands, files and answers go
// sealed, zvcmd restarts a station with its own key, and every record a station in secure
// mode must not act on is dropped with a line in its log and no effect; back in mixed mode
// a legacy poll is answered and a legacy "98" refused.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>
#include <thread>

#include "base/hex.h"
#include "base/text.h"
#include "cmdtool/cmdmain.h"
#include "console/core/console.h"
#include "console/presenters/database_presenter.h"
#include "console/presenters/remote_files.h"
#include "control/ufunc.h"
#include "secure/sealed_record.h"
#include "stores/key_store.h"
#include "stores/registry.h"
#include "testing/files.h"
#include "testing/process.h"
#include "testing/scripted_dialogs.h"
#include "testing/temp_dir.h"
#include "testing/tools.h"
#include "tests/service/command_console.h"

namespace zv::console::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class SecureLab {
  public:
    SecureLab(std::string name, fs::path dir) : name_(std::move(name)), dir_(std::move(dir)) {}
    ~SecureLab() { run({"down"}, nullptr); }
    int run(const std::vector<std::string>& args, std::string* out) const {
        std::vector<std::string> cmd = {"bash", std::string(ZV_SOURCE_DIR) + "/scripts/lab"};
        cmd.insert(cmd.end(), args.begin(), args.end());
        std::vector<std::string> env = {"ZVLAB_NAME=" + name_, "ZVLAB_DIR=" + dir_.string(),
                                        "ZVLAB_BUILD=" + std::string(ZV_BINARY_DIR)};
        if (std::string(ZV_ASAN_RUNTIME).size()) env.push_back("ZVLAB_PRELOAD=" ZV_ASAN_RUNTIME);
        std::string scratch;
        return zv::test::run(cmd, out ? out : &scratch, 120s, true, env);
    }
    const std::string& name() const { return name_; }
    std::string station(int i) const { return name_ + "-s" + std::to_string(i); }
    std::string address(int i) const { return "10.213.0." + std::to_string(10 + i); }
    fs::path root(int i) const { return dir_ / ("s" + std::to_string(i)) / "root"; }
    fs::path install(int i) const { return root(i) / "install"; }
    fs::path console_db() const { return dir_ / "console" / "stations.db"; }
    std::string service_log(int i) const {
        return zv::test::read_text(dir_ / ("s" + std::to_string(i)) / "service.log");
    }
    std::string service_pid(int i) const {
        return zv::test::read_text(dir_ / ("s" + std::to_string(i)) / "service.pid");
    }

  private:
    std::string name_;
    fs::path dir_;
};

bool enter_namespace(const std::string& ns) {
    const int fd = ::open(("/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::setns(fd, CLONE_NEWNET) == 0;
    ::close(fd);
    return ok;
}

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

class KeepJobs : public RemoteJobEditor {
  public:
    bool edit(std::vector<std::uint8_t>&) override { return true; }
};

class LabWindows : public RemoteWindows {
  public:
    std::function<void(UpdatePresenter&)> on_update;
    std::vector<std::string> log_texts;
    void show_update(UpdatePresenter& p) override {
        if (on_update) on_update(p);
    }
    void show_log(LogPresenter& p, const ListSelection&) override { log_texts.push_back(p.text()); }
};

TEST(SecureLab, SealedCommandsFilesAndZvcmdTakeEffectAndEveryForgeryIsDropped) {
    ZV_REQUIRE_TOOLS("root", "ip", "nbdkit", "mkntfs", "nsenter");
    zv::test::TempDir tmp;
    SecureLab lab("zvsl" + std::to_string(::getpid() % 100000), tmp.path() / "lab");
    std::string out;
    ASSERT_EQ(lab.run({"up", "3", "--secure"}, &out), 0) << out;
    ASSERT_EQ(lab.run({"status"}, &out), 0);
    EXPECT_EQ(count_of(out, ", mode secure\n"), 3u) << out;
    // Installed stations know their folder and version; the restart below reads both.
    for (int i = 1; i <= 3; ++i) {
        fs::create_directories(lab.install(i) / "client");
        platform::Registry reg(lab.root(i) / "registry.db");
        ASSERT_TRUE(reg.write_string(platform::Hive::LocalMachine, kProductKey, "Path",
                                     lab.install(i).string()));
        ASSERT_TRUE(reg.write_string(platform::Hive::LocalMachine, kProductKey, "Version",
                                     "5.0.1 Build-412"));
        // What "98" starts: it leaves a mark beside itself.
        ASSERT_TRUE(zv::test::write_text(lab.install(i) / "mark.sh",
                                         "#!/bin/sh\necho \"$0\" >> \"$0.marker\"\n"));
        fs::permissions(lab.install(i) / "mark.sh", fs::perms::owner_all);
    }
    const auto marked = [&](int i) { return fs::exists(lab.install(i) / "mark.sh.marker"); };
    ASSERT_TRUE(enter_namespace(lab.name() + "-con"));

    // The lab's own console: its database, keys and enrolled stations.
    zv::testing::ScriptedDialogs dialogs;
    zv::testing::ScriptedFileDialogs files;
    zv::testing::ManualClock clock;
    ConsoleSettings settings;
    settings.database = lab.console_db();
    settings.reply_address = "10.213.0.2";
    auto owner = std::make_unique<Console>(settings, clock);
    Console& console = *owner;
    DatabasePresenter database(console, dialogs);
    ASSERT_TRUE(database.open());
    ASSERT_TRUE(console.open_keys(false));
    ASSERT_TRUE(console.keys()->holds_site());
    std::string why;
    ASSERT_TRUE(console.show(&why)) << why;
    console.signed_in("kilp");
    const auto poll_until = [&](auto done, std::chrono::seconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            clock.advance(5000ms);
            if (zv::test::wait_until(done, 500ms)) return true;
        }
        return false;
    };
    std::vector<std::string> names;
    for (int i = 1; i <= 3; ++i) names.push_back(lab.station(i));
    const auto all = [&](auto pred) {
        return [&, pred] {
            for (const auto& n : names) {
                const auto e = console.station(n);
                if (!e || !pred(*e)) return false;
            }
            return true;
        };
    };
    // Sealed polls, sealed answers: each row reports, in secure mode with its key.
    ASSERT_TRUE(poll_until(all([](const StationEntry& e) {
                               return e.key && e.mode == secure::Mode::secure &&
                                      e.record.authenticated && e.record.protection_state == 1;
                           }),
                           20s));
    const auto sealed_before = console.sealed_sent();

    // "00": every station restarts (a new service) and reads its folder.
    std::vector<std::string> pids;
    for (int i = 1; i <= 3; ++i) pids.push_back(lab.service_pid(i));
    ASSERT_TRUE(console.send_command("00", "", Target::Selection, names));
    ASSERT_TRUE(zv::test::wait_until(
        [&] {
            for (int i = 1; i <= 3; ++i)
                if (lab.service_pid(i) == pids[static_cast<std::size_t>(i - 1)] ||
                    lab.service_pid(i).empty())
                    return false;
            return true;
        },
        40s));
    ASSERT_TRUE(poll_until(all([](const StationEntry& e) {
                               return e.record.protection_state == 1 &&
                                      passes_commit_gate(e.record.product_version);
                           }),
                           40s));

    // "98": the program starts.
    ASSERT_TRUE(console.send_command("98", (lab.install(1) / "mark.sh").string(), Target::Selection,
                                     {names[0]}));
    ASSERT_TRUE(zv::test::wait_until([&] { return marked(1); }, 10s));
    fs::remove(lab.install(1) / "mark.sh.marker");

    // "09": committed, protection off everywhere.
    const std::string committed = utf8_to_ansi("Änderungen wurden übernommen.");
    ASSERT_TRUE(console.send_command("09", "", Target::Selection, names));
    ASSERT_TRUE(poll_until(all([&](const StationEntry& e) {
                               return e.record.message == committed ||
                                      e.record.protection_state == 0;
                           }),
                           40s));

    // Files over the sealed channel: a job list pushed ("96"), an installer ("100"), a log.
    ConsoleStations stations(console);
    const auto channel = console_file_client(console);
    KeepJobs editor;
    LabWindows windows;
    RemoteFiles flows({stations, *channel, dialogs, files, clock, editor, windows, "lab-konsole",
                       tmp.path() / "nothing",
                       [](std::chrono::milliseconds ms) { std::this_thread::sleep_for(ms); }});
    ASSERT_TRUE(
        poll_until(all([](const StationEntry& e) { return e.record.protection_state == 0; }), 40s));
    flows.open_scheduler({names[0], {names[0]}, names});
    ASSERT_TRUE(dialogs.shown.empty()) << dialogs.texts()[0];
    const std::string loaded = utf8_to_ansi("Neue Zeitplanerjobs geladen.");
    EXPECT_TRUE(zv::test::wait_until(
        [&] { return console.station(names[0])->record.message == loaded; }, 15s));
    EXPECT_TRUE(fs::exists(lab.install(1) / "tmp" / "zvcons.jobs.zvseal"));

    const fs::path script = tmp.path() / "zvlab-setup.sh";
    ASSERT_TRUE(zv::test::write_text(
        script, "#!/bin/sh\necho \"$1\" > \"$(dirname \"$0\")/installed.marker\"\n"));
    files.answer(script.string());
    windows.on_update = [&](UpdatePresenter& p) {
        p.pick_file();
        for (std::size_t r = 0; r < p.targets().size(); ++r)
            p.set_checked(r, p.targets()[r].name == names[1]);
        p.start();
    };
    flows.remote_update({"", {}, names});
    EXPECT_TRUE(zv::test::wait_until(
        [&] {
            return zv::test::read_text(lab.install(2) / "client" / "installed.marker") ==
                   "/verysilent\n";
        },
        15s));

    fs::create_directories(lab.install(3));
    ASSERT_TRUE(zv::test::write_text(lab.install(3) / "zvsrvdbg.log", "Laborzeile\n"));
    flows.fetch_log({names[2], {names[2]}, names});
    ASSERT_EQ(windows.log_texts.size(), 1u);
    EXPECT_NE(windows.log_texts[0].find("Laborzeile"), std::string::npos);

    // "02": C: selected and protected again; the station restarts into protection.
    ASSERT_TRUE(console.send_command("06", "C:", Target::Selection, {names[0]}));
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(console.send_command("02", "", Target::Selection, {names[0]}));
    ASSERT_TRUE(
        poll_until([&] { return console.station(names[0])->record.protection_state == 1; }, 40s));
    EXPECT_GT(console.sealed_sent(), sealed_before);

    // zvcmd with its own key and the site's grant for it restarts the third station.
    std::size_t running = 0;
    const fs::path zvcmd_key = tmp.path() / "zvcmd" / "zvcmd.key";
    fs::create_directories(zvcmd_key.parent_path());
    const auto own = stores::load_or_make_key(zvcmd_key, "zorvik");
    ASSERT_TRUE(own) << own.error();
    const auto now_s = std::chrono::duration_cast<std::chrono::seconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
    const auto zvcmd_grant = console.keys()->issue(own->public_key(), "zvcmd", 1, {"0"}, now_s);
    ASSERT_TRUE(zvcmd_grant);
    const fs::path grant_file = tmp.path() / "zvcmd" / "zvcmd.grant";
    ASSERT_TRUE(zv::test::write_text(grant_file, hex_bytes_text(*zvcmd_grant)));
    {
        std::vector<std::string> args = {
            "--key",         zvcmd_key.string(),
            "--grant",       grant_file.string(),
            "--station-key", secure::public_key_text(*console.station(names[2])->key),
            "REBOOT",        "\\\\" + lab.address(3),
            "PW:x",          "NOCRYPT"};
        auto options = cmdtool::take_key_args(args);
        ASSERT_TRUE(options);
        auto keys = cmdtool::load_sealing_keys(*options);
        ASSERT_TRUE(keys) << keys.error();
        cmdtool::Tzvcmd tool(
            {}, std::make_unique<cmdtool::UdpSender>(cmdtool::system_resolve, kCommandLinePort),
            std::move(*keys));
        const std::string pid = lab.service_pid(3);
        running = count_of(lab.service_log(3), "Service running");
        std::ostringstream said;
        tool.run(args, said);
        EXPECT_EQ(said.str(), "Befehl [REBOOT] fuer " + lab.address(3) + " ausgefuehrt\n");
        ASSERT_TRUE(zv::test::wait_until(
            [&] { return !lab.service_pid(3).empty() && lab.service_pid(3) != pid; }, 30s));
    }

    // The forgeries, each a "98" of the marking script to the third station, once it runs.
    ASSERT_TRUE(zv::test::wait_until(
        [&] { return count_of(lab.service_log(3), "Service running") > running; }, 30s));
    const std::string mark3 = utf8_to_ansi((lab.install(3) / "mark.sh").string());
    const secure::PublicKey s3 = *console.station(names[2])->key;
    const secure::PublicKey s1 = *console.station(names[0])->key;
    const auto& console_key = console.keys()->console();
    std::uint64_t counter = 0;  // on the clock, as the console's own
    const auto seal98 = [&](const secure::KeyPair& from, const std::vector<std::uint8_t>& grant,
                            const secure::PublicKey& to) {
        counter = secure::next_counter(
            counter,
            static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                           std::chrono::system_clock::now().time_since_epoch())
                                           .count()));
        const auto plain = service::cmdtest::console_record("98", mark3, 5, "10.213.0.2").encode();
        return secure::seal_record(from, *secure::shared_key(from, to),
                                   {.kind = secure::RecordKind::command,
                                    .target = to,
                                    .counter = counter,
                                    .grant = grant,
                                    .payload = plain});
    };
    const auto send = [&](std::span<const std::uint8_t> wire) {
        return service::cmdtest::send_datagram(lab.address(3), kCommandPort, wire);
    };
    // A recorded sealed datagram: taken once.
    const auto recorded = seal98(console_key, console.keys()->grant(), s3);
    ASSERT_TRUE(send(recorded));
    ASSERT_TRUE(zv::test::wait_until([&] { return marked(3); }, 10s)) << lab.service_log(3);
    fs::remove(lab.install(3) / "mark.sh.marker");

    const secure::KeyPair stranger_site = secure::KeyPair::generate();
    const secure::KeyPair other_console = secure::KeyPair::generate();
    const auto unsigned_grant =
        secure::issue_grant(stranger_site, {.console = console_key.public_key(),
                                            .name = "fremd",
                                            .serial = 900001,
                                            .not_after = now_s + 3600,
                                            .allowed = {}});
    const auto expired_grant =
        secure::issue_grant(*console.keys()->site(), {.console = console_key.public_key(),
                                                      .name = "alt",
                                                      .serial = 900002,
                                                      .not_after = now_s - 60,
                                                      .allowed = {}});
    const auto revoked = console.keys()->issue(other_console.public_key(), "weg", 1, {}, now_s);
    ASSERT_TRUE(revoked);
    ASSERT_TRUE(console.keys()->revoke(secure::parse_grant(*revoked)->serial));
    ASSERT_EQ(console.push_trust(), 3u);
    auto flipped = seal98(console_key, console.keys()->grant(), s3);
    flipped[flipped.size() / 2] ^= 0x01;

    struct Case {
        const char* what;
        std::vector<std::uint8_t> wire;
        const char* logged;
        bool restart_first = false;
    };
    const auto legacy =
        service::cmdtest::wire(service::cmdtest::console_record("98", mark3, 5, "10.213.0.2"));
    const std::vector<Case> cases = {
        {"legacy record", {legacy.begin(), legacy.end()}, "legacy command \"98\" in secure mode"},
        {"replay", recorded, "replayed or stale sealed record"},
        {"replay after a restart", recorded, "replayed or stale sealed record", true},
        {"grant of a site not trusted", seal98(console_key, unsigned_grant, s3),
         "console grant of an unknown site"},
        {"expired grant", seal98(console_key, expired_grant, s3), "expired console grant"},
        {"revoked grant", seal98(other_console, *revoked, s3), "revoked console grant"},
        {"for another station", seal98(console_key, console.keys()->grant(), s1),
         "sealed record for another target"},
        {"one byte flipped", flipped, "dropped, "},
    };
    for (const Case& c : cases) {
        if (c.restart_first) {
            running = count_of(lab.service_log(3), "Service running");
            ASSERT_EQ(lab.run({"power", "s3", "restart"}, &out), 0) << out;
            ASSERT_TRUE(zv::test::wait_until(
                [&] { return count_of(lab.service_log(3), "Service running") > running; }, 30s));
        } else {
            std::this_thread::sleep_for(10500ms);  // past the drop lines' rate limit
        }
        const std::size_t before = count_of(lab.service_log(3), c.logged);
        ASSERT_TRUE(send(c.wire)) << c.what;
        EXPECT_TRUE(zv::test::wait_until(
            [&] { return count_of(lab.service_log(3), c.logged) == before + 1; }, 5s))
            << c.what << "\n"
            << lab.service_log(3);
        std::this_thread::sleep_for(300ms);
        EXPECT_FALSE(marked(3)) << c.what;
    }

    // Mixed mode: the legacy poll is answered, a legacy "98" refused.
    ASSERT_TRUE(console.move_to_mode({names[2]}, secure::Mode::mixed));
    ASSERT_TRUE(zv::test::wait_until(
        [&] { return zv::test::read_text(lab.root(3) / "secure" / "mode") == "mixed\n"; }, 10s));
    // The console gone, the test listens on its status port for the legacy answer.
    console.close();
    owner.reset();
    service::cmdtest::FakeConsole listener;
    // Free at once: nothing the console started (the lab's restart) took the port along.
    ASSERT_TRUE(listener.listen(kConsolePort, "10.213.0.2")) << std::strerror(errno);
    ASSERT_TRUE(send(service::cmdtest::wire(
        service::cmdtest::console_record("sendconf", "nix", 77, "10.213.0.2"))));
    const auto answer = listener.answer(5000);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->session_id, 77u);
    const std::size_t refused = count_of(lab.service_log(3), "legacy command \"98\" in mixed mode");
    ASSERT_TRUE(send(legacy));
    EXPECT_TRUE(zv::test::wait_until(
        [&] {
            return count_of(lab.service_log(3), "legacy command \"98\" in mixed mode") ==
                   refused + 1;
        },
        5s));
    EXPECT_TRUE(listener.silent(500));
    EXPECT_FALSE(marked(3));
}

}  // namespace
}  // namespace zv::console::test
