// The console's file flows in the lab: three real stations switched off with "03", then a
// job list fetched from one, given a job and pushed to all three (each imports it and says
// so); an installer script pushed to two of them, which both run; one service log fetched
// and emptied. The real FTP client, the stations' own endpoints, the real ports.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <thread>

#include "base/text.h"
#include "console/core/console.h"
#include "console/presenters/database_presenter.h"
#include "console/presenters/remote_files.h"
#include "control/ufunc.h"
#include "stores/registry.h"
#include "testing/files.h"
#include "testing/process.h"
#include "testing/scripted_dialogs.h"
#include "testing/temp_dir.h"
#include "testing/tools.h"

namespace zv::console::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class Lab {
  public:
    Lab(std::string name, fs::path dir) : name_(std::move(name)), dir_(std::move(dir)) {}
    ~Lab() { run({"down"}, nullptr); }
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
    fs::path root(int i) const { return dir_ / ("s" + std::to_string(i)) / "root"; }
    fs::path install(int i) const { return root(i) / "install"; }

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

class AddOneJob : public RemoteJobEditor {
  public:
    std::string account;
    std::vector<std::uint8_t> seen;
    bool transfer = true;
    bool edit(std::vector<std::uint8_t>& buffer) override {
        seen = buffer;
        if (!transfer) return false;
        auto jobs = decode_stored_job_list(buffer);
        if (!jobs) return false;
        TSched job;
        job.id = static_cast<std::int32_t>(jobs->size()) + 1;
        job.name = "Laborjob";
        job.run = "/usr/bin/true";
        job.usrname = account;
        job.activ = false;  // kept, never run
        jobs->push_back(job);
        buffer = encode_stored_job_list(*jobs);
        return true;
    }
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

TEST(LabRemoteFiles, JobListsInstallerAndLogThroughTheStationsEndpoints) {
    ZV_REQUIRE_TOOLS("root", "ip", "nbdkit", "mkntfs", "nbdfuse", "ntfs-3g", "nsenter");
    zv::test::TempDir tmp;
    Lab lab("zvrf" + std::to_string(::getpid() % 100000), tmp.path() / "lab");
    std::string out;
    ASSERT_EQ(lab.run({"up", "3"}, &out), 0) << out;
    // An installed station knows its folder and version; the service reads both at start.
    for (int i = 1; i <= 3; ++i) {
        fs::create_directories(lab.install(i));
        platform::Registry reg(lab.root(i) / "registry.db");
        ASSERT_TRUE(reg.write_string(platform::Hive::LocalMachine, kProductKey, "Path",
                                     lab.install(i).string()));
        ASSERT_TRUE(reg.write_string(platform::Hive::LocalMachine, kProductKey, "Version",
                                     "5.0.1 Build-412"));
    }
    ASSERT_TRUE(enter_namespace(lab.name() + "-con"));

    zv::testing::ScriptedDialogs dialogs;
    zv::testing::ScriptedFileDialogs files;
    zv::testing::ManualClock clock;
    ConsoleSettings settings;
    settings.database = tmp.path() / "console" / "stations.db";
    settings.reply_address = "10.213.0.2";
    Console console(settings, clock);
    DatabasePresenter database(console, dialogs);
    dialogs.answer(gui::Answer::yes);
    ASSERT_TRUE(database.open());
    std::string why;
    ASSERT_TRUE(console.show(&why)) << why;
    dialogs.shown.clear();
    const auto poll_until = [&](auto done, std::chrono::seconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            clock.advance(5000ms);
            if (zv::test::wait_until(done, 500ms)) return true;
        }
        return false;
    };
    ASSERT_TRUE(
        poll_until([&] { return console.stations_of_group("unsortiert").size() == 3; }, 20s));
    const std::vector<std::string> names = console.stations_of_group("unsortiert");
    console.signed_in("kilp");

    // Protection off: "03" restarts each station, which then reads its folder and version.
    ASSERT_TRUE(console.send_command("03", "", Target::Selection, names));
    ASSERT_TRUE(poll_until(
        [&] {
            for (const auto& n : names) {
                const auto e = console.station(n);
                if (e->record.protection_state != 0 || !e->record.authenticated ||
                    !passes_commit_gate(e->record.product_version))
                    return false;
            }
            return true;
        },
        40s))
        << "every station reports protection off after its restart";

