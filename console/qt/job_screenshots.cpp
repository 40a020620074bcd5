#include "console/qt/job_screenshots.h"

#include "base/text.h"
#include "console/qt/job_dialog.h"
#include "console/qt/job_list_window.h"
#include "gui/qt_clock.h"
#include "gui/screenshot.h"

namespace zv::console {
namespace {

// Nothing is asked while the pictures are taken.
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

TSched sample(const char* name, int runtyp, int runtime, const char* schedule, int day,
              bool active) {
    TSched j;
    j.createdate = encode_date_time({2026, 12, day, 7, 45, 12, 0}).value_or(0);
    j.name = utf8_to_ansi(name);
    j.run = "/usr/local/bin/raumpflege";
    j.activ = active;
    j.stime = (22 * 60) / 1440.0;
    j.runtyp = runtyp;
    j.runtime = runtime;
    j.xday = 1;
    j.rundays = 0x15;  // Mo, Mi, Fr
    j.dayofmonth = 1;
    j.timetxt = utf8_to_ansi(schedule);
    j.usrname = "RAUM12\\admin";
    j.passwd = "geheim";
    j.autologin = true;
    j.shutdown = 1;
    return j;
}

Tda sample_jobs() {
    Tda jobs;
    jobs.push_back(sample("Virenscan", 1, 1,
                          "Um 22:00 jeden Mo, Mi, Fr für 2 Stunden, ab dem 01.12.2026", 1, true));
    jobs.push_back(sample("Systemaktualisierung", 0, 2,
                          "Um 22:00 täglich für 3 Stunden, ab dem 02.12.2026", 2, true));
    jobs.push_back(sample("Datensicherung Lehrerordner", 2, 5,
                          "Um 22:00 am 1. Tag des Monats für 6 Stunden, ab dem 03.12.2026", 3,
                          false));
    TSched autologon;
    autologon.name = std::string(kAutologinJobName);
    autologon.rundays = kAlogonOn | kAlogonHideOptions | kAlogonShowUser;
    autologon.usrname = "schueler";
    autologon.passwd = "klasse7b";
    autologon.runparas = "RAUM12";
    autologon.timetxt = "schueler";
    jobs.push_back(autologon);
    for (std::size_t i = 0; i < jobs.size(); ++i) jobs[i].id = static_cast<std::int32_t>(i);
    return jobs;
}

}  // namespace

void job_editor_screenshots(const std::filesystem::path& dir) {
    SilentDialogs dialogs;
    NoFiles files;
    gui::QtClock clock;
    JobEditorPresenter presenter(
        {dialogs, files, clock, [] { return std::string("RAUM12\\lehrer"); }});
    std::vector<std::uint8_t> buffer = encode_stored_job_list(sample_jobs());
    {
        JobListWindow window(presenter);
        presenter.set_view(&window);
        presenter.open(buffer);
        presenter.set_marked({0});
        window.refresh();
        gui::save_screenshot(window, dir / "zvcons-jobs.png");
        presenter.set_view(nullptr);
    }

    Tda jobs = sample_jobs();
    JobDialogPresenter job({dialogs, files, clock, [] { return std::string("RAUM12\\lehrer"); }},
                           jobs, nullptr);
    job.open_new({});
    job.open_change(0);
    {
        JobDialog window(job);
        window.pages()->setCurrentIndex(0);
        gui::save_screenshot(window, dir / "zvcons-job-dialog.png");
        window.pages()->setCurrentIndex(1);
        gui::save_screenshot(window, dir / "zvcons-job-schedule.png");
        job.on_change = nullptr;
    }

    AutologonPresenter autologon(jobs, clock);
    autologon.open();
    {
        AutologonDialog window(autologon);
        gui::save_screenshot(window, dir / "zvcons-autologon.png");
        autologon.on_change = nullptr;
    }
}

}  // namespace zv::console
