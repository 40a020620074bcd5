#include "zvctl/zvctl.h"

#include <charconv>
#include <optional>

#include "base/hex.h"
#include "control/ufunc.h"
#include "driver/last_error.h"
#include "zvctl/registry_command.h"
#include "zvctl/secure_command.h"

namespace zv::zvctl {

namespace {

const char* const kUsage[] = {
    "Aufruf: zvctl [--root ORDNER] [--run ORDNER] [--timeout SEKUNDEN] BEFEHL [WERT] LAUFWERK",
    "  BEFEHL: state | mode | selection | select 0|1|2 | protect | unprotect | restarts ANZAHL",
    ("          until \"JJJJ-MM-TT HH:MM\" | password KENNWORT | digest | commit | lasterror | "
     "usage"),
    "          version [LAUFWERK]",
    "       zvctl drives",
    "       zvctl registry set [--keep] SCHLÜSSEL NAME REG_SZ|REG_DWORD|REG_QWORD WERT",
    "       zvctl registry get SCHLÜSSEL NAME",
    "       zvctl [--root ORDNER] secure",
};

Outcome failed(NtStatus status) {
    return Outcome{{"Fehler: " + hex_text(raw(status), 8)}, kExitFailed};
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
    if (text.empty() || text.size() > 2 || (text.size() == 2 && text[1] != ':'))
        return std::nullopt;
    const auto letter = platform::drive_letter(text);
    if (!letter) return std::nullopt;
    return std::string(1, *letter) + ":";
}

struct Options {
    std::chrono::milliseconds timeout;
    std::vector<std::string> rest;
};

// The options taken out of `args`, or the message that says what is wrong.
Result<Options, std::string> take_options(const std::vector<std::string>& args,
                                          std::chrono::milliseconds timeout) {
    static const char* const kNeedsSeconds = "--timeout braucht eine Zahl von Sekunden";
    Options o{timeout, {}};
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string value;
        if (args[i] == "--timeout") {
            if (i + 1 >= args.size()) return Unexpected(std::string(kNeedsSeconds));
            value = args[++i];
        } else if (args[i].starts_with("--timeout=")) {
            value = args[i].substr(10);
        } else {
            o.rest.push_back(args[i]);
            continue;
        }
        const auto secs = parse_number<std::uint32_t>(value);
        if (!secs) return Unexpected(std::string(kNeedsSeconds));
        o.timeout = std::chrono::seconds(*secs);
    }
    return o;
}

// BootExecute follows the commit whatever the volume answered, as the Manager keeps it.
DriverResult<void> send_commit(DriverClient& client, const Context& context,
                               const std::string& drive) {
    auto r = client.commit(drive);
    if (context.registry) WriteBootExecute(*context.registry, false);
    return r;
}

Outcome commit(DriverClient& client, const Context& context, const std::string& drive,
               std::chrono::milliseconds timeout) {
    const auto state = client.state(drive);
    if (!state) return failed(state.error());
    // A volume that is not protected refuses the commit; a subscription made for it would
    // stay with the volume until some later commit ends, so none is made.
    if (*state != ctl::FilterState::Protected) {
        if (auto r = send_commit(client, context, drive); !r) return failed(r.error());
        // It became protected in between: the commit runs, but its end is not watched.
        return ok_line("gestartet");
    }
    auto event = platform::Event::create(platform::EventReset::Auto);
    if (!event) return failed(STATUS_INSUFFICIENT_RESOURCES);
    // Subscribed before the commit starts, so even a commit that ends at once is seen.
    if (auto r = client.subscribe(drive, *event, ctl::EvCommitDone | ctl::EvCommitAborted); !r)
        return failed(r.error());
    if (auto r = send_commit(client, context, drive); !r) return failed(r.error());
    if (!event->wait(timeout)) return Outcome{{"Zeitüberschreitung"}, kExitFailed};
    // The signal does not say which end it was; the state does: a finished commit leaves
    // the volume passing through, an aborted one protected.
    const auto after = client.state(drive);
    if (!after) return failed(after.error());
    if (*after == ctl::FilterState::Passthrough) return ok_line("abgeschlossen");
    return Outcome{{"abgebrochen"}, kExitFailed};
}

// "OK" for a change the volume took, else its status.
Outcome done(const DriverResult<void>& r) { return r ? ok_line() : failed(r.error()); }

}  // namespace

Outcome usage(std::string first) {
    Outcome o;
    if (!first.empty()) o.lines.push_back(std::move(first));
    for (const char* l : kUsage) o.lines.emplace_back(l);
    o.exit_code = kExitUsage;
    return o;
}

constexpr const char* kCommitCutText =
    "Übernahme wurde unterbrochen: der Datenträger hält teils alte, teils neue Daten";
// Detail 1 of the same code: the start finished the cut commit from its journal.
constexpr const char* kCommitResumedText =
    "Übernahme wurde unterbrochen und beim Start zu Ende geführt";

