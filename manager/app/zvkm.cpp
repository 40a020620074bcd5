// zvkm: the Manager, local administration of one protected PC. It opens with the sign-in
// window; the main window follows a successful sign-in.
//   zvkm [--root DIR] [--run DIR]
//   zvkm --screenshots DIR        picture every window with sample content into DIR and exit
#include <unistd.h>
#include <QApplication>
#include <QThread>
#include <QTimer>
#include <cstdio>
#include <iostream>
#include <memory>

#include "common/password.h"
#include "control/command_line.h"
#include "control/ufunc.h"
#include "gui/app.h"
#include "gui/qt_clock.h"
#include "gui/qt_dialogs.h"
#include "gui/screenshot.h"
#include "gui/translate.h"
#include "manager/qt/job_editor_window.h"
#include "manager/qt/job_screenshots.h"
#include "manager/qt/manager_windows.h"
#include "manager/update_run.h"
#include "platform/accounts.h"
#include "platform/devices.h"
#include "platform/power.h"
#include "platform/single_instance.h"

namespace {

using namespace zv;
using namespace zv::manager;

constexpr ProgramVersion kVersion{5, 0, 0, 1};

// ---- Sample content for the screenshots: two volumes that answer from memory -------------

class SampleVolumes : public platform::VolumeControl {
  public:
    platform::ControlResult call(std::string_view drive,
                                 const platform::ControlRequest& r) override {
        const auto letter = platform::drive_letter(drive);
        if (!letter || (*letter != 'C' && *letter != 'D')) return {};
        const bool c = *letter == 'C';
        auto u32 = [](std::uint32_t v) {
            std::vector<std::uint8_t> out(4);
            ctl::U32Record{v}.encode(out);
            return out;
        };
        std::vector<std::uint8_t> out;
        switch (r.code) {
            case ctl::kGetVersion:
                out = u32(ctl::kDriverVersion);
                break;
            case ctl::kGetState:
                out = u32(raw(c ? ctl::FilterState::Protected : ctl::FilterState::Passthrough));
                break;
            case ctl::kGetDriveSelection:
                out = u32(c ? 2 : 1);
                break;
            case ctl::kGetMode:
                out.resize(ctl::ModeRecord::kSize);
                ctl::ModeRecord{
                    raw(c ? ctl::ProtectionMode::On : ctl::ProtectionMode::OffForRestarts),
                    c ? 0u : 3u}
                    .encode(out);
                break;
            case ctl::kGetClusterUsage:
                if (!c)
                    return {platform::ControlOutcome::Answered, STATUS_INVALID_DEVICE_STATE, 0, {}};
                out.resize(ctl::ClusterUsageRecord::kSize);
                ctl::ClusterUsageRecord{8, 52000, 187000}.encode(out);
                break;
            case ctl::kGetPasswordDigest: {
                const auto d = PasswordDigest(Password::from_utf8("beispiel"));
                out.assign(d.begin(), d.end());
                break;
            }
            default:
                return {platform::ControlOutcome::Answered, STATUS_INVALID_DEVICE_REQUEST, 0, {}};
        }
        return {platform::ControlOutcome::Answered, STATUS_SUCCESS,
                static_cast<std::uint32_t>(out.size()), out};
    }
};

int screenshots(const std::filesystem::path& dir) {
    namespace fs = std::filesystem;
    fs::create_directories(dir);
    const fs::path sample = dir / ".zvkm-sample";
    fs::remove_all(sample);
    const platform::StationPaths paths{sample, sample / "run"};
    fs::create_directories(sample);
    bool ok = true;
    {
        platform::Registry registry(sample / "registry.db");
        ok &=
            registry
                .write_string(platform::Hive::LocalMachine, kProductKey, "Version", "zorvik5.0.0.1")
                .has_value();
        ok &= registry
                  .write_string(platform::Hive::LocalMachine, kCurrentVersionKey,
                                "CurrentBuildNumber", "19045")
                  .has_value();
        ok &= platform::UsbDevice::install(paths);
        SampleVolumes volumes;
        DriverEnvironment denv;
        denv.volumes = &volumes;
        denv.registry = &registry;
        denv.drives = {[] { return std::uint32_t{0b1100}; },
                       [](const std::string&) { return kDriveFixed; }};
        denv.program_version = kVersion;
        DriverCalls calls(ProgramKind::Manager, denv);
        UsbControl usb(paths);
        usb.UsbSetLevel(2);
        gui::QtDialogs dialogs;
        ManagerEnv env{calls,
                       registry,
                       usb,
                       dialogs,
                       paths,
                       [](platform::SystemAction) {},
                       [](std::string_view, std::string_view) { return false; },
                       [](std::function<void()> f) { f(); },
                       {}};
        MainPresenter main(env, [](const std::string& l) -> std::optional<VolumeFacts> {
            if (l == "C:")
                return VolumeFacts{"System", "NTFS", 64LL << 30, 23LL << 30,
                                   DriveFactsSource::mounted};
            return VolumeFacts{"Daten", "NTFS", 200LL << 30, 150LL << 30,
                               DriveFactsSource::mounted};
        });
        main.user_name = "admin";
        main.create();
        SignInPresenter signin(env, main);
        signin.create();
        SignInWindow signin_window(signin);
        ok &= gui::save_screenshot(signin_window, dir / "zvkm-signin.png");

        MainWindow window(main);
        main.on_change = [&] { window.refresh(); };
        window.refresh();
        ok &= gui::save_screenshot(window, dir / "zvkm-main.png");
        window.show_task(Task::drives);
        main.select_drive(0);
        ok &= gui::save_screenshot(window, dir / "zvkm-drives.png");
        window.show_task(Task::usb);
        ok &= gui::save_screenshot(window, dir / "zvkm-usb.png");
        window.show_task(Task::advanced);
        ok &= gui::save_screenshot(window, dir / "zvkm-advanced.png");
        window.show_task(Task::update);
        main.set_update_label(
            gui::fill_in(gui::translate("zvkm", "Es wurden %1 Update(s) gefunden."), {"3"}), true);
        ok &= gui::save_screenshot(window, dir / "zvkm-update.png");
        window.show_task(Task::password);
        ok &= gui::save_screenshot(window, dir / "zvkm-password.png");
        window.show_task(Task::info);
        ok &= gui::save_screenshot(window, dir / "zvkm-info.png");

        CommitPresenter commit(env, main);
        CommitDialog commit_dialog(commit);
        commit.on_change = [&] { commit_dialog.refresh(); };
        commit.show();
        ok &= gui::save_screenshot(commit_dialog, dir / "zvkm-commit.png");
        commit_dialog.panels()->setCurrentIndex(1);
        commit_dialog.status()->setText(
            gui::qtranslate("zvkm", "Änderungen von Laufwerk C: werden übernommen."));
        ok &= gui::save_screenshot(commit_dialog, dir / "zvkm-commit-progress.png");

        DeactivatePresenter deactivate(env, main);
        DeactivateDialog deactivate_dialog(deactivate);
        deactivate.on_change = [&] { deactivate_dialog.refresh(); };
        deactivate.show(false);
        deactivate.choose(DeactivateOption::Until);
        ok &= gui::save_screenshot(deactivate_dialog, dir / "zvkm-deactivate.png");
        deactivate.choose(DeactivateOption::Restarts);
        deactivate_dialog.count()->setValue(2);
        ok &= gui::save_screenshot(deactivate_dialog, dir / "zvkm-deactivate-restarts.png");
    }
    fs::remove_all(sample);
    ok &= job_editor_screenshots(dir);
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    // Answered before any window, so it works without a display.
    const control::CommandLine command_line(control::ProgramUsage{
        .name = "zvkm",
        .synopsis = {platform::msg_key("[--root ORDNER] [--run ORDNER]"),
                     platform::msg_key("--screenshots ORDNER")},
        .summary = platform::msg_key("der Manager: die Volumes dieses PCs verwalten"),
        .details = {platform::msg_key(
            "--screenshots ORDNER bildet jedes Fenster mit Beispielinhalt in ORDNER ab.")},
        .value_options = {"--root", "--run", "--screenshots"}});
    if (const auto answered = command_line.start(argc, argv, std::cout)) return *answered;
    std::vector<std::string> args(argv + 1, argv + argc);
    auto overrides = platform::take_path_args(args);
    if (!overrides) return command_line.usage_error(overrides.error(), std::cerr);
    if (const auto wrong = control::only_options(args, {"--screenshots"}))
        return command_line.usage_error(*wrong, std::cerr);
    gui::Application app(argc, argv, "zvkm");
    QApplication::setApplicationDisplayName(gui::qtranslate("zvkm", "zorvik Manager"));
    if (auto dir = gui::screenshot_dir(argc, argv)) return screenshots(*dir);

    const platform::StationPaths paths = platform::resolve_paths(*overrides);
    const platform::Registry registry = platform::station_registry(paths);
    platform::SocketVolumeControl volumes(paths);
    platform::CommandPower power(platform::PowerCommands::load(paths));
    gui::QtDialogs dialogs;
    DriverEnvironment denv = station_environment(paths, &volumes, &registry, &power);
    denv.program_version = kVersion;
    // Failures may be seen on a worker: the box is shown from the window thread.
    auto report = [&dialogs](const std::string& text) {
        post_to_window_thread([&dialogs, text] { dialogs.error(kCaption, text); });
    };
    denv.report = report;
    DriverCalls calls(ProgramKind::Manager, denv);
    UsbControl usb(paths, report);
    const auto actions = platform::SystemActions::load(paths);
    ManagerEnv env{
        calls,
        registry,
        usb,
        dialogs,
        paths,
        [&actions](platform::SystemAction a) { platform::run_system_action(actions, a); },
        [&paths](std::string_view q, std::string_view t) { return send_queue_text(paths, q, t); },
        post_to_window_thread,
        {}};

    // One Manager at a time: a second one ends at once.
    auto instance = platform::InstanceLock::acquire(platform::instance_lock_path("zvkm"));
    if (!instance && instance.error() == platform::InstanceError::AlreadyRunning) {
        dialogs.error(kCaption, "Diese Anwendung kann nur einmal gestartet werden.");
        return 1;
    }

    MainPresenter main(env, station_drive_facts(paths, calls));
    if (!main.start_checks(platform::is_local_admin(::getuid(), ::getgid()), UserName())) return 1;

    SignInPresenter signin(env, main);
    CommitPresenter commit(env, main);
    DeactivatePresenter deactivate(env, main);
    SignInWindow signin_window(signin);
    MainWindow main_window(main);
    CommitDialog commit_dialog(commit, &signin_window);
    DeactivateDialog deactivate_dialog(deactivate, &signin_window);
    dialogs.set_parent(&signin_window);

    main.on_change = [&] { main_window.refresh(); };
    signin.on_change = [&] { signin_window.refresh(); };
    commit.on_change = [&] { commit_dialog.refresh(); };
    deactivate.on_change = [&] { deactivate_dialog.refresh(); };

    auto open_commit = [&] { commit_dialog.open_modal(); };
    signin.show_main = [&] {
        main.view_filter();
        main_window.show();
        signin_window.hide();
        dialogs.set_parent(&main_window);
    };
    signin.open_commit = open_commit;
    main.open_commit = open_commit;
    signin.open_deactivation = [&] {
        deactivate.show(true);
        deactivate_dialog.show();
    };
    main.open_deactivation = [&] {
        deactivate.show(false);
        deactivate_dialog.show();
    };
    signin.quit = [] { QApplication::quit(); };
    commit.close = [&] { commit_dialog.done(0); };
    commit.on_committed = [&] { signin.after_commit(); };
    commit.deactivate_now = [&] {
        deactivate_now(calls);
        main.apply(ProtectionEvent::Deactivated,
                   "Schutz wird nach dem Neustart dauerhaft deaktiviert");
    };
    deactivate.close = [&] { deactivate_dialog.hide(); };
    deactivate.show_main = [&] {
        if (signin_window.isHidden()) main_window.show();
    };
    // The job editor: one presenter for the whole run, shown modally over the main window.
    gui::QtClock clock;
    const auto job_editor = job_editor_opener(registry, paths, clock);
    main.open_job_editor = [&] { job_editor(&main_window); };

    platform::AptAgent agent;
    UpdateRun update(env, agent,
                     {[&](const std::string& t) { main.set_update_label(t, true); },
                      [&](bool on) {
                          main.set_update_enabled(on);
                          main_window.refresh();
                      }});
    main_window.start_update = [&] {
        QTimer::singleShot(5000, &main_window, [&] { update.start(); });
    };
    main_window.may_close = [&] { return main.may_close(update.started() && !update.finished()); };
    main_window.on_closed = [] { QApplication::quit(); };

    // Window creation may ask the first-start question before the sign-in window shows.
    main.create();
    main.ensure_default_password();
    signin.create();
    signin_window.show();
    const int rc = app.exec();
    // A question the run posted just before the end still gets its answer.
    update.windows_gone();
    while (update.started() && !update.finished()) {
        QApplication::processEvents();
        QThread::msleep(50);
    }
    commit.join();
    update.join();
    return rc;
}
