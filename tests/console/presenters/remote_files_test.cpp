// The console's file flows over a fake FTP client and a fake core: the job list fetched,
// edited and pushed in list order with its gates and the account move; the installer push
// with its target list, hints, cancel and "100"; the service log fetched, saved and emptied.
#include "console/presenters/remote_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "control/ufunc.h"
#include "stores/registry.h"
#include "testing/fake_ftp_client.h"
#include "testing/fake_stations.h"
#include "testing/files.h"
#include "testing/scripted_dialogs.h"
#include "testing/temp_dir.h"

namespace zv::console::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::vector<std::uint8_t> stored_list(const std::vector<std::string>& accounts) {
    Tda jobs;
    int id = 1;
    for (const auto& a : accounts) {
        TSched job;
        job.id = id++;
        job.name = "Job " + std::to_string(job.id);
        job.run = "/usr/bin/true";
        job.usrname = a;
        jobs.push_back(job);
    }
    return encode_stored_job_list(jobs);
}

std::vector<std::string> accounts_of(const std::vector<std::uint8_t>& stored) {
    auto jobs = decode_stored_job_list(stored);
    EXPECT_TRUE(jobs);
    std::vector<std::string> out;
    if (jobs)
        for (const auto& j : *jobs) out.push_back(j.usrname);
    return out;
}

TEST(JobAccounts, MoveWithTheListFromPcToPc) {
    struct Case {
        const char* account;
        const char* source;
        const char* expected;
    } const cases[] = {
        {"A\\Administrator", "A", "B\\Administrator"},
        {"KONSOLE\\lehrer", "A", "B\\lehrer"},      // the console's own name
        {"SCHULE\\lehrer", "A", "SCHULE\\lehrer"},  // a domain stays
        {"A\\A\\x", "A", "B\\A\\x"},                // only the computer part
        {"AB\\x", "A", "AB\\x"},                    // whole names only
        {"Administrator", "A", "Administrator"},
        {"Administrator", "", "Administrator"},  // a failed download leaves no source
        {"\\x", "", "\\x"},
        {"", "A", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.account);
        const auto moved = rewrite_job_accounts(stored_list({c.account}), c.source, "KONSOLE", "B");
        ASSERT_TRUE(moved);
        EXPECT_EQ(accounts_of(*moved), std::vector<std::string>{c.expected});
    }
    // Everything else of a job survives the round through the codec.
    const auto before = stored_list({"A\\Administrator", "SCHULE\\x"});
    const auto there = rewrite_job_accounts(before, "A", "KONSOLE", "B");
    ASSERT_TRUE(there);
    const auto back = rewrite_job_accounts(*there, "B", "KONSOLE", "A");
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, before);

    const std::vector<std::uint8_t> damaged = {1, 2, 3};
    EXPECT_FALSE(rewrite_job_accounts(damaged, "A", "KONSOLE", "B"));
}

class RecordingEditor : public RemoteJobEditor {
  public:
    std::function<bool(std::vector<std::uint8_t>&)> on_edit = [](auto&) { return true; };
    std::vector<std::vector<std::uint8_t>> seen;
    bool edit(std::vector<std::uint8_t>& buffer) override {
        seen.push_back(buffer);
        return on_edit(buffer);
    }
};

class RecordingWindows : public RemoteWindows {
  public:
    std::function<void(UpdatePresenter&)> on_update = [](auto&) {};
    std::function<void(LogPresenter&, const ListSelection&)> on_log = [](auto&, auto&) {};
    std::vector<std::string> log_texts;  // what the log window showed each time
    void show_update(UpdatePresenter& p) override { on_update(p); }
    void show_log(LogPresenter& p, const ListSelection& s) override {
        log_texts.push_back(p.text());
        on_log(p, s);
    }
};

class RemoteFilesTest : public ::testing::Test {
  protected:
    RemoteFilesContext context() {
        return RemoteFilesContext{stations,
                                  ftp,
                                  dialogs,
                                  files,
                                  clock,
                                  editor,
                                  windows,
                                  "konsole",
                                  dir_.path() / "install",
                                  [this](std::chrono::milliseconds ms) { sleeps.push_back(ms); }};
    }
    std::vector<std::string> shown_texts() const { return dialogs.texts(); }

