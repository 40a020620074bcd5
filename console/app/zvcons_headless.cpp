// zvcons-cli: the network console without its window. It runs the console core with a
// clock of its own, prints the station table, and sends commands to a group or to named
// stations, so a lab (or a script) can steer PCs before the window exists.
//
//   zvcons-cli [options] watch [SECONDS]          poll and print the table until stopped
//   zvcons-cli [options] list [--json]            the stations the database knows
//                                                 (JSON: console/core/station_report.h)
//   zvcons-cli [options] groups | stations        their names, one a line (for completion)
//   zvcons-cli [options] add-group NAME
//   zvcons-cli [options] move STATION GROUP
//   zvcons-cli [options] wake-target GROUP [A[:PORT] | -]
//                                                 the group's own Wake-on-LAN target (for PCs
//                                                 behind a router); "-" returns to the default
//   zvcons-cli [options] send CODE [DATA] (--group G | --station S ...)
//   zvcons-cli [options] wake (--group G | --station S ...)
//
// Options: --db FILE, --password PW (the console password; default: the stored one),
//   --auth PW (a station password to prove, repeatable), --reply-address A,
//   --broadcast A[:PORT], --listen A, --wake-target A[:PORT], --poll-ms N, --wait SECONDS
//   (how long send/wake wait for the stations to report), --debug,
//   --metrics-dir DIR (watch writes DIR/zorvik_console.prom each round when DIR exists;
//   default /var/lib/prometheus/node-exporter), --no-metrics.
#include <poll.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <stdexcept>
#include <thread>

#include "base/text.h"
#include "console/core/console.h"
#include "console/core/station_report.h"
#include "console/presenters/database_presenter.h"
#include "console/presenters/group_presenter.h"
#include "control/command_line.h"
#include "platform/file_replace.h"
#include "platform/messages.h"

