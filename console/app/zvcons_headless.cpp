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
// Secure mode (keys in the database's folder; the first start makes the site key):
//   zvcons-cli [options] key                      this console's key, fingerprint and grant
//   zvcons-cli [options] site-key [--rotate]      make the site key / replace it (overlap)
//   zvcons-cli [options] grant --name N --days D [--allow "W1 W2"] KEYTEXT
//                                                 the site's grant for another console key
//   zvcons-cli [options] use-grant GRANTTEXT      take the grant the site console made
//   zvcons-cli [options] revoke SERIAL            withdraw a grant
//   zvcons-cli [options] set-key STATION KEYTEXT [legacy|mixed|secure]
//   zvcons-cli [options] mode STATION mixed|secure   a sealed "securemode" to the station
//   zvcons-cli [options] pending                  stations asking to be enrolled (listens
//                                                 --wait seconds), with their fingerprints
//   zvcons-cli [options] accept STATION...        enrols them once they have asked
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

#include "base/hex.h"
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
    std::printf("%-20s %-16s %-15s %-17s %-10s %-11s %-4s %-6s %-24s %s\n", msg("Rechnername"),
                msg("Gruppe"), msg("IP-Adresse"), msg("MAC-Adresse"), msg("Version"), msg("Status"),
                msg("Auth"), msg("Modus"), msg("Fingerabdruck"), msg("Hinweis"));
    for (const auto& e : entries) {
        // The first six groups of the fingerprint: enough to compare at a glance.
        const std::string fp = e.fingerprint().substr(0, 29);
        std::printf("%-20s %-16s %-15s %-17s %-10s %-11s %-4s %-6s %-24s %s\n",
                    ansi_to_utf8(e.record.computer_name).c_str(), e.group.c_str(),
                    e.record.station_address.c_str(), e.record.mac_address.c_str(),
                    version_column(ansi_to_utf8(e.record.product_version)).c_str(),
                    status_text(e.record.protection_state),
                    e.record.authenticated ? msg("Ja") : msg("Nein"),
                    e.key ? secure::mode_text(e.mode) : "-", fp.empty() ? "-" : fp.c_str(),
                    ansi_to_utf8(e.record.message).c_str());
    }
    std::fflush(stdout);
}

std::int64_t now_seconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string date_text(std::int64_t seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    ::gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M UTC", &tm);
    return buf;
}

void print_grant(const char* what, const secure::ConsoleGrant& g) {
    std::printf("%s: %s %llu, %s \"%s\", %s %s, %s %s\n", what, platform::msg("Nummer"),
                static_cast<unsigned long long>(g.serial), platform::msg("Name"), g.name.c_str(),
                platform::msg("gültig bis"), date_text(g.not_after).c_str(), platform::msg("Site"),
                secure::fingerprint(g.site).c_str());
    if (!g.allowed.empty()) {
        std::string words;
        for (const auto& w : g.allowed) words += (words.empty() ? "" : " ") + w;
        std::printf("  %s: %s\n", platform::msg("erlaubte Befehle"), words.c_str());
    }
}

struct SecureOptions {
    std::optional<std::string> name;
    int days = 0;
    std::vector<std::string> allowed;
    bool rotate = false;
};