    zv::test::TempDir dir_;
    zv::testing::FakeStations stations;
    zv::testing::FakeFtpClient ftp;
    zv::testing::ScriptedDialogs dialogs;
    zv::testing::ScriptedFileDialogs files;
    // 13.12.2026 12:00 UTC.
    zv::testing::ManualClock clock{
        std::chrono::system_clock::time_point(std::chrono::seconds(1797163200))};
    RecordingEditor editor;
    RecordingWindows windows;
    std::vector<std::chrono::milliseconds> sleeps;
};

TEST_F(RemoteFilesTest, SchedulerPushesOnlyToUnprotectedPcsInListOrder) {
    // Five marked, two of them protected, one too old for job lists.
    stations.add("PC1", "10.0.0.1", 0);
    stations.add("PC2", "10.0.0.2", 1);
    stations.add("PC3", "10.0.0.3", 0);
    stations.add("PC4", "10.0.0.4", 1);
    stations.add("PC5", "10.0.0.5", 0);
    stations.add("ALT", "10.0.0.6", 0, "100");
    const auto original = stored_list({"PC3\\Administrator", "SCHULE\\lehrer"});
    ftp.hosts["10.0.0.3"]["/tmp/zvjobs.jobs"] = original;
    ListSelection sel{"PC3", {"PC1", "PC2", "ALT", "PC3", "PC4", "PC5"}, {}};

    RemoteFiles flows(context());
    flows.open_scheduler(sel);

    ASSERT_EQ(stations.commands.size(), 4u);
    EXPECT_EQ(stations.commands[0].code, "97");
    EXPECT_EQ(stations.commands[0].target, Target::Selection);
    EXPECT_EQ(stations.commands[0].marked, sel.marked);
    EXPECT_EQ(sleeps, std::vector<std::chrono::milliseconds>{1000ms});
    ASSERT_EQ(editor.seen.size(), 1u);
    EXPECT_EQ(editor.seen[0], original);
    EXPECT_EQ(flows.source_pc(), "PC3");
    for (std::size_t i = 1; i < 4; ++i) {
        EXPECT_EQ(stations.commands[i].code, "96");
        EXPECT_EQ(stations.commands[i].target, Target::Address);
    }
    EXPECT_EQ(stations.commands[1].data, "10.0.0.1");
    EXPECT_EQ(stations.commands[2].data, "10.0.0.3");
    EXPECT_EQ(stations.commands[3].data, "10.0.0.5");
    EXPECT_EQ(ftp.trace(),
              "connect 10.0.0.3; retr /tmp/zvjobs.jobs; quit; "
              "connect 10.0.0.1; mkd /tmp; stor /tmp/zvcons.jobs; quit; "
              "connect 10.0.0.3; mkd /tmp; stor /tmp/zvcons.jobs; quit; "
              "connect 10.0.0.5; mkd /tmp; stor /tmp/zvcons.jobs; quit");
    // Each PC runs the job as its own local account; the domain account stays.
    EXPECT_EQ(accounts_of(ftp.hosts["10.0.0.1"]["/tmp/zvcons.jobs"]),
              (std::vector<std::string>{"PC1\\Administrator", "SCHULE\\lehrer"}));
    EXPECT_EQ(accounts_of(ftp.hosts["10.0.0.5"]["/tmp/zvcons.jobs"]),
              (std::vector<std::string>{"PC5\\Administrator", "SCHULE\\lehrer"}));
    EXPECT_EQ(ftp.hosts["10.0.0.3"]["/tmp/zvcons.jobs"], original);
    EXPECT_EQ(flows.job_buffer(), original) << "the console's buffer names the source PC again";
    EXPECT_FALSE(ftp.connected());

    EXPECT_EQ(stations.hints["PC2"], kStateHint);
    EXPECT_EQ(stations.hints["PC4"], kStateHint);
    EXPECT_EQ(stations.hints["ALT"], kGateHint);
    EXPECT_FALSE(stations.hints.contains("PC1"));
    EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(RemoteFilesTest, SchedulerRefusesBeforeSendingAnything) {
    stations.add("AUS", "10.0.0.1", 99);
    stations.add("ALT", "10.0.0.2", 0, "222");
    stations.add("OK", "10.0.0.3", 0);
    struct Case {
        ListSelection sel;
        const char* caption;
        const char* text;
    } const cases[] = {
        {{"OK", {}, {}}, kNoPcCaption, kNoPcText},
        {{"", {"OK"}, {}}, kNoPcCaption, kNoPcText},
        {{"AUS", {"AUS", "OK"}, {}}, kInactiveCaption, kInactiveText},
        {{"ALT", {"ALT"}, {}}, kNoSchedulerCaption, kNoSchedulerText},
    };
    RemoteFiles flows(context());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        dialogs.shown.clear();
        flows.open_scheduler(c.sel);
        ASSERT_EQ(dialogs.shown.size(), 1u);
        EXPECT_EQ(dialogs.shown[0].icon, gui::Icon::error);
        EXPECT_EQ(dialogs.shown[0].caption, c.caption);
        EXPECT_EQ(dialogs.shown[0].text, c.text);
    }
    EXPECT_TRUE(stations.commands.empty());
    EXPECT_TRUE(ftp.calls.empty());
    EXPECT_TRUE(editor.seen.empty());
}

