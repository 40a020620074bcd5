// The console window with thousands of PCs in one group (a measurement program). The window
// is shown (offscreen unless QT_QPA_PLATFORM says otherwise); status records are applied
// through the core from several threads at once, as the listener's connection threads do,
// and the window thread takes them through its queue.
//
// For one poll answered by every station (5,000 or the count given as the argument) it
// reports the time until the station list shows every record, for new stations (each one
// a database row) and for known ones (after "Aktualisieren"), and the worst lateness of a
// 10 ms timer on the window thread meanwhile (the window stays responsive below 100 ms).
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "common/md5.h"
#include "console/core/console.h"
#include "console/presenters/database_presenter.h"
#include "console/presenters/window_presenter.h"
#include "console/qt/main_window.h"
#include "gui/app.h"
#include "gui/qt_clock.h"
#include "testing/scripted_dialogs.h"
#include "testing/temp_dir.h"

namespace {

using namespace zv;
using namespace zv::console;
using Clock = std::chrono::steady_clock;

const int kListenerThreads =
    std::getenv("ZV_BENCH_THREADS") ? std::atoi(std::getenv("ZV_BENCH_THREADS")) : 4;

std::string pc_name(int i) {
    std::string s = "PC-";
    s += std::to_string(i);
    return s;
}

std::string round_text(int round) {
    std::string s = "r";
    s += std::to_string(round);
    return s;
}

struct Figures {
    double shown_ms = -1;
    double worst_late_ms = 0;
    double longest_slice_ms = 0;
};

}  // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 5000;
    if (count <= 0) {
        std::fprintf(stderr, "usage: bench_console_window [STATIONS]\n");
        return 64;
    }
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    gui::Application app(argc, argv, "bench_console_window");

    zv::test::TempDir tmp;
    testing::ScriptedDialogs dialogs;
    gui::QtClock clock;
    ConsoleSettings settings;
    settings.database = tmp.path() / "stations.db";
    settings.reply_address = "127.0.0.1";
    settings.status_broadcast = {"127.0.0.1", 9};  // nothing answers: the records come below
    settings.listener.address = "127.0.0.1";
    settings.listener.port = 0;
    settings.poll_interval = std::chrono::hours(1);
    settings.arp = [](const std::string&) { return std::optional<Mac>(); };
    QObject relay;
    // The longest piece of work the core's records cost the window thread at once.
    double longest_slice = 0;
    WindowPresenter presenter(dialogs, [&relay, &longest_slice](std::function<void()> f) {
        QMetaObject::invokeMethod(
            &relay,
            [&longest_slice, f = std::move(f)] {
                const auto t0 = Clock::now();
                f();
                const double ms =
                    std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
                if (ms > longest_slice) longest_slice = ms;
            },
            Qt::QueuedConnection);
    });
    Console console(settings, clock, &presenter);
    DatabasePresenter database(console, dialogs);
    qt::MainWindow window(presenter, console, dialogs);
    presenter.attach(console, nullptr, &window);
    dialogs.answer(gui::Answer::yes);
    if (!database.open()) return 1;
    console.signed_in("kilp");
    window.resize(1200, 700);
    window.show();
    std::string why;
    if (!presenter.show(window.report_view()->viewport()->width(), &why)) {
        std::fprintf(stderr, "console: %s\n", why.c_str());
        return 1;
    }

    // The window thread's pulse: how late does a 10 ms timer fire at worst?
    double worst_late = 0;
    QElapsedTimer since_tick;
    QTimer pulse;
    pulse.setTimerType(Qt::PreciseTimer);
    QObject::connect(&pulse, &QTimer::timeout, [&] {
        const double late = static_cast<double>(since_tick.nsecsElapsed()) / 1e6 - 10.0;
        if (late > worst_late) worst_late = late;
        since_tick.restart();
    });
    since_tick.start();
    pulse.start(10);

    const auto hint = StationListModel::index(Column::Hint);
    auto one_poll = [&](int round) {
        Figures f;
        const std::string text = round_text(round);
        QApplication::processEvents();
        worst_late = 0;
        longest_slice = 0;
        since_tick.restart();
        const auto start = Clock::now();
        std::vector<std::thread> listeners;
        for (int t = 0; t < kListenerThreads; ++t)
            listeners.emplace_back([&, t] {
                for (int i = t; i < count; i += kListenerThreads) {
                    TStatusRecord r;
                    r.computer_name = pc_name(i);
                    r.station_address = "127.1.0.1";
                    r.product_version = "Build-510";
                    r.protection_state = 1;
                    r.drive_list = "C:2;";
                    r.password_digest = md5_hex("kilp");
                    r.message = text;
                    console.apply_status_record(std::move(r));
                }
            });
        // Bounded: a list that never fills ends the round after two minutes.
        QEventLoop loop;
        QTimer check;
        QObject::connect(&check, &QTimer::timeout, [&] {
            const auto& rows = presenter.model().rows();
            bool all = static_cast<int>(rows.size()) == count;
            for (std::size_t i = 0; all && i < rows.size(); ++i) all = rows[i].cells[hint] == text;
            const bool timed_out = Clock::now() - start > std::chrono::minutes(2);
            if (all)
                f.shown_ms =
                    std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            if (all || timed_out) loop.quit();
        });
        check.start(5);
        loop.exec();
        for (auto& l : listeners) l.join();
        f.worst_late_ms = worst_late;
        f.longest_slice_ms = longest_slice;
        return f;
    };

    std::printf("console window, %d stations in one group (offscreen)\n", count);
    const Figures fresh = one_poll(1);
    auto print = [](const char* what, const Figures& f) {
        std::printf(
            "  %-15s list shows every record after %8.1f ms; window timer worst lateness %6.1f ms; "
            "longest slice of record work %5.1f ms\n",
            what, f.shown_ms, f.worst_late_ms, f.longest_slice_ms);
    };
    print("new stations:", fresh);
    presenter.trigger(Command::Refresh);
    const Figures known = one_poll(2);
    print("known stations:", known);
    // Timer lateness also counts the time other processes hold both cores.
    std::printf("  load average while measured: %s", [] {
        static char buf[64] = "?\n";
        if (FILE* f = std::fopen("/proc/loadavg", "r")) {
            if (!std::fgets(buf, sizeof buf, f)) buf[0] = 0;
            std::fclose(f);
        }
        return buf;
    }());
    const bool ok = fresh.shown_ms >= 0 && known.shown_ms >= 0 && fresh.worst_late_ms < 100 &&
                    known.worst_late_ms < 100;
    std::printf("  %s\n",
                ok ? "responsive: every lateness below 100 ms" : "NOT responsive or incomplete");
    pulse.stop();
    window.close();
    return ok ? 0 : 1;
}