// The key commands; nullopt when `command` is none of them.
std::optional<int> secure_command(Console& console, const std::vector<std::string>& words,
                                  const SecureOptions& o) {
    const std::string& command = words[0];
    auto* keys = console.keys();
    auto fail = [](const std::string& why) {
        std::cerr << "zvcons-cli: " << why << "\n";
        return 1;
    };
    if (command == "key" && words.size() == 1) {
        std::printf("%s %s\n%s %s\n", platform::msg("Schlüssel:"),
                    public_key_text(keys->console().public_key()).c_str(),
                    platform::msg("Fingerabdruck:"),
                    secure::fingerprint(keys->console().public_key()).c_str());
        if (auto g = keys->grant_info())
            print_grant(platform::msg("Zugang"), *g);
        else
            std::printf("%s\n", platform::msg("Noch kein Zugang der Site."));
        if (keys->holds_site()) {
            std::printf("%s %s\n", platform::msg("Site-Schlüssel:"),
                        secure::fingerprint(keys->site()->public_key()).c_str());
            if (keys->old_site())
                std::printf("%s %s, %s %s\n", platform::msg("Alter Site-Schlüssel:"),
                            secure::fingerprint(keys->old_site()->public_key()).c_str(),
                            platform::msg("vertraut bis"),
                            date_text(keys->state().old_key_until).c_str());
        }
        return 0;
    }
    if (command == "site-key" && words.size() == 1) {
        if (o.rotate) {
            if (auto r = keys->rotate_site(now_seconds(), kRotationOverlapDays); !r)
                return fail(r.error());
            std::printf("%s %s\n", platform::msg("Neuer Site-Schlüssel:"),
                        secure::fingerprint(keys->site()->public_key()).c_str());
            console.load_station_table();
            std::printf("%s %zu\n", platform::msg("Vertrauensliste gesendet an Stationen:"),
                        console.push_trust());
            return 0;
        }
        auto made = keys->make_site(now_seconds());
        if (!made) return fail(made.error());
        std::printf("%s %s\n",
                    *made ? platform::msg("Site-Schlüssel erstellt:")
                          : platform::msg("Site-Schlüssel vorhanden:"),
                    secure::fingerprint(keys->site()->public_key()).c_str());
        return 0;
    }
    if (command == "grant" && words.size() == 2) {
        const auto key = parse_public_key_text(words[1]);
        if (!key) return fail(platform::msg("kein Schlüssel (64 Hex-Ziffern erwartet)"));
        if (!o.name || o.days < 1) return fail("grant needs --name N and --days D");
        auto g = keys->issue(*key, *o.name, o.days, o.allowed, now_seconds());
        if (!g) return fail(g.error());
        if (auto parsed = secure::parse_grant(*g)) print_grant(platform::msg("Zugang"), *parsed);
        std::printf("%s\n", hex_bytes_text(*g).c_str());
        return 0;
    }
    if (command == "use-grant" && words.size() == 2) {
        const auto bytes = parse_hex_bytes(words[1]);
        if (!bytes) return fail(platform::msg("kein Zugang"));
        if (auto r = keys->take_grant(*bytes, now_seconds()); !r) return fail(r.error());
        print_grant(platform::msg("Zugang"), *keys->grant_info());
        return 0;
    }
    if (command == "revoke" && words.size() == 2) {
        std::uint64_t serial = 0;
        try {
            serial = std::stoull(words[1]);
        } catch (const std::exception&) {
            return fail(platform::msg("keine Nummer"));
        }
        if (auto r = keys->revoke(serial); !r) return fail(r.error());
        console.load_station_table();
        std::printf("%s %zu\n", platform::msg("Vertrauensliste gesendet an Stationen:"),
                    console.push_trust());
        return 0;
    }
    if (command == "set-key" && (words.size() == 3 || words.size() == 4)) {
        console.load_station_table();
        const std::string name = utf8_to_ansi(words[1]);
        const auto entry = console.station(name);
        if (!entry) return fail("no station '" + words[1] + "'");
        // A key that reached the station some other way (the installer's file).
        const auto key = parse_public_key_text(words[2]);
        if (!key) return fail(platform::msg("kein Schlüssel (64 Hex-Ziffern erwartet)"));
        const auto mode = secure::parse_mode(words.size() == 4 ? words[3] : "mixed");
        if (!mode) return fail("mode: legacy, mixed or secure");
        if (!console.set_station_secure(name, key, *mode)) return fail("not stored");
        return 0;
    }
    if (command == "mode" && words.size() == 3) {
        console.load_station_table();
        const std::string name = utf8_to_ansi(words[1]);
        const auto entry = console.station(name);
        if (!entry) return fail("no station '" + words[1] + "'");
        if (!entry->key) return fail(platform::msg("Station nicht angemeldet"));
        const auto mode = secure::parse_mode(words[2]);
        if (!mode || *mode == secure::Mode::legacy) return fail("mode: mixed or secure");
        if (!console.move_to_mode({name}, *mode)) return fail("not sent");
        console.close();
        return 0;
    }

    return std::nullopt;
}