TEST_F(RemoteFilesTest, SchedulerDownloadAndPushFailures) {
    stations.add("PCA", "10.0.0.1", 0);
    stations.add("PCB", "10.0.0.2", 0);
    stations.add("PCC", "10.0.0.3", 0);
    RemoteFiles flows(context());
    const auto first = stored_list({"PCA\\admin"});
    ftp.hosts["10.0.0.1"]["/tmp/zvjobs.jobs"] = first;
    editor.on_edit = [](auto&) { return false; };  // closed without "transfer"
    flows.open_scheduler({"PCA", {"PCA", "PCB"}, {}});
    EXPECT_EQ(flows.job_buffer(), first);
    EXPECT_EQ(stations.commands.size(), 1u) << "nothing pushed without transfer";

    // The download fails: the message, then the editor on the buffer as it was.
    ftp.failures["retr 10.0.0.1"] = {"FtpTransferError", "RETR /tmp/zvjobs.jobs: 550"};
    editor.on_edit = [](auto&) { return true; };
    // PCB cannot be reached while pushing: its row says why, PCC still gets the list.
    ftp.failures["connect 10.0.0.2"] = {"FtpConnectError",
                                        "Failed to connect to 10.0.0.2 port 50002"};
    flows.open_scheduler({"PCA", {"PCA", "PCB", "PCC"}, {}});
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].caption, kConnectionCaption);
    EXPECT_EQ(dialogs.shown[0].text, "Verbindungsfehler zu PC [PCA]");
    ASSERT_EQ(editor.seen.size(), 2u);
    EXPECT_EQ(editor.seen[1], first);
    EXPECT_EQ(flows.source_pc(), "");
    EXPECT_EQ(stations.hints["PCB"], "FtpConnectError - Failed to connect to 10.0.0.2 port 50002");
    EXPECT_TRUE(ftp.hosts["10.0.0.3"].contains("/tmp/zvcons.jobs"));
    EXPECT_FALSE(ftp.hosts["10.0.0.2"].contains("/tmp/zvcons.jobs"));
    // With no source PC only the console's own name moves.
    EXPECT_EQ(accounts_of(ftp.hosts["10.0.0.3"]["/tmp/zvcons.jobs"]),
              std::vector<std::string>{"PCA\\admin"});
    EXPECT_FALSE(ftp.connected());
}

