// The console's remote job editor: loading the job buffer, the rows, the actions with their
// questions, export, import mode, auto-logon settings and closing with the transfer flag.
#include <filesystem>
#include <fstream>

#include "tests/console/job_fixture.h"

namespace zv::console::test {
namespace {

using gui::Answer;

std::vector<std::uint8_t> read_bytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class JobEditorTest : public JobEditorFixture {};

TEST_F(JobEditorTest, DamagedBufferShowsTheLoadErrorAndAnEmptyList) {
    buffer = stored({sample_job("A", 1)});
    buffer.resize(buffer.size() - 3);
    editor.open(buffer);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].caption, "Fehler");
    EXPECT_EQ(dialogs.shown[0].icon, gui::Icon::error);
    EXPECT_EQ(dialogs.shown[0].text,
              "Error in LoadJobs: EReadError - Stream-Lesefehler\n\nNähere Informationen zu der "
              "Fehlermeldung "
              "erhalten Sie beim Support der Firma nlt-systems");
    EXPECT_TRUE(editor.jobs().empty());
    EXPECT_TRUE(editor.rows().empty());
}

TEST_F(JobEditorTest, RowsHideTheAutologonRecordAndShowFiveColumns) {
    TSched off = sample_job("Aus", 2);
    off.activ = false;
    open({sample_job("An", 1), autologon_record(), off});
    EXPECT_TRUE(dialogs.shown.empty());
    ASSERT_EQ(editor.rows().size(), 2u);
    EXPECT_EQ(editor.rows()[0].cells,
              (std::array<std::string, 5>{"An", "Um 22:00 täglich für 1 Stunde, ab dem 01.11.2026",
                                          "Aktiv", "01.11.2026 08:15:30", "0"}));
    EXPECT_EQ(editor.rows()[1].cells[2], "Angehalten");
    EXPECT_EQ(editor.rows()[1].cells[4], "2");
    EXPECT_EQ(editor.caption(), "zorvik Scheduler");
    std::vector<int> widths;
    for (const auto& c : editor.columns()) widths.push_back(c.current_width());
    EXPECT_EQ(widths, (std::vector<int>{200, 400, 100, 0, 0}));
    editor.toggle_column(JobColumn::created);
    editor.toggle_column(JobColumn::name);
    EXPECT_EQ(editor.columns()[3].current_width(), 150);
    EXPECT_EQ(editor.columns()[0].current_width(), 0);
    // Every opening hides the two again.
    editor.open(buffer);
    EXPECT_EQ(editor.columns()[3].current_width(), 0);
}

TEST_F(JobEditorTest, ClosingAsksAndSetsTheTransferFlag) {
    struct Case {
        const char* what;
        std::vector<TSched> jobs;
        std::vector<Answer> answers;
        bool closes;
        bool transfer;
        std::vector<std::string> captions;
    };
    const std::string ask_caption = "Bestätigen";
    const std::vector<Case> cases = {
        {"yes", {sample_job("A", 1)}, {Answer::yes}, true, true, {ask_caption}},
        {"cancel", {sample_job("A", 1)}, {Answer::cancel}, false, false, {ask_caption}},
        {"no, then yes",
         {sample_job("A", 1)},
         {Answer::no, Answer::yes},
         true,
         false,
         {ask_caption, "Sicherheitsabfrage"}},
        {"no, then no",
         {sample_job("A", 1)},
         {Answer::no, Answer::no},
         false,
         false,
         {ask_caption, "Sicherheitsabfrage"}},
        {"autologon only, yes", {autologon_record()}, {Answer::yes}, true, true, {ask_caption}},
        {"empty, no", {}, {Answer::no}, true, false, {ask_caption}},
        {"empty, cancel", {}, {Answer::cancel}, false, false, {ask_caption}},
    };
    for (const auto& c : cases) {
        dialogs.shown.clear();
        open(c.jobs);
        for (Answer a : c.answers) dialogs.answer(a);
        buffer.clear();
        EXPECT_EQ(editor.close(), c.closes) << c.what;
        EXPECT_EQ(editor.transfer(), c.transfer) << c.what;
        std::vector<std::string> captions;
        for (const auto& m : dialogs.shown) captions.push_back(m.caption);
        EXPECT_EQ(captions, c.captions) << c.what;
        if (c.closes)
            EXPECT_EQ(decoded(buffer), Tda(c.jobs)) << c.what;
        else
            EXPECT_TRUE(buffer.empty()) << c.what;
    }
}

