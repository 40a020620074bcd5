// The job editor's storage: the registry value "Jobs", "*.jobs" files and the reload request.
#include <gtest/gtest.h>

#include <atomic>

#include "common/queue_records.h"
#include "platform/local_queues.h"
#include "testing/files.h"
#include "tests/manager/job_fixture.h"

namespace zv::manager {
namespace {

const char* kSupport =
    "\n\nNähere Informationen zu der Fehlermeldung erhalten Sie beim Support der Firma nlt-systems";

class JobStorage : public ::testing::Test {
  protected:
    JobPc pc;
    JobEditorPresenter ed{pc.deps()};
    std::filesystem::path file(const char* name) const { return pc.dir.path() / name; }
};

TEST_F(JobStorage, RoundTripThroughTheRegistry) {
    pc.store(Tda({JobPc::job("Eins"), JobPc::alogon("kiosk"), JobPc::job("Zwei")}));
    {
        Tda odd = pc.stored();
        odd[0].id = 17;  // stale ids become positions
        pc.store(odd);
    }
    ed.open();
    ASSERT_EQ(ed.state().nodes.size(), 3u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(ed.loaded_jobs()[static_cast<std::size_t>(i)].id, i);
    EXPECT_EQ(ed.state().nodes[0].job.id, 0);

    // A save writes every node in tree order, the hidden one included, and nothing else.
    ASSERT_TRUE(ed.save_to_registry());
    const Tda back = pc.stored();
    ASSERT_EQ(back.size(), 3u);
    EXPECT_EQ(back[0], ed.state().nodes[0].job);
    EXPECT_EQ(back[1].name, "##Autologin##");
    EXPECT_EQ(back[2].name, "Zwei");

    // A second editor (the next time the window opens) reads what the first wrote.
    JobEditorPresenter again(pc.deps());
    again.open();
    EXPECT_EQ(again.state().nodes.size(), 3u);
    EXPECT_TRUE(pc.dialogs.shown.empty());
}

TEST_F(JobStorage, LoadFailuresLeaveAnEmptyList) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> value;
        std::string text;
    };
    auto damaged = encode_stored_job_list(Tda({JobPc::job("Eins")}));
    damaged.resize(40);
    const Case cases[] = {
        {"cut short", damaged, "Error in LoadJobs: EReadError - Stream-Lesefehler"},
        {"no job list",
         {0x12, 0, 0, 0, 0},
         "Error in LoadJobs: EReadError - Der Inhalt des Streams passt nicht zum Record"},
    };
    for (const auto& c : cases) {
        pc.dialogs.shown.clear();
        ASSERT_TRUE(pc.registry.write_binary(platform::Hive::LocalMachine, kSettingsKey, kJobsValue,
                                             c.value));
        ed.open();
        EXPECT_TRUE(ed.state().nodes.empty()) << c.what;
        EXPECT_TRUE(ed.loaded_jobs().empty()) << c.what;
        ASSERT_EQ(pc.dialogs.shown.size(), 1u) << c.what;
        EXPECT_EQ(pc.dialogs.shown[0].caption, "Fehler");
        EXPECT_EQ(pc.dialogs.shown[0].icon, gui::Icon::error);
        EXPECT_EQ(pc.dialogs.shown[0].text, c.text + kSupport) << c.what;
    }
    // No value at all is an empty list, not an error.
    ASSERT_TRUE(pc.registry.delete_value(platform::Hive::LocalMachine, kSettingsKey, kJobsValue));
    pc.dialogs.shown.clear();
    ed.open();
    EXPECT_TRUE(pc.dialogs.shown.empty());
}

TEST_F(JobStorage, SaveFailureIsShown) {
    // A store that is no database: the value cannot be written.
    ASSERT_TRUE(test::write_text(pc.registry.file(),
                                 "no database here, just text that SQLite refuses......"));
    ed.open();
    pc.dialogs.shown.clear();
    ed.new_job();
    ed.set_name("A");
    EXPECT_FALSE(ed.save());
    ASSERT_EQ(pc.dialogs.shown.size(), 1u);
    EXPECT_EQ(pc.dialogs.shown[0].text.rfind("Error in Save2Reg: ERegistryException - ", 0), 0u);
}

TEST_F(JobStorage, ExportWritesTheRegistryBytes) {
    pc.store(Tda({JobPc::job("Eins"), JobPc::job("Zwei"), JobPc::alogon("kiosk")}));
    ed.open();
    ASSERT_TRUE(ed.save_to_registry());
    ed.set_exported(0, true);
    ed.set_exported(1, true);
    pc.files.answer(file("alle.jobs").string());
    ASSERT_TRUE(ed.export_to_file());
    EXPECT_EQ(test::read_file(file("alle.jobs")), pc.stored_bytes());
    const auto& call = pc.files.calls.back();
    EXPECT_EQ(call.kind, "save");
    EXPECT_EQ(call.request.caption, "Jobs exportieren");
    EXPECT_EQ(call.request.filter.rfind("zorvik Jobs (*.jobs)", 0), 0u);

    // Only checked jobs, then the auto-logon record.
    ed.set_exported(0, false);
    pc.files.answer(file("zwei.jobs").string());
    ASSERT_TRUE(ed.export_to_file());
    auto list = decode_stored_job_list(test::read_file(file("zwei.jobs")));
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[0].name, "Zwei");
    EXPECT_EQ((*list)[1].name, "##Autologin##");
}