TEST_F(RemoteFilesTest, UpdateListsOnlyPcsThatCanTakeIt) {
    stations.add("PC1", "10.0.0.1", 0);
    stations.add("konsole", "10.0.0.2", 0);  // the console itself
    stations.add("GESCH", "10.0.0.3", 1);
    stations.add("FREMD", "10.0.0.4", 0, "400", false);
    stations.add("ALT", "10.0.0.5", 0, "200");
    stations.add("PC2", "10.0.0.6", 0);
    auto ctx = context();
    UpdatePresenter p(ctx, {"", {}, {"PC2", "konsole", "GESCH", "FREMD", "ALT", "PC1", "WEG"}});
    ASSERT_EQ(p.targets().size(), 2u);
    EXPECT_EQ(p.targets()[0].name, "PC2");
    EXPECT_EQ(p.targets()[1].name, "PC1");
    EXPECT_EQ(p.targets()[1].version, "Build-400");
    EXPECT_TRUE(p.targets()[0].checked);
    // Nothing in the install folder: unknown, and no start until a file is picked.
    EXPECT_EQ(p.file_label(), kUnknownLabel);
    EXPECT_EQ(p.date_label(), kUnknownLabel);
    EXPECT_FALSE(p.start_enabled());
    p.start();
    EXPECT_TRUE(ftp.calls.empty());
    files.answer(std::nullopt);
    p.pick_file();
    EXPECT_FALSE(p.start_enabled());
    const fs::path picked = dir_.path() / "setup.sh";
    ASSERT_TRUE(zv::test::write_text(picked, "#!/bin/sh\n"));
    files.answer(picked.string());
    p.pick_file();
    EXPECT_TRUE(p.start_enabled());
    EXPECT_EQ(p.file_label(), picked.string());
    EXPECT_NE(p.date_label(), kUnknownLabel);
    p.close();
    EXPECT_TRUE(p.targets().empty());
}

TEST_F(RemoteFilesTest, InstallerSearchTakesTheNewestPackageBelowTheFolder) {
    const fs::path install = dir_.path() / "install";
    fs::create_directories(install / "pakete" / "neu");
    const auto put = [&](const fs::path& p, int age_hours) {
        ASSERT_TRUE(zv::test::write_text(p, "x"));
        fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::hours(age_hours));
    };
    put(install / "zorvik-station_5.0.1_amd64.deb", 48);
    put(install / "pakete" / "neu" / "zorvik-station_5.0.2_amd64.deb", 2);
    put(install / "pakete" / "zorvik-station_5.0.3.txt", 1);
    put(install / "anderes_5.0.9.deb", 1);
    EXPECT_EQ(find_installer(install),
              install / "pakete" / "neu" / "zorvik-station_5.0.2_amd64.deb");
    EXPECT_EQ(find_installer(dir_.path() / "fehlt"), std::nullopt);
}

TEST_F(RemoteFilesTest, InstallerFolderIsTheProductPathOrTheRootsDefault) {
    const platform::StationPaths paths{dir_.path() / "root", dir_.path() / "run"};
    EXPECT_EQ(installer_folder(paths), dir_.path() / "root" / "install");
    fs::create_directories(paths.root);
    platform::Registry reg(paths.registry_db());
    ASSERT_TRUE(
        reg.write_string(platform::Hive::LocalMachine, kProductKey, "Version", "5.0.1 Build-412"));
    EXPECT_EQ(installer_folder(paths), dir_.path() / "root" / "install");
    ASSERT_TRUE(reg.write_string(platform::Hive::LocalMachine, kProductKey, "Path", "/opt/zorvik"));
    EXPECT_EQ(installer_folder(paths), fs::path("/opt/zorvik"));
}

