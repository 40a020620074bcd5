// zvstat: the status display of a station, started in the user's session at login. It
// shows in the notification area whether the PC is protected, follows the commits, starts
// the Manager and blocks keyboard and mouse while the service asks for it.
//   zvstat [--root DIR] [--run DIR]          run until the session ends (or SIGTERM)
//   zvstat --screenshots DIR                 picture every window into DIR and exit
#include <unistd.h>
#include <QApplication>
#include <QGridLayout>
#include <QScreen>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <iostream>

#include "control/command_line.h"
#include "gui/app.h"
#include "gui/qt_clock.h"
#include "gui/screenshot.h"
#include "gui/translate.h"
#include "statusdisplay/input_block.h"
#include "statusdisplay/status_queues.h"
#include "statusdisplay/tray.h"
#include "statusdisplay/tray_images.h"
#include "stores/registry.h"

namespace {

using namespace zv;
using namespace zv::statusdisplay;

void log_line(const std::string& line) { std::cerr << "zvstat: " << line << std::endl; }

int signal_pipe[2] = {-1, -1};
void on_signal(int) {
    const char c = 1;
    [[maybe_unused]] auto n = ::write(signal_pipe[1], &c, 1);
}

class NoStation : public StationLink {
  public:
    bool service_running() override { return false; }
    void request_status() override {}
    bool start_program(const std::filesystem::path&, const std::filesystem::path&) override {
        return false;
    }
};

bool save_widget(QWidget& w, const std::filesystem::path& file) {
    w.show();
    QApplication::processEvents();
    QApplication::processEvents();
    const bool ok = w.grab().save(QString::fromStdString(file.string()), "PNG");
    w.hide();
    return ok;
}

// Every window with sample content; nothing of the station is touched.
int screenshots(const std::filesystem::path& dir) {
    std::filesystem::create_directories(dir);
    platform::Registry registry(dir / ".zvstat-sample.db");
    NoStation station;
    gui::QtClock clock;
    StatusPresenter presenter(registry, station, clock, translated_status_texts());
    TrayStatusRecord r;
    r.driver_version = "4.0.1.7";
    r.overall_status = kStatusOn;
    presenter.status_record(r);
    TrayView view(presenter, {}, false);
    presenter.on_change = [&] { view.refresh(); };
    bool ok = true;

    presenter.show_about();
    view.about().version().setText(QStringLiteral("zorvik4.0.0.12"));
    view.about().hide();
    ok &= gui::save_screenshot(view.about(), dir / "zvstat_about.png");

    view.menu().setActiveAction(&view.info_action());
    ok &= save_widget(view.menu(), dir / "zvstat_menu.png");

    InputBlockWindow block({}, {});
    block.resize(960, 540);
    ok &= save_widget(block, dir / "zvstat_input_block.png");

    // The five images at their real sizes and enlarged.
    QWidget sheet;
    sheet.setWindowTitle(gui::qtranslate("zvstat", "Symbole der Statusanzeige"));
    auto* grid = new QGridLayout(&sheet);
    const char* names[] = {gui::tr_noop("Schutz an"), gui::tr_noop("Schutz aus"),
                           gui::tr_noop("Konfigurieren"), gui::tr_noop("Informationen"),
                           gui::tr_noop("Übernahme")};
    for (int i = 0; i < kTrayImageCount; ++i) {
        const auto image = static_cast<TrayImage>(i);
        auto* name = new QLabel(
            QString::number(i) + QLatin1Char(' ') + gui::qtranslate("zvstat", names[i]), &sheet);
        grid->addWidget(name, 0, i, Qt::AlignHCenter);
        int row = 1;
        // Real 16 and 22 px, then 16 and 22 px blown up pixel by pixel (what a panel shows,
        // judged up close), then drawn large.
        const QPixmap pictures[] = {
            draw_tray_image(image, 16), draw_tray_image(image, 22),
            draw_tray_image(image, 16).scaled(64, 64, Qt::KeepAspectRatio, Qt::FastTransformation),
            draw_tray_image(image, 22).scaled(88, 88, Qt::KeepAspectRatio, Qt::FastTransformation),
            draw_tray_image(image, 96)};
        for (const QPixmap& pm : pictures) {
            auto* l = new QLabel(&sheet);
            l->setPixmap(pm);
            l->setAlignment(Qt::AlignCenter);
            grid->addWidget(l, row++, i, Qt::AlignHCenter);
        }
    }
    grid->setHorizontalSpacing(24);
    grid->setContentsMargins(16, 14, 16, 14);
    ok &= gui::save_screenshot(sheet, dir / "zvstat_icons.png");
    std::filesystem::remove(dir / ".zvstat-sample.db");
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    // Answered before any window, so it works without a display.
    const control::CommandLine command_line(control::ProgramUsage{
        .name = "zvstat",
        .synopsis = {platform::msg_key("[--root ORDNER] [--run ORDNER]"),
                     platform::msg_key("--screenshots ORDNER")},
        .summary = platform::msg_key("die Statusanzeige jeder Sitzung"),
        .details = {platform::msg_key("Läuft bis zum Ende der Sitzung (oder SIGTERM)."),
                    platform::msg_key("--screenshots ORDNER bildet jedes Fenster in ORDNER ab.")},
        .value_options = {"--root", "--run", "--screenshots"}});
    if (const auto answered = command_line.start(argc, argv, std::cout)) return *answered;
    std::vector<std::string> args(argv + 1, argv + argc);
    auto overrides = platform::take_path_args(args);
    if (!overrides) return command_line.usage_error(overrides.error(), std::cerr);
    if (const auto wrong = control::only_options(args, {"--screenshots"}))
        return command_line.usage_error(*wrong, std::cerr);
    gui::Application app(argc, argv, "zvstat");
    QApplication::setApplicationDisplayName(gui::qtranslate("zvstat", "zorvik Statusanzeige"));
    QApplication::setQuitOnLastWindowClosed(false);
    if (auto dir = gui::screenshot_dir(argc, argv)) return screenshots(*dir);

    const platform::StationPaths paths = platform::resolve_paths(*overrides);
    const platform::Registry registry = platform::station_registry(paths);
    RealStationLink station(paths, log_line);
    gui::QtClock clock;
    StatusPresenter presenter(registry, station, clock, translated_status_texts());

    // Our own queues come first, so the service's first answer finds them.
    QObject window_thread;
    StatusQueues queues(
        paths, presenter,
        [&window_thread](std::function<void()> f) {
            QMetaObject::invokeMethod(&window_thread, std::move(f), Qt::QueuedConnection);
        },
        log_line, ::getuid());

    TrayView view(presenter, log_line, true);
    presenter.on_change = [&] { view.refresh(); };
    presenter.start();

    InputBlockWindow block_window(log_line, device_fallback(paths));
    // The native window, its fonts and its first picture are made now, so that a block
    // only maps it and a release is never stuck behind a first paint.
    block_window.winId();
    block_window.resize(QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->size()
                                                         : QSize(1024, 768));
    (void)block_window.grab();
    InputBlock block(paths, block_window);

    // SIGTERM / SIGINT end the event loop, so a held block is released on the way out.
    if (::pipe(signal_pipe) == 0) {
        std::signal(SIGTERM, on_signal);
        std::signal(SIGINT, on_signal);
    }
    QSocketNotifier quit(signal_pipe[0], QSocketNotifier::Read);
    QObject::connect(&quit, &QSocketNotifier::activated, [] { QApplication::quit(); });

    log_line("running, root " + paths.root.string() + ", run " + paths.run.string());
    const int rc = app.exec();
    queues.stop();
    return rc;
}