namespace {

using namespace zv;
using namespace zv::console;
using namespace std::chrono_literals;

std::atomic<bool> g_stop{false};
void on_signal(int) { g_stop = true; }

// Boxes become lines on stderr; questions take their preselected answer.
class PrintedDialogs : public gui::Dialogs {
  public:
    gui::Answer show(const gui::Message& m) override {
        std::cerr << "[" << m.caption << "] " << m.text << "\n";
        return m.preselected;
    }
};

// Timers of the console's "window thread": the main loop fires them between waits.
class LoopClock : public gui::Clock {
  public:
    class LoopTimer : public gui::Timer {
      public:
        LoopTimer(LoopClock& c, std::function<void()> f) : clock(c), fire(std::move(f)) {
            clock.timers.push_back(this);
        }
        ~LoopTimer() override { std::erase(clock.timers, this); }
        void start(std::chrono::milliseconds i, bool r) override {
            interval = i;
            repeat = r;
            due = std::chrono::steady_clock::now() + i;
            on = true;
        }
        void stop() override { on = false; }
        bool active() const override { return on; }
        LoopClock& clock;
        std::function<void()> fire;
        std::chrono::milliseconds interval{0};
        std::chrono::steady_clock::time_point due{};
        bool repeat = false;
        bool on = false;
    };
    std::chrono::system_clock::time_point now() const override {
        return std::chrono::system_clock::now();
    }
    std::unique_ptr<gui::Timer> make_timer(std::function<void()> fire) override {
        return std::make_unique<LoopTimer>(*this, std::move(fire));
    }
    // Fires due timers until `until`, sleeping in short steps so signals are seen.
    void run_until(std::chrono::steady_clock::time_point until) {
        while (!g_stop && std::chrono::steady_clock::now() < until) {
            const auto now = std::chrono::steady_clock::now();
            for (auto* t : std::vector<LoopTimer*>(timers))
                if (t->on && t->due <= now) {
                    if (t->repeat)
                        t->due = now + t->interval;
                    else
                        t->on = false;
                    t->fire();
                }
            std::this_thread::sleep_for(20ms);
        }
    }
    std::vector<LoopTimer*> timers;
};

using platform::msg;
using platform::msgf;

Endpoint endpoint(const std::string& text, std::uint16_t default_port) {
    auto parsed = parse_endpoint(text, default_port);
    if (!parsed)
        throw std::invalid_argument(
            msgf("'{0}' ist keine IPv4-Adresse mit einem wahlweisen :PORT", {text}));
    return *parsed;
}

int number(const std::string& option, const std::string& text) {
    try {
        std::size_t used = 0;
        const int n = std::stoi(text, &used);
        if (used == text.size()) return n;
    } catch (const std::exception&) {
    }
    throw std::invalid_argument(msgf("{0} braucht eine Zahl, nicht '{1}'", {option, text}));
}

const char* status_text(std::int32_t s) {
    return s == 1 ? msg("Aktiviert") : s == 0 ? msg("Deaktiviert") : msg("unbekannt");
}

void print_table(const std::vector<StationEntry>& entries) {
    std::printf("%-20s %-16s %-15s %-17s %-10s %-11s %-4s %s\n", msg("Rechnername"), msg("Gruppe"),
                msg("IP-Adresse"), msg("MAC-Adresse"), msg("Version"), msg("Status"), msg("Auth"),
                msg("Hinweis"));
    for (const auto& e : entries)
        std::printf("%-20s %-16s %-15s %-17s %-10s %-11s %-4s %s\n",
                    ansi_to_utf8(e.record.computer_name).c_str(), e.group.c_str(),
                    e.record.station_address.c_str(), e.record.mac_address.c_str(),
                    version_column(ansi_to_utf8(e.record.product_version)).c_str(),
                    status_text(e.record.protection_state),
                    e.record.authenticated ? msg("Ja") : msg("Nein"),
                    ansi_to_utf8(e.record.message).c_str());
    std::fflush(stdout);
}

const control::ProgramUsage& cli_usage() {
    static const control::ProgramUsage u{
        "zvcons-cli",
        {platform::msg_key("[OPTIONEN] watch [SEKUNDEN] | list [--json] | groups | stations | "
                           "add-group NAME | move RECHNER GRUPPE"),
         platform::msg_key("[OPTIONEN] wake-target GRUPPE [A[:PORT] | -]"),
         platform::msg_key("[OPTIONEN] send CODE [DATEN] (--group G | --station S ...)"),
         platform::msg_key("[OPTIONEN] wake (--group G | --station S ...)")},
        platform::msg_key("die Netzwerkkonsole ohne Fenster"),
        {platform::msg_key(
             "Optionen: --db DATEI, --password KENNWORT (das Konsolenkennwort; sonst das"),
         platform::msg_key("  gespeicherte), --auth KENNWORT (ein Stationskennwort, mehrfach), "
                           "--reply-address A,"),
         platform::msg_key(
             "  --broadcast A[:PORT], --listen A, --wake-target A[:PORT], --poll-ms N,"),
         platform::msg_key(
             "  --wait SEKUNDEN (so lange warten send und wake auf die Meldungen), --debug,"),
         platform::msg_key(
             "  --metrics-dir ORDNER (die Datei zorvik_console.prom von watch), --no-metrics."),
         platform::msg_key("wake-target - kehrt zum Ziel der Konsole zurück.")},
        {"--db", "--password", "--auth", "--reply-address", "--broadcast", "--listen",
         "--wake-target", "--poll-ms", "--wait", "--group", "--station", "--metrics-dir"},
        false,
        platform::kConsoleMessageDomain};
    return u;
}

}  // namespace

