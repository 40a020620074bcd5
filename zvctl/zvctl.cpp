#include "zvctl/zvctl.h"

#include <charconv>
#include <cstdio>
#include <optional>

namespace zv::zvctl {

namespace {

const char* const kUsage[] = {
    "Aufruf: zvctl [--root DIR] [--run DIR] [--timeout SEKUNDEN] BEFEHL [ARG] LAUFWERK",
    "  state | mode | selection | select 0|1|2 | protect | unprotect | restarts N",
    "  until \"JJJJ-MM-TT HH:MM\" | password TEXT | digest | commit | lasterror | usage",
    "  version [LAUFWERK]",
    "zvctl drives",
};

Outcome usage(std::string first = {}) {
    Outcome o;
    if (!first.empty()) o.lines.push_back(std::move(first));
    for (const char* l : kUsage) o.lines.emplace_back(l);
    o.exit_code = kExitUsage;
    return o;
}

std::string hex32(std::uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", v);
    return buf;
}

Outcome failed(NtStatus status) {
    return Outcome{{"Fehler: " + hex32(raw(status))}, kExitFailed};
}

// The status of the request just made; a request answered with success but reporting
// no usable value still counts as failed.
Outcome failed_last() {
    const NtStatus s = LastControlStatus();
    return failed(nt_success(s) ? STATUS_UNSUCCESSFUL : s);
}

Outcome ok_line(std::string line = "OK") { return Outcome{{std::move(line)}, kExitOk}; }

template <typename T>
std::optional<T> parse_number(const std::string& text) {
    T v{};
    const char* end = text.data() + text.size();
    auto [p, ec] = std::from_chars(text.data(), end, v);
    if (text.empty() || ec != std::errc() || p != end) return std::nullopt;
    return v;
}

std::optional<std::string> drive_name(const std::string& text) {
    // "C:" or "C", either case.
    if (text.empty() || text.size() > 2 || (text.size() == 2 && text[1] != ':')) return std::nullopt;
    const auto letter = platform::drive_letter(text);
    if (!letter) return std::nullopt;
    return std::string(1, *letter) + ":";
}

struct Options {
    std::chrono::milliseconds timeout;
    std::vector<std::string> rest;
};

std::optional<Options> take_options(const std::vector<std::string>& args,
                                    std::chrono::milliseconds timeout, std::string& error) {
    Options o{timeout, {}};
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string value;
        if (args[i] == "--timeout") {
            if (i + 1 >= args.size()) {
                error = "--timeout braucht eine Zahl von Sekunden";
                return std::nullopt;
            }
            value = args[++i];
        } else if (args[i].starts_with("--timeout=")) {
            value = args[i].substr(10);
        } else {
            o.rest.push_back(args[i]);
            continue;
        }
        const auto secs = parse_number<std::uint32_t>(value);
        if (!secs) {
            error = "--timeout braucht eine Zahl von Sekunden";
            return std::nullopt;
        }
        o.timeout = std::chrono::seconds(*secs);
    }
    return o;
}

Outcome commit(DriverCalls& calls, const std::string& drive, std::chrono::milliseconds timeout) {
    // A volume that is not protected refuses the commit; a subscription made for it would
    // stay with the volume until some later commit ends, so none is made.
    if (calls.DriveGetState(drive) != raw(ctl::FilterState::Protected)) {
        if (!nt_success(LastControlStatus())) return failed_last();
        if (!calls.DriveCommit(drive)) return failed_last();
        // It became protected in between: the commit runs, but its end is not watched.
        return ok_line("started");
    }
    auto event = platform::Event::create(platform::EventReset::Auto);
    if (!event) return failed(STATUS_INSUFFICIENT_RESOURCES);
    // Subscribed before the commit starts, so even a commit that ends at once is seen.
    if (!calls.DriveSubscribe(drive, *event, ctl::EvCommitDone |
                                                 ctl::EvCommitAborted))
        return failed_last();
    if (!calls.DriveCommit(drive)) return failed_last();
    if (!event->wait(timeout)) return Outcome{{"Zeitüberschreitung"}, kExitFailed};
    // The signal does not say which end it was; the state does: a finished commit leaves
    // the volume passing through, an aborted one protected.
    const std::uint32_t state = calls.DriveGetState(drive);
    if (!nt_success(LastControlStatus())) return failed_last();
    if (state == raw(ctl::FilterState::Passthrough)) return ok_line("done");
    return Outcome{{"aborted"}, kExitFailed};
}

}  // namespace

std::string state_line(std::uint32_t state) {
    static const char* const names[] = {"Passthrough", "Protected", "Committing",
                                        "WaitOnline",  "Loading",   "Failed"};
    return std::to_string(state) + " " + (state < 6 ? names[state] : "unknown");
}

std::optional<TDateTime> parse_until(const std::string& t) {
    // Exactly "YYYY-MM-DD HH:MM".
    if (t.size() != 16 || t[4] != '-' || t[7] != '-' || t[10] != ' ' || t[13] != ':')
        return std::nullopt;
    auto field = [&](std::size_t at, std::size_t n) -> std::optional<int> {
        int v = 0;
        for (std::size_t i = at; i < at + n; ++i) {
            if (t[i] < '0' || t[i] > '9') return std::nullopt;
            v = v * 10 + (t[i] - '0');
        }
        return v;
    };
    const auto y = field(0, 4), mo = field(5, 2), d = field(8, 2), h = field(11, 2),
               mi = field(14, 2);
    if (!y || !mo || !d || !h || !mi) return std::nullopt;
    DateTimeFields f;
    f.year = *y;
    f.month = *mo;
    f.day = *d;
    f.hour = *h;
    f.minute = *mi;
    return encode_date_time(f);
}

