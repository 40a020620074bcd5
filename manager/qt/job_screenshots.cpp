#include "manager/qt/job_screenshots.h"

#include <QApplication>
#include <cstdlib>
#include <string>

#include "base/datetime.h"
#include "base/text.h"
#include "common/job_list.h"
#include "control/ufunc.h"
#include "gui/screenshot.h"
#include "manager/qt/job_editor_window.h"

namespace zv::manager {
namespace fs = std::filesystem;

namespace {

// Boxes and file dialogs never open while pictures are taken.
class SilentDialogs : public gui::Dialogs {
  public:
    gui::Answer show(const gui::Message& m) override { return m.preselected; }
};
class NoFiles : public gui::FileDialogs {
  public:
    std::optional<std::string> open_file(const gui::FileRequest&) override { return std::nullopt; }
    std::optional<std::string> save_file(const gui::FileRequest&) override { return std::nullopt; }
    std::optional<std::string> choose_folder(const gui::FileRequest&) override {
        return std::nullopt;
    }
};
// A fixed moment, so the pictures do not change from run to run.
class FixedClock : public gui::Clock {
  public:
    std::chrono::system_clock::time_point now() const override {
        return from_tdatetime(*encode_date_time({2026, 12, 7, 7, 45, 0, 0}))
            .value_or(std::chrono::system_clock::time_point{});
    }
    std::unique_ptr<gui::Timer> make_timer(std::function<void()>) override { return nullptr; }
};

TSched sample(const char* name, const char* run, const char* params, const char* user, double hour,
              int runtime, int runtyp, const char* text) {
    TSched j;
    j.name = utf8_to_ansi(name);
    j.run = run;
    j.runparas = params;
    j.usrname = user;
    j.passwd = *user ? "geheim" : "";
    j.autologin = *user != 0;
    j.activ = true;
    j.stime = hour / 24;
    j.runtime = runtime;
    j.runtyp = runtyp;
    j.xday = 1;
    j.dayofmonth = 1;
    j.shutdown = 2;
    j.timetxt = utf8_to_ansi(text);
    return j;
}

Tda sample_jobs() {
    Tda list;
    TSched backup = sample("Datensicherung", "/usr/local/bin/sichern", "--alle", "pc-raum12\\admin",
                           22, 1, 0, "Um 22:00 täglich für 2 Stunden, ab dem 07.12.2026");
    backup.lastacdate = *encode_date_time({2026, 12, 6, 22, 0, 0, 0});
    list.push_back(backup);
    TSched updates = sample("Updates installieren", "/usr/bin/unattended-upgrade", "", "", 19.5, 2,
                            1, "Um 19:30 jeden Mo, Fr für 3 Stunden, ab dem 07.12.2026");
    updates.rundays = 1 | 16;
    updates.shutdown = 1;
    updates.lock = true;
    list.push_back(updates);
    TSched once =
        sample("Lernsoftware einrichten", "/opt/lernen/setup", "--still", "pc-raum12\\lehrer", 0, 6,
               0, "Einmalig bei Rechnerstart täglich bis Prozess beendet, ab dem 07.12.2026");
    once.runonce = true;
    once.Timeout = 30;
    once.activ = false;
    list.push_back(once);
    TSched logon;
    logon.name = std::string(kAutologinJobName);
    logon.usrname = "schueler";
    logon.passwd = "schueler";
    logon.runparas = "pc-raum12";
    logon.timetxt = "schueler";
    logon.rundays = kAlogonOn | kAlogonNoCad | kAlogonShowUser;
    list.push_back(logon);
    return list;
}

}  // namespace

bool job_editor_screenshots(const fs::path& dir) {
    std::string tmpl = (fs::temp_directory_path() / "zvkm-jobs-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) return false;
    const fs::path root = tmpl;
    bool ok = true;
    {
        const platform::Registry registry(root / "registry.db");
        ok = registry
                 .write_binary(platform::Hive::LocalMachine, kSettingsKey, kJobsValue,
                               encode_stored_job_list(sample_jobs()))
                 .has_value();
        SilentDialogs dialogs;
        NoFiles files;
        FixedClock clock;
        JobEditorDeps deps;
        deps.registry = &registry;
        deps.paths = {root, root / "run"};
        deps.dialogs = &dialogs;
        deps.files = &files;
        deps.clock = &clock;
        deps.file_exists = [](const std::string&) { return true; };
        deps.current_account = [] { return std::string("pc-raum12\\admin"); };
        JobEditorPresenter presenter(deps);
        JobEditorWindow window(presenter);
        presenter.open();
        window.tree()->topLevelItem(0)->setExpanded(true);
        window.tree()->topLevelItem(1)->setExpanded(true);
        presenter.set_exported(0, true);
        presenter.select(0, 1);
        ok = gui::save_screenshot(window, dir / "zvkm-jobs.png") && ok;

        presenter.select(1);
        presenter.edit();
        ok = gui::save_screenshot(window, dir / "zvkm-job-details.png") && ok;
        presenter.set_page(DetailsPage::schedule);
        ok = gui::save_screenshot(window, dir / "zvkm-job-schedule.png") && ok;

        presenter.cancel_details();
        presenter.show_alogon();
        ok = gui::save_screenshot(window, dir / "zvkm-job-logon.png") && ok;
        presenter.on_change = nullptr;
    }
    std::error_code ec;
    fs::remove_all(root, ec);
    return ok;
}

}  // namespace zv::manager