int main(int argc, char** argv) {
    const control::CommandLine command_line(cli_usage());
    if (const auto answered = command_line.start(argc, argv, std::cout)) return *answered;
    ConsoleSettings settings;
    settings.database = default_database_path();
    std::optional<std::string> password;
    std::vector<std::string> auth;
    std::vector<std::string> words;
    std::vector<std::string> stations;
    std::optional<std::string> group;
    int wait_seconds = 12;
    bool json = false;
    std::optional<std::filesystem::path> metrics_dir =
        std::filesystem::path("/var/lib/prometheus/node-exporter");
    try {
        for (int i = 1; i < argc; ++i) {
            const std::string a = argv[i];
            auto value = [&]() -> std::string {
                if (i + 1 >= argc) throw std::invalid_argument(control::missing_value(a));
                return argv[++i];
            };
            if (a == "--db")
                settings.database = value();
            else if (a == "--password")
                password = value();
            else if (a == "--auth")
                auth.push_back(value());
            else if (a == "--reply-address")
                settings.reply_address = value();
            else if (a == "--broadcast")
                settings.status_broadcast = endpoint(value(), zv::kCommandPort);
            else if (a == "--listen")
                settings.listener.address = value();
            else if (a == "--wake-target")
                settings.wake_target = endpoint(value(), kWakePort);
            else if (a == "--poll-ms")
                settings.poll_interval = std::chrono::milliseconds(number(a, value()));
            else if (a == "--wait")
                wait_seconds = number(a, value());
            else if (a == "--group")
                group = value();
            else if (a == "--station")
                stations.push_back(utf8_to_ansi(value()));
            else if (a == "--json")
                json = true;
            else if (a == "--metrics-dir")
                metrics_dir = std::filesystem::path(value());
            else if (a == "--no-metrics")
                metrics_dir.reset();
            else if (a == "--debug")
                settings.debug = [](const std::string& s) { std::cerr << s << "\n"; };
            else if (a.starts_with("-") && a.size() > 1)
                throw std::invalid_argument(control::unknown_option(a));
            else
                words.push_back(a);
        }
    } catch (const std::exception& e) {
        return command_line.usage_error(e.what(), std::cerr);
    }
    if (words.empty()) return command_line.usage_error(msg("Kein Befehl"), std::cerr);
    const std::string command = words[0];
    const bool known = (command == "watch" && words.size() <= 2) || command == "list" ||
                       ((command == "groups" || command == "stations") && words.size() == 1) ||
                       (command == "add-group" && words.size() == 2) ||
                       (command == "move" && words.size() == 3) ||
                       (command == "wake-target" && (words.size() == 2 || words.size() == 3)) ||
                       (command == "send" && words.size() >= 2) || command == "wake";
    if (!known)
        return command_line.usage_error(msgf("Unbekannter Befehl: {0}", {command}), std::cerr);
    int watch_seconds = 0;
    try {
        if (command == "watch" && words.size() > 1) watch_seconds = number(command, words[1]);
    } catch (const std::exception& e) {
        return command_line.usage_error(e.what(), std::cerr);
    }

    signal(SIGINT, on_signal);
    signal(SIGTERM, on_signal);
    PrintedDialogs dialogs;
    LoopClock clock;
    Console console(settings, clock);
    // The names alone, for the shell's completion: never a question, never a new database.
    if ((command == "groups" || command == "stations") && words.size() == 1) {
        if (!console.database_exists() || !console.open_database()) return 1;
        std::vector<std::string> names;
        if (command == "groups") {
            console.build_group_list();
            names = console.group_list();
        } else {
            console.load_station_table();
            for (const auto& e : console.stations())
                names.push_back(ansi_to_utf8(e.record.computer_name));
        }
        for (const auto& n : names) std::printf("%s\n", n.c_str());
        console.close();
        return 0;
    }
    DatabasePresenter database(console, dialogs);
    if (!database.open()) return 1;
    const std::string stored = console.stored_console_password();
    if (password && *password != stored) {
        std::cerr << "zvcons-cli: " << msg("Falsches Kennwort") << "\n";
        return 1;
    }
    console.signed_in(password.value_or(stored));
    for (const auto& pw : auth) console.add_known_password(pw);

    if (command == "list") {
        console.load_station_table();
        if (json)
            std::printf("%s\n", stations_json(console.stations()).c_str());
        else
            print_table(console.stations());
        return 0;
    }
    if (command == "add-group" && words.size() == 2) {
        console.build_group_list();
        return GroupPresenter(console, dialogs).add(words[1]) ? 0 : 1;
    }
    if (command == "move" && words.size() == 3) {
        console.load_station_table();
        const bool ok = console.move_stations({utf8_to_ansi(words[1])}, words[2]);
        console.close();
        return ok ? 0 : 1;
    }

    if (command == "wake-target" && (words.size() == 2 || words.size() == 3)) {
        console.build_group_list();
        const auto groups = console.group_list();
        if (std::find(groups.begin(), groups.end(), words[1]) == groups.end()) {
            std::cerr << "zvcons-cli: " << msgf("keine Gruppe '{0}'", {words[1]}) << "\n";
            return 1;
        }
        if (words.size() == 3) {
            Endpoint target;  // "-": empty, the console's default
            try {
                if (words[2] != "-") target = endpoint(words[2], kWakePort);
            } catch (const std::invalid_argument& e) {
                return command_line.usage_error(e.what(), std::cerr);
            }
            if (!console.set_group_wake_target(words[1], target)) {
                std::cerr << "zvcons-cli: " << msg("die Datenbank hat die Änderung abgelehnt")
                          << "\n";
                return 1;
            }
        }
        const Endpoint now = console.wake_target_of(words[1]);
        std::printf("%s %s:%u\n", words[1].c_str(), now.address.c_str(), unsigned{now.port});
        console.close();
        return 0;
    }

    std::string why;
    if (!console.show(&why)) {
        std::cerr << "zvcons-cli: "
                  << msgf("Statusmeldungen können nicht empfangen werden: {0}", {why}) << "\n";
        return 1;
    }
    console.broadcast_status();  // the first round at once, not after five seconds
    int rc = 0;
    if (command == "watch") {
        const int seconds = watch_seconds;
        const auto end = seconds > 0
                             ? std::chrono::steady_clock::now() + std::chrono::seconds(seconds)
                             : std::chrono::steady_clock::time_point::max();
        while (!g_stop && std::chrono::steady_clock::now() < end) {
            clock.run_until(std::min(end, std::chrono::steady_clock::now() + 2s));
            std::printf("--\n");
            print_table(console.stations());
            // For the monitoring, only where a collector's folder is.
            std::error_code ec;
            if (metrics_dir && std::filesystem::is_directory(*metrics_dir, ec))
                platform::replace_file(*metrics_dir / kConsoleMetricsFileName,
                                       prometheus_text(station_metric_families(
                                           console.stations(), std::chrono::system_clock::now())));
        }
    } else if ((command == "send" && words.size() >= 2) || command == "wake") {
        auto targets = [&] { return group ? console.stations_of_group(*group) : stations; };
        // Wait until every target has reported in this session (or the time is up).
        const auto reported = [&] {
            const auto t = targets();
            return !t.empty() && std::all_of(t.begin(), t.end(), [&](const std::string& n) {
                auto e = console.station(n);
                return e && e->record.protection_state != 99;
            });
        };
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(wait_seconds);
        while (!g_stop && !reported() && std::chrono::steady_clock::now() < end)
            clock.run_until(std::chrono::steady_clock::now() + 200ms);
        if (command == "wake") {
            // Confirmed by typing the command.
            std::size_t sent = 0;
            for (const auto& n : targets()) {
                auto e = console.station(n);
                if (!e) continue;
                if (auto mac = parse_wake_mac(strip_mac_separators(e->record.mac_address)))
                    sent += DatagramSender().send(console.wake_target_of(e->group),
                                                  wake_datagram(*mac));
            }
            std::printf("%s\n", msgf("{0} Weckrufe gesendet", {std::to_string(sent)}).c_str());
        } else {
            rc = console.send_command(words[1], words.size() > 2 ? words[2] : "", Target::Selection,
                                      targets())
                     ? 0
                     : 1;
            clock.run_until(std::chrono::steady_clock::now() + std::chrono::seconds(wait_seconds));
        }
        print_table(console.stations());
    }
    console.close();
    return rc;
}