const control::ProgramUsage& cli_usage() {
    static const control::ProgramUsage u{
        "zvcons-cli",
        {platform::msg_key("[OPTIONEN] watch [SEKUNDEN] | list [--json] | groups | stations | "
                           "add-group NAME | move RECHNER GRUPPE"),
         platform::msg_key("[OPTIONEN] wake-target GRUPPE [A[:PORT] | -]"),
         platform::msg_key("[OPTIONEN] send CODE [DATEN] (--group G | --station S ...)"),
         platform::msg_key("[OPTIONEN] wake (--group G | --station S ...)"),
         platform::msg_key("[OPTIONEN] key | site-key [--rotate] | use-grant ZUGANG"),
         platform::msg_key(
             "[OPTIONEN] grant --name NAME --days TAGE [--allow BEFEHLE] SCHLÜSSELTEXT"),
         platform::msg_key("[OPTIONEN] revoke NUMMER | set-key RECHNER SCHLÜSSELTEXT [MODUS]"),
         platform::msg_key("[OPTIONEN] mode RECHNER mixed|secure | pending | accept RECHNER...")},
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
         "--wake-target", "--poll-ms", "--wait", "--group", "--station", "--metrics-dir", "--name",
         "--days", "--allow"},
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
    SecureOptions secure_options;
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
            else if (a == "--name")
                secure_options.name = value();
            else if (a == "--days")
                secure_options.days = std::stoi(value());
            else if (a == "--allow") {
                const std::string list = value();
                std::size_t at = 0;
                while (at < list.size()) {
                    const auto end = std::min(list.find_first_of(" ,", at), list.size());
                    if (end > at) secure_options.allowed.push_back(list.substr(at, end - at));
                    at = end + 1;
                }
            } else if (a == "--rotate")
                secure_options.rotate = true;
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
    const bool known =
        (command == "watch" && words.size() <= 2) || command == "list" ||
        ((command == "groups" || command == "stations") && words.size() == 1) ||
        (command == "add-group" && words.size() == 2) || (command == "move" && words.size() == 3) ||
        (command == "wake-target" && (words.size() == 2 || words.size() == 3)) ||
        (command == "send" && words.size() >= 2) || command == "wake" ||
        (command == "key" && words.size() == 1) || (command == "site-key" && words.size() == 1) ||
        (command == "grant" && words.size() == 2) ||
        (command == "use-grant" && words.size() == 2) ||
        (command == "revoke" && words.size() == 2) ||
        (command == "set-key" && (words.size() == 3 || words.size() == 4)) ||
        (command == "mode" && words.size() == 3) || (command == "pending" && words.size() == 1) ||
        (command == "accept" && words.size() >= 2);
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
    // A console that is still to receive its grant from the site makes no site of its own.
    const bool waits_for_grant = command == "key" || command == "use-grant";
    if (auto keys = console.open_keys(!waits_for_grant); !keys) {
        std::cerr << "zvcons-cli: " << keys.error() << "\n";
        return 1;
    }
    if (auto done = secure_command(console, words, secure_options)) return *done;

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
    } else if (command == "pending" || command == "accept") {
        // Stations that trust no site yet ask after a poll: listen for their requests (a
        // station asks again only after a while, so one run accepts several).
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(wait_seconds);
        const std::vector<std::string> names(words.begin() + 1, words.end());
        auto asked = [&] {
            if (command != "accept") return false;
            const auto pending = console.pending();
            return std::all_of(names.begin(), names.end(), [&](const std::string& n) {
                return std::any_of(pending.begin(), pending.end(),
                                   [&](const auto& p) { return p.computer_name == n; });
            });
        };
        while (!g_stop && !asked() && std::chrono::steady_clock::now() < end)
            clock.run_until(std::chrono::steady_clock::now() + 200ms);
        if (command == "pending") {
            std::printf("%-20s %-15s %-17s %s\n", "Rechnername", "IP-Adresse", "MAC-Adresse",
                        platform::msg("Fingerabdruck"));
            for (const auto& p : console.pending())
                std::printf("%-20s %-15s %-17s %s\n", p.computer_name.c_str(), p.address.c_str(),
                            p.mac.c_str(), p.fingerprint.c_str());
        } else {
            for (const auto& n : names) {
                std::string why;
                if (console.accept(n, &why)) {
                    std::printf("%s %s\n", platform::msg("Angemeldet:"), n.c_str());
                } else {
                    std::cerr << "zvcons-cli: " << n << ": " << why << "\n";
                    rc = 1;
                }
            }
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