std::string state_line(std::uint32_t state) {
    static const char* const names[] = {"Ungeschützt",       "Geschützt", "Übernahme läuft",
                                        "Wartet auf Volume", "Lädt",      "Ausgefallen"};
    return std::to_string(state) + " " + (state < 6 ? names[state] : "unbekannt");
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
    const auto opts = take_options(args, context.commit_timeout);
    if (!opts) return usage(opts.error());
    const auto& a = opts->rest;
    if (a.empty()) return usage();
    const std::string& cmd = a[0];

    if (cmd == "registry") return registry_command({a.begin() + 1, a.end()}, context);
    if (cmd == "secure") return secure_command({a.begin() + 1, a.end()}, context);

    if (cmd == "drives") {
        if (a.size() != 1) return usage();
        Outcome out;
        AppendFixedDrives(context.drives, out.lines);
        return out;
    }

    // Every other command ends with the drive; version may leave it out (C:).
    const bool takes_arg =
        cmd == "select" || cmd == "restarts" || cmd == "until" || cmd == "password";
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
    if (!context.volumes) return failed(STATUS_INVALID_HANDLE);
    DriverClient client(*context.volumes);

    if (cmd == "state") {
        const auto s = client.state(*drive);
        if (!s) return failed(s.error());
        Outcome out = ok_line(state_line(raw(*s)));
        // The state alone looks like any other start; a cut commit must not pass unseen.
        if (const auto e = client.last_error(*drive);
            e && e->code == raw(drv::kErrCommitInterrupted))
            out.lines.emplace_back(e->detail1 == 1 ? kCommitResumedText : kCommitCutText);
        return out;
    }
    if (cmd == "mode") {
        const auto rec = client.mode(*drive);
        if (!rec) return failed(rec.error());
        Outcome out = ok_line(std::to_string(rec->mode) + " " + std::to_string(rec->argument));
        const std::string text = ModeText(*rec);
        if (!text.empty()) out.lines.push_back(text);
        return out;
    }
    if (cmd == "selection") {
        const auto s = client.drive_selection(*drive);
        if (!s) return failed(s.error());
        static const char* const names[] = {"Unkonfiguriert", "Ungeschützt", "Geschützt"};
        return ok_line(std::to_string(*s) +
                       (*s < 3 ? std::string(" ") + names[*s] : std::string()));
    }
    if (cmd == "select") {
        const auto v = parse_number<std::uint32_t>(arg);
        if (!v || *v > ctl::drive_selection::kProtected) return usage("Auswahl 0, 1 oder 2");
        return done(client.set_drive_selection(*drive, *v));
    }
    if (cmd == "protect" || cmd == "unprotect") {
        const bool protect = cmd == "protect";
        // BootExecute first, as the Manager keeps it; a failed write does not stop the request.
        if (context.registry) WriteBootExecute(*context.registry, protect);
        return done(protect ? client.protect_at_next_start(*drive) : client.unprotect(*drive));
    }
    if (cmd == "restarts") {
        const auto n = parse_number<std::uint32_t>(arg);
        if (!n) return usage("Anzahl der Neustarts: " + arg);
        return done(client.unprotect_for_restarts(*drive, *n));
    }
    if (cmd == "until") {
        const auto dt = parse_until(arg);
        const auto ft = dt ? filetime_from_tdatetime(*dt) : std::nullopt;
        if (!ft) return usage("Datum: " + arg);
        return done(client.unprotect_until(*drive, *ft));
    }
    if (cmd == "password") {
        // The terminal gives UTF-8.
        const Password password = Password::from_utf8(arg);
        return done(client.set_digest(*drive, ctl::DigestRecord{PasswordDigest(password)}));
    }
    if (cmd == "digest") {
        const auto d = client.digest(*drive);
        if (!d) return failed(d.error());
        return ok_line(DigestToHex(d->digest));
    }
    if (cmd == "commit") return commit(client, context, *drive, opts->timeout);
    if (cmd == "lasterror") {
        const auto e = client.last_error(*drive);
        if (!e) return failed(e.error());
        Outcome out = ok_line(hex_text(e->code, 8) + " " + hex_text(e->detail1, 8) + " " +
                              hex_text(e->detail2, 8));
        if (e->code == raw(drv::kErrCommitInterrupted))
            out.lines.emplace_back(e->detail1 == 1 ? kCommitResumedText : kCommitCutText);
        return out;
    }
    if (cmd == "usage") {
        const auto u = client.cluster_usage(*drive);
        if (!u) return failed(u.error());
        return Outcome{{"Sektoren je Cluster " + std::to_string(u->sectors_per_cluster),
                        "Cluster in der Freiliste " + std::to_string(u->free_map_clusters),
                        "Belegte Cluster " + std::to_string(u->used_clusters)},
                       kExitOk};
    }
    if (cmd == "version") {
        const auto v = client.version(*drive);
        if (!v) return failed(v.error());
        return ok_line(std::to_string(*v >> 16) + "." + std::to_string(*v & 0xFFFF));
    }
    return usage("Unbekannter Befehl: " + cmd);
}

}  // namespace zv::zvctl