TEST_F(RemoteFilesTest, UpdatePushesToCheckedTargetsAndStartsThemAll) {
    stations.add("PC1", "10.0.0.1", 0);
    stations.add("PC2", "10.0.0.2", 0);
    stations.add("PC3", "10.0.0.3", 0);
    const fs::path install = dir_.path() / "install";
    fs::create_directories(install);
    ASSERT_TRUE(zv::test::write_text(install / "zorvik-station_5.0.2_amd64.deb", "paket"));
    ftp.failures["mkd 10.0.0.2"] = {"FtpReplyError", "MKD /client: 550 Unable to create directory"};

    struct HintLog : UpdateView {
        UpdatePresenter* p = nullptr;
        std::vector<std::string> seen;
        void changed() override {
            // Each hint once, in the order the rows first showed it.
            for (const auto& t : p->targets()) {
                const auto line = t.name + ": " + t.hint;
                if (!t.hint.empty() && std::find(seen.begin(), seen.end(), line) == seen.end())
                    seen.push_back(line);
            }
        }
    } view;
    windows.on_update = [&](UpdatePresenter& p) {
        view.p = &p;
        p.set_view(&view);
        ASSERT_TRUE(p.start_enabled());
        EXPECT_EQ(p.file_label(), (install / "zorvik-station_5.0.2_amd64.deb").string());
        p.set_checked(2, false);
        p.start();
        EXPECT_EQ(p.progress(), 1000);
        EXPECT_FALSE(p.running());
    };
    RemoteFiles flows(context());
    flows.remote_update({"", {}, {"PC1", "PC2", "PC3"}});

    EXPECT_EQ(view.seen, (std::vector<std::string>{
                             "PC1: Verbinden....", "PC1: Updatedatei wird übertragen.",
                             "PC1: Updatedatei erfolgreich übertragen.", "PC2: Verbinden....",
                             "PC2: FtpReplyError - MKD /client: 550 Unable to create directory",
                             "PC1: Update wird installiert.", "PC2: Update wird installiert."}));
    EXPECT_EQ(ftp.hosts["10.0.0.1"]["/client/zorvik-station_5.0.2_amd64.deb"],
              (std::vector<std::uint8_t>{'p', 'a', 'k', 'e', 't'}));
    EXPECT_FALSE(ftp.hosts.contains("10.0.0.3"));
    EXPECT_EQ(sleeps, std::vector<std::chrono::milliseconds>{2000ms});
    ASSERT_EQ(stations.commands.size(), 2u);
    for (const auto& [i, ip] : {std::pair{0, "10.0.0.1"}, std::pair{1, "10.0.0.2"}}) {
        EXPECT_EQ(stations.commands[i].code, "100");
        EXPECT_EQ(stations.commands[i].target, Target::Address);
        EXPECT_EQ(stations.commands[i].data, std::string(ip) + ";zorvik-station_5.0.2_amd64.deb");
    }
    EXPECT_FALSE(ftp.connected());
}

TEST_F(RemoteFilesTest, AnInstallerThatVanishedIsEachTargetsError) {
    stations.add("PC1", "10.0.0.1", 0);
    stations.add("PC2", "10.0.0.2", 0);
    const fs::path picked = dir_.path() / "setup.sh";
    ASSERT_TRUE(zv::test::write_text(picked, "#!/bin/sh\n"));
    files.answer(picked.string());
    auto ctx = context();
    UpdatePresenter p(ctx, {"", {}, {"PC1", "PC2"}});
    p.pick_file();
    fs::remove(picked);
    struct Errors : UpdateView {
        UpdatePresenter* p;
        std::set<std::string> seen;
        void changed() override {
            for (const auto& t : p->targets())
                if (t.hint.rfind("FileReadError - ", 0) == 0) seen.insert(t.name + ": " + t.hint);
        }
    } view;
    view.p = &p;
    p.set_view(&view);
    p.start();
    const std::string why = "FileReadError - Datei kann nicht geöffnet werden: " + picked.string();
    EXPECT_EQ(view.seen, (std::set<std::string>{"PC1: " + why, "PC2: " + why}));
    for (const auto& t : p.targets())
        EXPECT_EQ(t.hint, kHintInstalling) << "the PCs are told all the same";
    EXPECT_EQ(ftp.trace(),
              "connect 10.0.0.1; mkd /client; quit; connect 10.0.0.2; mkd /client; quit");
    EXPECT_TRUE(ftp.hosts["10.0.0.1"].empty());
}