Outcome run(const std::vector<std::string>& args, const Context& context) {
    std::string error;
    const auto opts = take_options(args, context.commit_timeout, error);
    if (!opts) return usage(error);
    const auto& a = opts->rest;
    if (a.empty()) return usage();
    const std::string& cmd = a[0];

    DriverEnvironment env;
    env.volumes = context.volumes;
    env.registry = context.registry;
    env.drives = context.drives;
    // No message boxes: a volume that cannot be opened shows as its status.
    DriverCalls calls(ProgramKind::Manager, std::move(env));

    if (cmd == "drives") {
        if (a.size() != 1) return usage();
        return Outcome{calls.FixedDrives(), kExitOk};
    }

    // Every other command ends with the drive; version may leave it out (C:).
    const bool takes_arg = cmd == "select" || cmd == "restarts" || cmd == "until" ||
                           cmd == "password";
    std::string arg;
    std::optional<std::string> drive;
    if (cmd == "version" && a.size() == 1) {
        drive = "C:";
    } else if (takes_arg && cmd == "until" && a.size() == 4) {
        // The shell split the date from the time.
        arg = a[1] + " " + a[2];
        drive = drive_name(a[3]);
    } else if (a.size() == (takes_arg ? 3u : 2u)) {
        if (takes_arg) arg = a[1];
        drive = drive_name(a.back());
    } else {
        return usage();
    }
    if (!drive) return usage("Kein Laufwerk: " + a.back());

    Outcome out;
    if (cmd == "state") {
        const std::uint32_t s = calls.DriveGetState(*drive);
        if (!nt_success(LastControlStatus())) return failed_last();
        out = ok_line(state_line(s));
    } else if (cmd == "mode") {
        const auto rec = calls.DriveModeRecord(*drive);
        if (!rec) return failed_last();
        out = ok_line(std::to_string(rec->mode) + " " + std::to_string(rec->argument));
        const std::string text = ModeText(rec);
        if (!text.empty()) out.lines.push_back(text);
    } else if (cmd == "selection") {
        const std::uint32_t s = calls.DriveGetSelection(*drive);
        if (!nt_success(LastControlStatus())) return failed_last();
        static const char* const names[] = {"Unkonfiguriert", "Ungeschützt", "Geschützt"};
        out = ok_line(std::to_string(s) + (s < 3 ? std::string(" ") + names[s] : std::string()));
    } else if (cmd == "select") {
        const auto v = parse_number<std::uint32_t>(arg);
        if (!v || *v > ctl::drive_selection::kProtected) return usage("Auswahl 0, 1 oder 2");
        if (!calls.DriveSetSelectionValue(*drive, *v)) return failed_last();
        out = ok_line();
    } else if (cmd == "protect" || cmd == "unprotect") {
        if (!calls.SetProtection(*drive, cmd == "protect")) return failed_last();
        out = ok_line();
    } else if (cmd == "restarts") {
        const auto n = parse_number<std::uint32_t>(arg);
        if (!n) return usage("Anzahl der Neustarts: " + arg);
        if (!calls.UnprotectForRestarts(*drive, *n)) return failed_last();
        out = ok_line();
    } else if (cmd == "until") {
        const auto dt = parse_until(arg);
        if (!dt || !DateTimeToDriverTime(*dt)) return usage("Datum: " + arg);
        if (!calls.DriveUnprotectUntil(*drive, *dt)) return failed_last();
        out = ok_line();
    } else if (cmd == "password") {
        if (!calls.DriveSetPassword(*drive, arg)) return failed_last();
        out = ok_line();
    } else if (cmd == "digest") {
        const std::string hex = calls.DriveDigestHex(*drive);
        if (!nt_success(LastControlStatus())) return failed_last();
        out = ok_line(hex);
    } else if (cmd == "commit") {
        out = commit(calls, *drive, opts->timeout);
    } else if (cmd == "lasterror") {
        ctl::LastErrorRecord e;
        if (!calls.DriveGetLastError(*drive, e)) return failed_last();
        out = ok_line(hex32(e.code) + " " + hex32(e.detail1) + " " + hex32(e.detail2));
    } else if (cmd == "usage") {
        const auto u = calls.DriveClusterUsage(*drive);
        if (!u) return failed_last();
        out = Outcome{{"sectors_per_cluster " + std::to_string(u->sectors_per_cluster),
                       "free_map_clusters " + std::to_string(u->free_map_clusters),
                       "used_clusters " + std::to_string(u->used_clusters)},
                      kExitOk};
    } else if (cmd == "version") {
        const auto v = calls.DriverVersion(*drive);
        if (!v) return failed_last();
        out = ok_line(std::to_string(*v >> 16) + "." + std::to_string(*v & 0xFFFF));
    } else {
        return usage("Unbekannter Befehl: " + cmd);
    }
    return out;
}

}  // namespace zv::zvctl