TEST_F(JobStorage, ExportOfOnlyTheLogonAndOfNothing) {
    pc.store(Tda({JobPc::alogon("kiosk")}));
    ed.open();
    ASSERT_TRUE(ed.state().nodes.size() == 1 && ed.state().nodes[0].hidden());
    pc.files.answer(file("logon.jobs").string());
    ASSERT_TRUE(ed.export_to_file());
    EXPECT_EQ(test::read_file(file("logon.jobs")), pc.stored_bytes());

    pc.store(Tda({JobPc::job("Eins")}));
    ed.open();
    EXPECT_FALSE(ed.export_to_file());
    ASSERT_EQ(pc.dialogs.shown.size(), 1u);
    EXPECT_EQ(pc.dialogs.shown[0].text,
              "Keine Daten für den Export vorhanden.\n"
              "Markieren Sie einen Job oder stellen Sie die Autologin Eigenschaften ein.");
    EXPECT_EQ(pc.files.calls.size(), 1u);  // no dialog for nothing

    // A file that cannot be written.
    ed.set_exported(0, true);
    pc.files.answer((pc.dir.path() / "no" / "such" / "x.jobs").string());
    EXPECT_FALSE(ed.export_to_file());
    EXPECT_EQ(pc.dialogs.shown.back().text.rfind("Error in Export2File: EFCreateError - ", 0), 0u);
}

TEST_F(JobStorage, ImportAddsJobsAndReplacesTheLogon) {
    pc.store(Tda({JobPc::job("Eins"), JobPc::alogon("alt")}));
    ed.open();
    ASSERT_TRUE(test::write_file(
        file("in.jobs"), encode_stored_job_list(Tda({JobPc::alogon("neu"), JobPc::job("Eins")}))));
    pc.files.answer(file("in.jobs").string());
    ASSERT_TRUE(ed.import_file());
    EXPECT_EQ(pc.files.calls.back().request.caption, "Jobs importieren");
    const Tda list = pc.stored();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].name, "Eins");
    EXPECT_EQ(list[1].usrname, "neu");  // the old logon record is gone
    EXPECT_EQ(list[2].name, "Eins");    // same name, still added
    EXPECT_EQ(list.index_of(kAutologinJobName), 1);
    EXPECT_TRUE(ed.reload_pending());
    // Import changes no logon value.
    EXPECT_FALSE(
        pc.registry.read_string(platform::Hive::LocalMachine, kWinlogonKey, "AutoAdminLogon"));
}

TEST_F(JobStorage, ImportFailuresLeaveTheTree) {
    pc.store(Tda({JobPc::job("Eins")}));
    ed.open();
    auto bad = encode_stored_job_list(Tda({JobPc::job("X")}));
    bad[0] ^= 0x55;
    ASSERT_TRUE(test::write_file(file("bad.jobs"), bad));
    struct Case {
        std::string path;
        std::string start;
    };
    const Case cases[] = {
        {file("bad.jobs").string(), "Error in ImportJobs: EReadError - "},
        {file("none.jobs").string(), "Error in ImportJobs: EFOpenError - "},
    };
    for (const auto& c : cases) {
        pc.files.answer(c.path);
        EXPECT_FALSE(ed.import_file());
        EXPECT_EQ(pc.dialogs.shown.back().text.rfind(c.start, 0), 0u) << c.path;
        EXPECT_EQ(ed.state().nodes.size(), 1u);
        EXPECT_TRUE(ed.loaded_jobs().empty());
    }
    EXPECT_EQ(pc.stored().size(), 1u);
    EXPECT_FALSE(ed.reload_pending());
}

// ---- Closing: the reload request -------------------------------------------------------------

class ReloadQueue : public JobStorage {
  protected:
    std::atomic<int> received{0};
    std::vector<std::uint8_t> last;
    std::unique_ptr<platform::QueueServer> serve() {
        auto s = platform::QueueServer::create(
            pc.paths(), kJobReloadQueue,
            [this](std::span<const std::uint8_t> m, const platform::PeerCredentials&) {
                last.assign(m.begin(), m.end());
                ++received;
                return std::vector<std::uint8_t>{};
            });
        EXPECT_TRUE(s);
        return s ? std::move(*s) : nullptr;
    }
};

TEST_F(ReloadQueue, AskedOnlyAfterASavedChange) {
    auto server = serve();
    ed.open();
    ed.close();
    EXPECT_TRUE(pc.dialogs.shown.empty());
    EXPECT_EQ(received, 0);

    ed.new_job();
    pc.dialogs.answer(gui::Answer::no);
    ed.close();
    ASSERT_EQ(pc.dialogs.shown.size(), 1u);
    EXPECT_EQ(pc.dialogs.shown[0].caption, "Jobs aktualisieren");
    EXPECT_EQ(
        pc.dialogs.shown[0].text,
        "Sollen die Jobs sofort aktualisiert werden, oder nach dem nächsten Neustart?\n"
        "Werden die Jobs sofort aktualisiert, werden auch alle laufenden Jobs neu gestartet.");
    EXPECT_EQ(received, 0);

    // The flag outlives the window: the next opening asks again.
    ed.open();
    pc.dialogs.answer(gui::Answer::yes);
    ed.close();
    EXPECT_EQ(received, 1);
    EXPECT_EQ(last, platform::queue_text("reload"));
}

TEST_F(ReloadQueue, ServiceNotRunningIsSaid) {
    ed.open();
    ed.new_job();
    pc.dialogs.answer(gui::Answer::yes);
    ed.close();
    ASSERT_EQ(pc.dialogs.shown.size(), 2u);
    EXPECT_EQ(pc.dialogs.shown[1].icon, gui::Icon::warning);
    EXPECT_EQ(pc.dialogs.shown[1].text,
              "Der Dienst hat die Jobs nicht neu geladen. Sie gelten nach dem nächsten Neustart.");
}

}  // namespace
}  // namespace zv::manager