TEST_F(JobEditorTest, AutologonOnlyListAsksWhetherToDeleteJobsOnThePcs) {
    open({autologon_record()});
    EXPECT_TRUE(editor.rows().empty());
    dialogs.answer(Answer::yes);
    ASSERT_TRUE(editor.close());
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text,
              "ACHTUNG! Keine Jobs erstellt. Sollen vorhandene Jobs auf allen\nmarkierten PCs "
              "gelöscht werden?");
    EXPECT_EQ(dialogs.shown[0].buttons, gui::Buttons::yes_no_cancel);
    EXPECT_EQ(job_editor_button_texts(dialogs.shown[0])->cancel, "      Abbrechen      ");
    EXPECT_TRUE(editor.transfer());
}

TEST_F(JobEditorTest, AddedJobRoundTripsThroughTheBuffer) {
    open({sample_job("A", 1), autologon_record()});
    view.on_job_dialog = [](JobDialogPresenter& d) {
        d.set_name("Nachts");
        d.set_start_time("03:00");
        ASSERT_TRUE(d.store());
    };
    editor.add_job();
    EXPECT_EQ(row_names(), (std::vector<std::string>{"A", "Nachts"}));
    dialogs.answer(Answer::yes);
    ASSERT_TRUE(editor.close());
    const Tda back = decoded(buffer);
    ASSERT_EQ(back.size(), 3u);
    EXPECT_EQ(back[0], sample_job("A", 1));
    EXPECT_EQ(back[1].name, kAutologinJobName);
    EXPECT_EQ(back[2].id, 2);
    EXPECT_EQ(ansi_to_utf8(back[2].timetxt), "Um 03:00 täglich für 1 Stunde, ab dem 11.12.2026");
    // The next opening starts from the buffer as written.
    editor.open(buffer);
    EXPECT_EQ(row_names(), (std::vector<std::string>{"A", "Nachts"}));
}

TEST_F(JobEditorTest, ChangingOpensTheFirstMarkedJobAndKeepsItsMark) {
    open({sample_job("A", 1), autologon_record(), sample_job("C", 3)});
    editor.set_marked({1});
    int opened_id = -2;
    view.on_job_dialog = [&](JobDialogPresenter& d) {
        opened_id = d.job_id();
        d.set_name("C neu");
        clock.advance(std::chrono::seconds(5));
        ASSERT_TRUE(d.store());
    };
    editor.change_job();
    EXPECT_EQ(opened_id, 2);
    EXPECT_EQ(names(), (std::vector<std::string>{"A", "##Autologin##", "C neu"}));
    // The changed job has a new "Erstellt am", so the memory no longer finds it.
    EXPECT_TRUE(editor.marked().empty());
    editor.set_marked({0});
    editor.set_active(false);
    EXPECT_EQ(editor.marked(), (std::vector<std::size_t>{0}));
    EXPECT_FALSE(editor.jobs()[0].activ);
    EXPECT_TRUE(dialogs.shown.empty());  // one row: no question
}

