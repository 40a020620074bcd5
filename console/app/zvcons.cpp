// zvcons: the network console's window.
//   zvcons [--db FILE]
//   zvcons --screenshots DIR
#include <unistd.h>

#include <QApplication>
#include <QMetaObject>
#include <QTimer>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "base/text.h"
#include "common/md5.h"
#include "console/core/console.h"
#include "console/presenters/database_presenter.h"
#include "console/presenters/remote_files.h"
#include "console/presenters/window_presenter.h"
#include "console/qt/console_dialogs.h"
#include "console/qt/job_list_window.h"
#include "console/qt/job_screenshots.h"
#include "console/qt/main_window.h"
#include "console/qt/remote_screenshots.h"
#include "console/qt/remote_windows.h"
#include "control/command_line.h"
#include "gui/app.h"
#include "gui/qt_clock.h"
#include "gui/qt_dialogs.h"
#include "gui/screenshot.h"
#include "platform/accounts.h"
#include "platform/messages.h"
#include "platform/paths.h"
#include "platform/single_instance.h"
#include "platform/system_info.h"
#include "transfer/ftp_client.h"

namespace {

namespace fs = std::filesystem;
using namespace zv;
using namespace zv::console;

// Runs a function on the window thread: the core's view calls come from the listener too.
WindowPresenter::Post poster(QObject& receiver) {
    return [&receiver](std::function<void()> f) {
        QMetaObject::invokeMethod(&receiver, std::move(f), Qt::QueuedConnection);
    };
}

// Boxes of the sample run: every question takes Yes, nothing is shown.
class SampleDialogs : public gui::Dialogs {
  public:
    gui::Answer show(const gui::Message& m) override {
        return m.buttons == gui::Buttons::ok ? gui::Answer::ok : gui::Answer::yes;
    }
};

TStatusRecord sample_pc(const std::string& name, int host, std::int32_t state,
                        const std::string& drives, const std::string& password,
                        const std::string& version = "Build-510") {
    TStatusRecord r;
    r.computer_name = utf8_to_ansi(name);
    r.station_address = "192.168.10." + std::to_string(host);
    r.product_version = version;
    r.protection_state = state;
    r.password_digest = md5_hex(password);
    r.drive_list = drives;
    r.usb_level = host % 4;
    return r;
}

void settle() {
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

// A lab of twelve PCs in two rooms, the window in both views with the detail panel filled,
// and each dialog; nothing is sent beyond this machine's loopback.
int screenshots(const fs::path& dir) {
    const fs::path tmp = fs::temp_directory_path() / ("zvcons-shots-" + std::to_string(::getpid()));
    fs::create_directories(tmp);
    ConsoleSettings settings;
    settings.database = tmp / "stations.db";
    settings.reply_address = "127.0.0.1";
    settings.status_broadcast = {"127.0.0.1", 9};
    settings.listener.address = "127.0.0.1";
    settings.listener.port = 0;
    settings.poll_interval = std::chrono::hours(1);
    settings.arp = [](const std::string& ip) -> std::optional<Mac> {
        Mac m{0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0};
        m[5] = static_cast<std::uint8_t>(std::stoi(ip.substr(ip.rfind('.') + 1)));
        return m;
    };
    SampleDialogs dialogs;
    gui::QtClock clock;
    QObject relay;
    WindowPresenter presenter(dialogs, poster(relay));
    Console console(settings, clock, &presenter);
    DatabasePresenter database(console, dialogs);
    qt::MainWindow window(presenter, console, dialogs);
    presenter.attach(console, nullptr, &window);
    bool ok = database.open();

    // Secure mode's keys beside the database; the first start makes the site's.
    if (auto keys = console.open_keys(true); !keys)
        std::cerr << "zvcons: secure mode unavailable: " << keys.error() << "\n";

    SignInPresenter sign_in(console, dialogs);
    qt::SignInDialog sign_in_window(sign_in);
    ok = gui::save_screenshot(sign_in_window, dir / "zvcons-signin.png") && ok;
    console.signed_in("kilp");

    window.resize(1320, 640);  // room for the "zuletzt gesehen" column of the sample
    window.show();
    std::string why;
    ok = presenter.show(window.report_view()->viewport()->width(), &why) && ok;
    settle();
    const std::vector<TStatusRecord> room1 = {
        sample_pc("PC-101-01", 11, 1, "C:1;D:2;", "kilp"),
        sample_pc("PC-101-02", 12, 1, "C:1;D:2;", "kilp"),
        sample_pc("PC-101-03", 13, 0, "C:0;D:0;", "kilp"),
        sample_pc("PC-101-04", 14, 1, "C:1;", "kilp"),
        sample_pc("PC-101-05", 15, 1, "C:2;D:1;", "anders"),
        sample_pc("PC-101-06", 16, 99, "", "kilp"),
        sample_pc("PC-101-07", 17, 1, "C:1;D:3;", "kilp", "222"),
    };
    const std::vector<TStatusRecord> room2 = {
        sample_pc("PC-102-01", 21, 1, "C:1;", "kilp"),
        sample_pc("PC-102-02", 22, 1, "C:1;", "kilp"),
        sample_pc("PC-102-03", 23, 0, "C:0;", "kilp"),
        sample_pc("PC-102-04", 24, 1, "C:1;", "kilp"),
        sample_pc("PC-102-05", 25, 1, "C:1;", "kilp"),
    };
    for (const auto* room : {&room1, &room2})
        for (const auto& r : *room) console.apply_status_record(r);
    presenter.add_group("Raum 101");
    presenter.add_group("Raum 102");
    settle();
    std::vector<std::string> names1, names2;
    for (const auto& r : room1) names1.push_back(r.computer_name);
    for (const auto& r : room2) names2.push_back(r.computer_name);
    presenter.set_marked(names2);
    console.move_stations(names2, "Raum 102");
    presenter.set_marked(names1);
    console.move_stations(names1, "Raum 101");
    settle();
    presenter.group_clicked(1);
    // A new round: every PC but one answers, and that one is tinted after three polls.
    presenter.trigger(Command::Refresh);
    for (const auto& r : room1)
        if (r.computer_name != "PC-101-04") console.apply_status_record(r);
    for (int i = 0; i < 3; ++i) console.broadcast_status();
    console.apply_status_record([] {
        auto r = sample_pc("PC-101-07", 17, 1, "C:1;D:3;", "kilp", "222");
        r.message = utf8_to_ansi("Neustart für Updates nötig");
        return r;
    }());
    settle();
    window.groups_changed();
    presenter.trigger(Command::ToggleColumn, static_cast<int>(Column::LastSeen));
    presenter.header_clicked(Column::Name);
    settle();
    const int focus = window.model()->rowCount() > 1 ? 1 : 0;
    window.report_view()->selectionModel()->select(
        window.model()->index(focus, 0),
        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    presenter.row_clicked(window.model()->name_at(focus));
    settle();
    ok = gui::save_screenshot(window, dir / "zvcons-main-list.png") && ok;
    presenter.trigger(Command::ViewIcons);
    settle();
    ok = gui::save_screenshot(window, dir / "zvcons-main-icons.png") && ok;

    qt::ConsolePasswordWindow password(console, dialogs, &window);
    ok = gui::save_screenshot(password, dir / "zvcons-password.png") && ok;
    qt::NewPasswordWindow new_password(
        console, dialogs, [] { return std::vector<std::string>(); }, &window);
    ok = gui::save_screenshot(new_password, dir / "zvcons-newpassword.png") && ok;
    qt::AuthenticateWindow authenticate(&window);
    ok = gui::save_screenshot(authenticate, dir / "zvcons-authenticate.png") && ok;
    qt::GroupNameDialog add_group(
        {}, [](const std::string&) { return true; }, &window);
    ok = gui::save_screenshot(add_group, dir / "zvcons-group-add.png") && ok;
    qt::InfoWindow info(&window);
    ok = gui::save_screenshot(info, dir / "zvcons-info.png") && ok;
    job_editor_screenshots(dir);
    remote_screenshots(dir);
    console.close();
    std::error_code ec;
    fs::remove_all(tmp, ec);
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    // Answered before any window, so it works without a display.
    const control::CommandLine command_line(control::ProgramUsage{
        .name = "zvcons",
        .synopsis = {platform::msg_key("[--db DATEI]"), platform::msg_key("--screenshots ORDNER")},
        .summary = platform::msg_key("die Netzwerkkonsole für die geschützten PCs eines Raums"),
        .details = {platform::msg_key(
                        "--db DATEI: die Stationsdatenbank; --screenshots ORDNER bildet jedes"),
                    platform::msg_key("Fenster mit Beispielinhalt in ORDNER ab.")},
        .value_options = {"--db", "--screenshots"},
        .domain = platform::kConsoleMessageDomain});
    if (const auto answered = command_line.start(argc, argv, std::cout)) return *answered;
    if (const auto wrong =
            control::only_options({argv + 1, argv + argc}, {"--db", "--screenshots"}))
        return command_line.usage_error(*wrong, std::cerr);
    const auto shots = gui::screenshot_dir(argc, argv);
    ConsoleSettings settings;
    settings.database = default_database_path();
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--db" && i + 1 < argc)
            settings.database = argv[++i];
        else if (a.starts_with("--db="))
            settings.database = a.substr(5);
    }
    gui::Application app(argc, argv, "zvcons", gui::kConsoleCatalogName);
    QApplication::setApplicationDisplayName(gui::to_qt(kApplicationTitle));
    if (shots) return screenshots(*shots);

    gui::QtDialogs dialogs;
    gui::QtClock clock;
    QObject relay;
    WindowPresenter presenter(dialogs, poster(relay));
    Console console(settings, clock, &presenter);
    DatabasePresenter database(console, dialogs);

    std::optional<platform::InstanceLock> instance;
    const auto outcome = run_startup(
        {[&] {
             auto lock = platform::InstanceLock::acquire(platform::instance_lock_path("zvcons"));
             if (lock)
                 instance.emplace(std::move(*lock));
             else if (lock.error() == platform::InstanceError::Failed)
                 std::cerr << "zvcons: "
                           << platform::msg(
                                  "keine Sperrdatei gegen eine zweite Kopie; es geht ohne "
                                  "weiter")
                           << "\n";
             return lock || lock.error() != platform::InstanceError::AlreadyRunning;
         },
         [] { return platform::is_local_admin(::geteuid(), ::getegid()); },
         [&] { return database.open(); }},
        dialogs);
    if (outcome != StartupOutcome::Run) return outcome == StartupOutcome::NoDatabase ? 1 : 2;
    // Secure mode's keys beside the database; the first start makes the site's. Without
    // them the window still works with stations in legacy mode.
    if (auto keys = console.open_keys(true); !keys)
        dialogs.error(
            kApplicationTitle,
            gui::translate("zvcons", "Der sichere Modus ist nicht verfügbar: ") + keys.error());

    SignInPresenter sign_in(console, dialogs);
    qt::SignInDialog sign_in_window(sign_in);
    if (sign_in_window.exec() != QDialog::Accepted) return 0;

    qt::MainWindow window(presenter, console, dialogs);
    // The file transfers: the sealed channel to enrolled stations, the FTP endpoint through
    // libcurl to the others, the job editor and the update and log windows. Their fixed
    // waits keep the window painting.
    ConsoleStations stations(console);
    const auto ftp = console_file_client(console);
    gui::QtFileDialogs file_dialogs(&window);
    QtRemoteJobEditor editor(&window);
    QtRemoteWindows remote_windows(&window);
    RemoteFiles remote({stations, *ftp, dialogs, file_dialogs, clock, editor, remote_windows,
                        platform::computer_name(), installer_folder(platform::resolve_paths()),
                        [](std::chrono::milliseconds wait) {
                            const auto end = std::chrono::steady_clock::now() + wait;
                            while (std::chrono::steady_clock::now() < end)
                                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
                        }});
    presenter.attach(console, &remote, &window);
    dialogs.set_parent(&window);
    window.show();
    std::string why;
    if (!presenter.show(window.report_view()->viewport()->width(), &why))
        dialogs.error(kApplicationTitle, "Der Statusempfang konnte nicht gestartet werden: " + why);
    return app.exec();
}
