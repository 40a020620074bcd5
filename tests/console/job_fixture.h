#pragma once
// The job editor over scripted boxes and file dialogs, a clock standing at 11.12.2026 22:00
// local time, and a view that runs a test's script on each dialog the editor opens.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/text.h"
#include "common/job_list.h"
#include "console/presenters/job_editor_presenter.h"
#include "testing/scripted_dialogs.h"
#include "testing/temp_dir.h"

namespace zv::console::test {

inline std::chrono::system_clock::time_point local_time(int y, int mo, int d, int h, int mi) {
    return *from_tdatetime(*encode_date_time({y, mo, d, h, mi, 0, 0}));
}

// A job as another editor stored it (ANSI texts, everything set).
inline TSched sample_job(const std::string& name, int day) {
    TSched j;
    j.createdate = *encode_date_time({2026, 11, day, 8, 15, 30, 0});
    j.name = utf8_to_ansi(name);
    j.run = "/usr/bin/wartung";
    j.runparas = "--leise";
    j.activ = true;
    j.stime = 22.0 / 24;
    j.runtyp = 0;
    j.xday = 1;
    j.timetxt = utf8_to_ansi("Um 22:00 täglich für 1 Stunde, ab dem 01.11.2026");
    j.usrname = "PC01\\admin";
    j.passwd = "geheim";
    j.autologin = true;
    j.shutdown = 1;
    return j;
}

inline TSched autologon_record() {
    TSched j;
    j.name = std::string(kAutologinJobName);
    j.rundays = kAlogonOn | kAlogonHideOptions | kAlogonShowUser;
    j.timetxt = "schueler";
    j.usrname = "schueler";
    j.passwd = "pw";
    j.runparas = "RAUM1";
    return j;
}

inline std::vector<std::uint8_t> stored(std::vector<TSched> jobs) {
    return encode_stored_job_list(Tda(std::move(jobs)));
}

inline Tda decoded(const std::vector<std::uint8_t>& buffer) {
    auto list = decode_stored_job_list(buffer);
    EXPECT_TRUE(list.has_value());
    return list ? *list : Tda{};
}

class ScriptedView : public JobEditorView {
  public:
    void refresh() override { ++refreshes; }
    void run_job_dialog(JobDialogPresenter& d) override {
        ++job_dialogs;
        if (on_job_dialog) on_job_dialog(d);
    }
    void run_autologon_dialog(AutologonPresenter& d) override {
        if (on_autologon) on_autologon(d);
    }
    std::function<void(JobDialogPresenter&)> on_job_dialog;
    std::function<void(AutologonPresenter&)> on_autologon;
    int refreshes = 0;
    int job_dialogs = 0;
};

class JobEditorFixture : public ::testing::Test {
  protected:
    JobEditorFixture() { editor.set_view(&view); }
    void open(std::vector<TSched> jobs) {
        buffer = stored(std::move(jobs));
        editor.open(buffer);
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& j : editor.jobs()) out.push_back(ansi_to_utf8(j.name));
        return out;
    }
    std::vector<std::string> row_names() const {
        std::vector<std::string> out;
        for (const auto& r : editor.rows()) out.push_back(r.cells[0]);
        return out;
    }

    testing::ScriptedDialogs dialogs;
    testing::ScriptedFileDialogs files;
    testing::ManualClock clock{local_time(2026, 12, 11, 22, 0)};
    JobEditorPresenter editor{{dialogs, files, clock, [] { return std::string("RAUM1\\lehrer"); }}};
    ScriptedView view;
    std::vector<std::uint8_t> buffer;
    zv::test::TempDir tmp;
};

}  // namespace zv::console::test