TEST_F(JobEditorTest, RemovingAsksAndRemovesExactlyTheMarkedJobs) {
    struct Case {
        std::vector<std::size_t> marked;
        Answer answer;
        const char* question;
        std::vector<std::string> left;
    };
    const Case cases[] = {
        {{1},
         Answer::yes,
         "Soll der Job wirklich entfernt werden?",
         {"A", "##Autologin##", "C", "D"}},
        {{0, 3},
         Answer::yes,
         "Sollen die Jobs wirklich entfernt werden?",
         {"##Autologin##", "B", "C"}},
        {{0, 1, 2},
         Answer::yes,
         "Sollen die Jobs wirklich entfernt werden?",
         {"##Autologin##", "D"}},
        {{0, 2},
         Answer::no,
         "Sollen die Jobs wirklich entfernt werden?",
         {"A", "##Autologin##", "B", "C", "D"}},
    };
    for (const auto& c : cases) {
        dialogs.shown.clear();
        open({sample_job("A", 1), autologon_record(), sample_job("B", 2), sample_job("C", 3),
              sample_job("D", 4)});
        editor.set_marked(c.marked);
        dialogs.answer(c.answer);
        editor.remove_jobs();
        ASSERT_EQ(dialogs.shown.size(), 1u);
        EXPECT_EQ(dialogs.shown[0].text, c.question);
        EXPECT_EQ(dialogs.shown[0].caption, "Entfernen");
        EXPECT_EQ(dialogs.shown[0].preselected, Answer::no);
        EXPECT_EQ(names(), c.left) << c.question;
        for (std::size_t i = 0; i < editor.jobs().size(); ++i)
            EXPECT_EQ(editor.jobs()[i].id, static_cast<int>(i));
    }
}

TEST_F(JobEditorTest, EnablingSeveralAsksFirst) {
    for (const bool active : {true, false}) {
        for (const Answer a : {Answer::yes, Answer::no}) {
            dialogs.shown.clear();
            TSched b = sample_job("B", 2);
            b.activ = !active;
            TSched c = sample_job("C", 3);
            c.activ = !active;
            open({sample_job("A", 1), b, c});
            editor.set_marked({1, 2});
            dialogs.answer(a);
            editor.set_active(active);
            ASSERT_EQ(dialogs.shown.size(), 1u);
            EXPECT_EQ(dialogs.shown[0].caption, active ? "Aktivieren" : "Deaktivieren");
            EXPECT_EQ(dialogs.shown[0].text,
                      active ? "Sollen alle ausgewählten Jobs aktiviert werden?"
                             : "Sollen alle ausgewählten Jobs deaktiviert werden?");
            EXPECT_EQ(dialogs.shown[0].preselected, Answer::no);
            const bool expect = a == Answer::yes ? active : !active;
            EXPECT_EQ(editor.jobs()[1].activ, expect);
            EXPECT_EQ(editor.jobs()[2].activ, expect);
            EXPECT_EQ(editor.marked(), (std::vector<std::size_t>{1, 2}));
        }
    }
}

TEST_F(JobEditorTest, ExportWritesAllOrTheMarkedJobsInListOrder) {
    struct Case {
        const char* what;
        std::vector<std::size_t> marked;
        std::optional<Answer> answer;      // nothing: no question expected
        std::vector<std::string> written;  // empty with no file
    };
    const std::vector<Case> cases = {
        {"marked", {2, 0}, Answer::no, {"A", "C"}},
        {"all", {2}, Answer::yes, {"A", "##Autologin##", "B", "C"}},
        {"none marked", {}, std::nullopt, {"A", "##Autologin##", "B", "C"}},
        {"cancel", {0}, Answer::cancel, {}},
    };
    for (const auto& c : cases) {
        dialogs.shown.clear();
        files.calls.clear();
        const auto file = tmp.path() / (std::string(c.what) + ".jobs");
        open({sample_job("A", 1), autologon_record(), sample_job("B", 2), sample_job("C", 3)});
        editor.set_marked(c.marked);
        if (c.answer) dialogs.answer(*c.answer);
        files.answer(file.string());
        editor.export_jobs();
        EXPECT_EQ(dialogs.shown.size(), c.answer ? 1u : 0u) << c.what;
        if (c.answer) {
            EXPECT_EQ(dialogs.shown[0].text,
                      "Einige Jobs sind markiert.\nWählen Sie bitte eine Exportfunktion!");
            const auto texts = job_editor_button_texts(dialogs.shown[0]);
            ASSERT_TRUE(texts);
            EXPECT_EQ(texts->yes + "|" + texts->no + "|" + texts->cancel,
                      "Alle|Markierte|Abbrechen");
        }
        if (c.written.empty()) {
            EXPECT_TRUE(files.calls.empty()) << c.what;
            EXPECT_FALSE(std::filesystem::exists(file));
            continue;
        }
        ASSERT_EQ(files.calls.size(), 1u);
        EXPECT_EQ(files.calls[0].request.filter, "zorvik Jobs (*.jobs);;Alle Dateien (*.*)");
        std::vector<std::string> written;
        for (const auto& j : decoded(read_bytes(file))) written.push_back(j.name);
        EXPECT_EQ(written, c.written) << c.what;
    }
    EXPECT_EQ(names(), (std::vector<std::string>{"A", "##Autologin##", "B", "C"}));
}