    ConsoleStations stations(console);
    auto ftp = platform::make_curl_ftp_client(station_ftp_settings());
    AddOneJob editor;
    LabWindows windows;
    RemoteFiles flows({stations, *ftp, dialogs, files, clock, editor, windows, "lab-konsole",
                       tmp.path() / "nothing",
                       [](std::chrono::milliseconds ms) { std::this_thread::sleep_for(ms); }});
    const auto row = [&](int i) { return names[static_cast<std::size_t>(i - 1)]; };
    const auto index_of = [&](const std::string& n) {
        for (int i = 1; i <= 3; ++i)
            if (console.station(n)->record.station_address == "10.213.0." + std::to_string(10 + i))
                return i;
        return 0;
    };

    // The log switched on everywhere by an empty upload.
    for (const auto& n : names) flows.log().empty({n, {n}, names});
    for (int i = 1; i <= 3; ++i) ASSERT_TRUE(fs::exists(lab.install(i) / "zvsrvdbg.log")) << i;

    // Fetch from the first row, add a job, push to all three.
    editor.account = ansi_to_utf8(row(1)) + "\\Administrator";
    flows.open_scheduler({row(1), names, names});
    ASSERT_TRUE(dialogs.shown.empty()) << dialogs.texts()[0];
    EXPECT_EQ(flows.source_pc(), row(1));
    const std::string loaded = utf8_to_ansi("Neue Zeitplanerjobs geladen.");
    ASSERT_TRUE(zv::test::wait_until(
        [&] {
            for (const auto& n : names)
                if (console.station(n)->record.message != loaded) return false;
            return true;
        },
        15s))
        << "every station imported the list";
    for (const auto& n : names) {
        const auto log = zv::test::read_text(lab.install(index_of(n)) / "zvsrvdbg.log");
        EXPECT_NE(log.find("\"docmd\" Jobs importiert."), std::string::npos) << n << ":\n" << log;
    }
    // The second row holds the job under its own account now.
    editor.transfer = false;
    flows.open_scheduler({row(2), {row(2)}, names});
    auto jobs = decode_stored_job_list(editor.seen);
    ASSERT_TRUE(jobs);
    const int at = jobs->index_of("Laborjob");
    ASSERT_GE(at, 0);
    EXPECT_EQ((*jobs)[static_cast<std::size_t>(at)].usrname, row(2) + "\\Administrator");

    // An installer to the first two rows: it runs on both, the third has nothing.
    const fs::path script = tmp.path() / "zvlab-setup.sh";
    ASSERT_TRUE(zv::test::write_text(
        script, "#!/bin/sh\necho \"$1\" > \"$(dirname \"$0\")/installed.marker\"\n"));
    files.answer(script.string());
    windows.on_update = [&](UpdatePresenter& p) {
        ASSERT_EQ(p.targets().size(), 3u);
        p.pick_file();
        p.set_checked(2, false);
        p.start();
        EXPECT_EQ(p.targets()[0].hint, kHintInstalling);
        EXPECT_EQ(p.targets()[1].hint, kHintInstalling);
    };
    flows.remote_update({"", {}, names});
    for (int r = 1; r <= 3; ++r) {
        const fs::path marker = lab.install(index_of(row(r))) / "client" / "installed.marker";
        if (r == 3) {
            EXPECT_FALSE(fs::exists(lab.install(index_of(row(r))) / "client" / "zvlab-setup.sh"));
            continue;
        }
        EXPECT_TRUE(zv::test::wait_until(
            [&] { return zv::test::read_text(marker) == "/verysilent\n"; }, 10s))
            << row(r);
    }

    // One log fetched, then emptied and fetched again.
    flows.fetch_log({row(1), {row(1)}, names});
    ASSERT_EQ(windows.log_texts.size(), 1u);
    EXPECT_NE(windows.log_texts[0].find("Jobs importiert."), std::string::npos);
    EXPECT_EQ(flows.log().caption(), "LogViewer [" + ansi_to_utf8(row(1)) + "]");
    flows.log().empty({row(1), {row(1)}, names});
    EXPECT_EQ(fs::file_size(lab.install(index_of(row(1))) / "zvsrvdbg.log"), 0u);
    // Fetched again: the old lines are gone (the station logs the new login at once).
    flows.fetch_log({row(1), {row(1)}, names});
    ASSERT_EQ(windows.log_texts.size(), 2u);
    EXPECT_EQ(windows.log_texts[1].find("Jobs importiert."), std::string::npos)
        << windows.log_texts[1];
    EXPECT_LT(windows.log_texts[1].size(), windows.log_texts[0].size());
    EXPECT_TRUE(dialogs.shown.empty()) << dialogs.texts()[0];
    console.close();
}

}  // namespace
}  // namespace zv::console::test