TEST_F(RemoteFilesTest, CancelStopsTheUploadsAndStartsNothing) {
    for (int i = 1; i <= 3; ++i)
        stations.add("PC" + std::to_string(i), "10.0.0." + std::to_string(i), 0);
    const fs::path install = dir_.path() / "install";
    fs::create_directories(install);
    ASSERT_TRUE(zv::test::write_text(install / "zorvik-station_5.0.2_amd64.deb", "paket"));
    windows.on_update = [&](UpdatePresenter& p) {
        // "Abbrechen" arrives while the second PC's upload is under way.
        ftp.on_progress = [&](std::uint64_t done, std::uint64_t) {
            if (done > 0 && ftp.calls.back() == "stor /client/zorvik-station_5.0.2_amd64.deb" &&
                ftp.hosts.contains("10.0.0.1"))
                p.cancel();
        };
        p.start();
        EXPECT_EQ(p.targets()[0].hint, kHintSent);
        EXPECT_EQ(p.targets()[1].hint.rfind("FtpCancelled - ", 0), 0u) << p.targets()[1].hint;
        EXPECT_EQ(p.targets()[2].hint, "");
    };
    RemoteFiles flows(context());
    flows.remote_update({"", {}, {"PC1", "PC2", "PC3"}});
    EXPECT_TRUE(stations.commands.empty());
    EXPECT_TRUE(sleeps.empty());
    EXPECT_FALSE(ftp.hosts.contains("10.0.0.3"));
}

TEST_F(RemoteFilesTest, LogIsFetchedShownSavedAndEmptied) {
    stations.add("PC1", "10.0.0.1", 1);
    stations.add("PC2", "10.0.0.2", 1);
    const std::string log = "13.12.2026 10:00:01 Dienst gestartet.\r\nÄnderungen übernommen\r\n";
    ftp.hosts["10.0.0.1"]["zvsrvdbg.log"] = {log.begin(), log.end()};
    RemoteFiles flows(context());

    flows.fetch_log({"", {}, {"PC1"}});
    EXPECT_EQ(shown_texts(), std::vector<std::string>{kLogNoPcText});
    EXPECT_EQ(dialogs.shown[0].caption, kLogNoPcCaption);
    EXPECT_TRUE(windows.log_texts.empty());
    dialogs.shown.clear();

    const fs::path saved = dir_.path() / "gespeichert";
    windows.on_log = [&](LogPresenter& p, const ListSelection&) {
        EXPECT_EQ(p.caption(), "LogViewer [PC1]");
        files.answer(saved.string());
        p.save(p.text());
    };
    flows.fetch_log({"PC1", {"PC1", "PC2"}, {}});
    ASSERT_EQ(windows.log_texts.size(), 1u);
    EXPECT_EQ(windows.log_texts[0], log);
    EXPECT_TRUE(dialogs.shown.empty());
    ASSERT_EQ(files.calls.size(), 1u);
    EXPECT_EQ(files.calls[0].kind, "save");
    EXPECT_EQ(files.calls[0].request.suggested_name.substr(0, 13), "zvsrvdbg-PC1-");
    EXPECT_EQ(files.calls[0].request.suggested_name.size(),
              std::string("zvsrvdbg-PC1-13.12.2026.log").size());
    EXPECT_EQ(zv::test::read_text(saved.string() + ".log"), log) << "the default extension";

    // A PC that cannot be reached: the window shows what it held, then the error box.
    windows.on_log = [](auto&, auto&) {};
    ftp.failures["connect 10.0.0.2"] = {"FtpConnectError",
                                        "Failed to connect to 10.0.0.2 port 50002"};
    flows.fetch_log({"PC2", {"PC2"}, {}});
    EXPECT_EQ(windows.log_texts.back(), log);
    EXPECT_EQ(flows.log().caption(), "LogViewer [PC1]");
    EXPECT_EQ(shown_texts(), std::vector<std::string>{
                                 "FtpConnectError - Failed to connect to 10.0.0.2 port 50002"});
    dialogs.shown.clear();

    // Emptied, then fetched again: an empty text.
    flows.log().empty({"PC1", {"PC1"}, {}});
    EXPECT_TRUE(ftp.hosts["10.0.0.1"]["zvsrvdbg.log"].empty());
    EXPECT_EQ(flows.log().text(), "");
    flows.fetch_log({"PC1", {"PC1"}, {}});
    EXPECT_EQ(windows.log_texts.back(), "");
    flows.log().empty({"", {}, {}});
    EXPECT_EQ(shown_texts(), std::vector<std::string>{kLogNoPcText});
    EXPECT_FALSE(ftp.connected());
}

}  // namespace
}  // namespace zv::console::test