TEST_F(JobEditorTest, ExportErrorIsReportedAndChangesNothing) {
    open({sample_job("A", 1)});
    files.answer((tmp.path() / "fehlt" / "x.jobs").string());
    editor.export_jobs();
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text.rfind("Error in ExportJobs: ", 0), 0u);
    EXPECT_EQ(names(), (std::vector<std::string>{"A"}));
}

class JobImportTest : public JobEditorFixture {
  protected:
    void SetUp() override {
        file = tmp.path() / "import.jobs";
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(import_bytes.data()),
                   static_cast<std::streamsize>(import_bytes.size()));
        open({sample_job("A", 1), sample_job("B", 2)});
        editor.set_marked({1});
        files.answer(file.string());
        editor.import_jobs();
    }
    std::vector<std::uint8_t> import_bytes =
        stored({sample_job("B", 5), autologon_record(), sample_job("Neu", 6)});
    std::filesystem::path file;
};

TEST_F(JobImportTest, ImportModeListsEveryRecordWithItsHint) {
    ASSERT_TRUE(editor.import_mode());
    EXPECT_EQ(editor.caption(), "Import");
    ASSERT_EQ(editor.import_rows().size(), 3u);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"B", "ACHTUNG: Name wird bereits verwendet!"},
        {"##Autologin##", "Bereit zum Import!"},
        {"Neu", "Bereit zum Import!"}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(editor.import_rows()[i].name, expected[i].first);
        EXPECT_EQ(editor.import_rows()[i].hint, expected[i].second);
        EXPECT_TRUE(editor.import_rows()[i].checked);
    }
    EXPECT_EQ(files.calls[0].kind, "open");
}

TEST_F(JobImportTest, AcceptAppendsTheTickedRowsWithTheirNames) {
    editor.rename_import(0, "B2");
    EXPECT_EQ(editor.import_rows()[0].hint, "Bereit zum Import!");
    editor.check_all_imports(false);
    editor.set_import_checked(0, true);
    editor.set_import_checked(2, true);
    editor.accept_import();
    EXPECT_FALSE(editor.import_mode());
    EXPECT_EQ(editor.caption(), "zorvik Scheduler");
    EXPECT_EQ(names(), (std::vector<std::string>{"A", "B", "B2", "Neu"}));
    EXPECT_EQ(editor.jobs()[2].createdate, sample_job("B", 5).createdate);
    for (std::size_t i = 0; i < editor.jobs().size(); ++i)
        EXPECT_EQ(editor.jobs()[i].id, static_cast<int>(i));
    EXPECT_EQ(row_names(), (std::vector<std::string>{"A", "B", "B2", "Neu"}));
    EXPECT_EQ(editor.marked(), (std::vector<std::size_t>{1}));
}

TEST_F(JobImportTest, CancelLeavesTheListUnchanged) {
    const Tda before = editor.jobs();
    const auto rows_before = editor.rows().size();
    editor.cancel_import();
    EXPECT_FALSE(editor.import_mode());
    EXPECT_EQ(editor.jobs(), before);
    EXPECT_EQ(editor.rows().size(), rows_before);
    EXPECT_EQ(editor.marked(), (std::vector<std::size_t>{1}));
}

TEST_F(JobEditorTest, DamagedImportFileIsReportedAndImportDoesNotStart) {
    open({sample_job("A", 1)});
    const auto file = tmp.path() / "kaputt.jobs";
    std::ofstream(file, std::ios::binary) << "\x12kaputt";
    files.answer(file.string());
    editor.import_jobs();
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text, "Der Inhalt des Streams passt nicht zum Record");
    EXPECT_FALSE(editor.import_mode());
    files.answer(std::nullopt);
    editor.import_jobs();
    EXPECT_FALSE(editor.import_mode());
    EXPECT_EQ(names(), (std::vector<std::string>{"A"}));
}

TEST_F(JobEditorTest, AutologonDialogFillsFromTheRecordAndStoresIt) {
    open({sample_job("A", 1), autologon_record()});
    AutologonState seen;
    view.on_autologon = [&](AutologonPresenter& d) {
        seen = d.state();
        d.set_option(0x08, true);  // excludes "always show"
        EXPECT_FALSE(d.state().show_user);
        EXPECT_FALSE(d.state().shown_user_enabled);
        EXPECT_EQ(d.state().shown_user, "");
        d.set_option(0x10, true);  // and back: copies the user while the logon is on
        EXPECT_FALSE(d.state().hide_last_user);
        EXPECT_TRUE(d.state().shown_user_enabled);
        EXPECT_EQ(d.state().shown_user, "schueler");
        d.set_user("gast");
        EXPECT_EQ(d.state().shown_user, "gast");
        d.set_password("pw2");
        d.store();
    };
    clock.advance(std::chrono::hours(1));
    editor.autologon_settings();
    EXPECT_TRUE(seen.enabled);
    EXPECT_TRUE(seen.hide_options);
    EXPECT_TRUE(seen.show_user);
    EXPECT_EQ(seen.domain, "RAUM1");
    ASSERT_EQ(editor.jobs().size(), 2u);
    const TSched& r = editor.jobs()[1];
    EXPECT_EQ(r.rundays, 0x40 | 0x01 | 0x10);
    EXPECT_EQ(r.usrname, "gast");
    EXPECT_EQ(r.passwd, "pw2");
    EXPECT_EQ(r.timetxt, "gast");
    EXPECT_EQ(r.runparas, "RAUM1");
    EXPECT_FALSE(r.activ);
    EXPECT_DOUBLE_EQ(r.createdate, *to_tdatetime(clock.now()));
    EXPECT_EQ(row_names(), (std::vector<std::string>{"A"}));
}

TEST_F(JobEditorTest, AutologonDialogAppendsARecordAndKeepsTheDomain) {
    open({sample_job("A", 1)});
    view.on_autologon = [](AutologonPresenter& d) {
        EXPECT_EQ(d.state().bits(), 0);
        d.set_user("schueler");
        d.set_enabled(true);  // copies the user into the shown name
        d.set_domain("RAUM2");
        d.store();
    };
    editor.autologon_settings();
    ASSERT_EQ(editor.jobs().size(), 2u);
    EXPECT_EQ(editor.jobs()[1].name, kAutologinJobName);
    EXPECT_EQ(editor.jobs()[1].rundays, 0x40);
    EXPECT_EQ(editor.jobs()[1].timetxt, "schueler");
    // Opened again on a list without the record: boxes cleared, the domain kept.
    open({sample_job("A", 1)});
    view.on_autologon = [](AutologonPresenter& d) {
        EXPECT_EQ(d.state().user, "");
        EXPECT_EQ(d.state().domain, "RAUM2");
    };
    editor.autologon_settings();
}

}  // namespace
}  // namespace zv::console::test
