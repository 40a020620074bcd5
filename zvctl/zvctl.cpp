#include "zvctl/zvctl.h"

#include <charconv>
#include <optional>

#include "base/hex.h"
#include "control/ufunc.h"
#include "driver/last_error.h"
#include "driver/partition_table.h"
#include "platform/messages.h"
#include "zvctl/progress.h"
#include "zvctl/registry_command.h"
#include "zvctl/status_command.h"

using zv::platform::msg;
using zv::platform::msgf;

namespace zv::zvctl {

namespace {

Outcome failed(NtStatus status) {
    return Outcome{{msgf("Fehler: {0}", {hex_text(raw(status), 8)})}, kExitFailed};
}

// The host that was to end the commit is gone; its journal decides at the next start.
constexpr const char* kHostGoneText = platform::msg_key(
    "Der Datenträger ist während der Übernahme verschwunden; sein nächster Start führt die "
    "Übernahme zu Ende oder verwirft sie");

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
    const char* const kNeedsSeconds = msg("--timeout braucht eine Zahl von Sekunden");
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
        return ok_line(msg("gestartet"));
    }
    // Subscribed before the commit starts, so even a commit that ends at once is seen.
    auto sub = client.subscribe_watched(drive, ctl::EvCommitDone | ctl::EvCommitAborted);
    if (!sub) return failed(sub.error());
    if (auto r = send_commit(client, context, drive); !r) return failed(r.error());
    if (auto waited = watch_commit(client, drive, **sub, timeout, context.progress); !waited) {
        if (waited.error() == platform::WaitError::HostGone)
            return Outcome{{msg(kHostGoneText)}, kExitHostGone};
        return Outcome{{msg("Zeitüberschreitung")}, kExitFailed};
    }
    // The signal does not say which end it was; the state does: a finished commit leaves
    // the volume passing through, an aborted one protected.
    const auto after = client.state(drive);
    if (!after) return failed(after.error());
    if (*after == ctl::FilterState::Passthrough) return ok_line(msg("abgeschlossen"));
    return Outcome{{msg("abgebrochen")}, kExitFailed};
}

// "OK" for a change the volume took, else its status.
Outcome done(const DriverResult<void>& r) { return r ? ok_line() : failed(r.error()); }

}  // namespace

const control::ProgramUsage& program_usage() {
    static const control::ProgramUsage u{
        "zvctl",
        {platform::msg_key(
             "[--root ORDNER] [--run ORDNER] [--timeout SEKUNDEN] BEFEHL [WERT] LAUFWERK"),
         platform::msg_key("drives"), platform::msg_key("status [--json] [LAUFWERK]"),
         platform::msg_key("registry set [--keep] SCHLÜSSEL NAME REG_SZ|REG_DWORD|REG_QWORD WERT"),
         platform::msg_key("registry get SCHLÜSSEL NAME")},
        platform::msg_key("die Volumes dieses PCs steuern"),
        {platform::msg_key("BEFEHL: state | mode | selection | select 0|1|2 | protect | unprotect "
                           "| restarts ANZAHL"),
         platform::msg_key("        until \"JJJJ-MM-TT HH:MM\" | password KENNWORT | digest | "
                           "commit | lasterror"),
         platform::msg_key("        usage | version [LAUFWERK]"),
         platform::msg_key(
             "Zeilen mit einer Zahl beginnen mit ihr. Exit-Status: 0 erledigt, 1 abgelehnt oder"),
         platform::msg_key("nicht erreichbar, 64 falscher Aufruf.")},
        {"--root", "--run", "--timeout"}};
    return u;
}

Outcome usage(std::string first) {
    Outcome o;
    if (!first.empty()) o.lines.push_back(std::move(first));
    for (auto& l : control::CommandLine(program_usage()).synopsis()) o.lines.push_back(l);
    o.lines.push_back(msgf("Mehr mit \"{0} --help\".", {"zvctl"}));
    o.exit_code = kExitUsage;
    return o;
}

namespace {

// Detail 1 of the code: the start finished the cut commit from its journal.
std::string commit_cut_line(std::uint32_t detail1) {
    return detail1 == 1
               ? msg("Übernahme wurde unterbrochen und beim Start zu Ende geführt")
               : msg("Übernahme wurde unterbrochen: der Datenträger hält teils alte, teils neue "
                     "Daten");
}

}  // namespace

namespace {

// What a start found that the state number alone does not say; empty for other codes.
std::string last_error_text(const ctl::LastErrorRecord& e) {
    using drv::disk::TableFault;
    if (e.code == raw(drv::kErrCommitInterrupted)) return commit_cut_line(e.detail1);
    if (e.code != raw(drv::kErrPartitionTable)) return {};
    switch (static_cast<TableFault>(e.detail1)) {
        case TableFault::Unreadable:
            return platform::msg(
                "Partitionstabelle abgelehnt: ein Sektor der Tabelle ist nicht lesbar");
        case TableFault::BadMbrEntry:
            return platform::msg("Partitionstabelle abgelehnt: ein MBR-Eintrag ist ungültig");
        case TableFault::PastEnd:
            return platform::msg(
                "Partitionstabelle abgelehnt: eine Partition reicht über das Ende des "
                "Datenträgers");
        case TableFault::Overlap:
            return platform::msg("Partitionstabelle abgelehnt: zwei Partitionen überlappen sich");
        case TableFault::GptDamaged:
            return platform::msg("Partitionstabelle abgelehnt: beide GPT-Kopien sind beschädigt");
        case TableFault::EbrLoop:
            return platform::msg(
                "Partitionstabelle abgelehnt: die Kette der logischen Partitionen endet nicht");
        case TableFault::TooManyEntries:
            return platform::msg(
                "Partitionstabelle abgelehnt: mehr Einträge, als der GPT-Kopf Platz hat");
        case TableFault::NtfsSizeLies:
            return platform::msg(
                "Partitionstabelle abgelehnt: ein NTFS-Bootsektor ist größer als seine "
                "Partition");
    }
    return platform::msg("Partitionstabelle abgelehnt");
}

}  // namespace

std::string state_line(std::uint32_t state) {
    const char* const names[] = {msg("Ungeschützt"),       msg("Geschützt"), msg("Übernahme läuft"),
                                 msg("Wartet auf Volume"), msg("Lädt"),      msg("Ausgefallen")};
    return std::to_string(state) + " " + (state < 6 ? names[state] : msg("unbekannt"));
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
    if (cmd.starts_with("-")) return usage(control::unknown_option(cmd));

    if (cmd == "registry") return registry_command({a.begin() + 1, a.end()}, context);
    if (cmd == "status") return status_command({a.begin() + 1, a.end()}, context);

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
    if (!drive) return usage(msgf("Kein Laufwerk: {0}", {a.back()}));
    if (!context.volumes) return failed(STATUS_INVALID_HANDLE);
    DriverClient client(*context.volumes);

    if (cmd == "state") {
        const auto s = client.state(*drive);
        if (!s) return failed(s.error());
        Outcome out = ok_line(state_line(raw(*s)));
        // The state alone looks like any other start; a cut commit or a refused partition
        // table must not pass unseen.
        if (const auto e = client.last_error(*drive))
            if (std::string text = last_error_text(*e); !text.empty())
                out.lines.push_back(std::move(text));
        return out;
    }
    if (cmd == "mode") {
        const auto rec = client.mode(*drive);
        if (!rec) return failed(rec.error());
        Outcome out = ok_line(std::to_string(rec->mode) + " " + std::to_string(rec->argument));
        // The words come from control, marked for the windows' catalog and this one alike.
        const std::string text =
            ModeText(*rec, FormatDateTime, [](const char* t) { return std::string(msg(t)); });
        if (!text.empty()) out.lines.push_back(text);
        return out;
    }
    if (cmd == "selection") {
        const auto s = client.drive_selection(*drive);
        if (!s) return failed(s.error());
        const char* const names[] = {msg("Unkonfiguriert"), msg("Ungeschützt"), msg("Geschützt")};
        return ok_line(std::to_string(*s) +
                       (*s < 3 ? std::string(" ") + names[*s] : std::string()));
    }
    if (cmd == "select") {
        const auto v = parse_number<std::uint32_t>(arg);
        if (!v || *v > ctl::drive_selection::kProtected) return usage(msg("Auswahl 0, 1 oder 2"));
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
        if (!n) return usage(msgf("Anzahl der Neustarts: {0}", {arg}));
        return done(client.unprotect_for_restarts(*drive, *n));
    }
    if (cmd == "until") {
        const auto dt = parse_until(arg);
        const auto ft = dt ? filetime_from_tdatetime(*dt) : std::nullopt;
        if (!ft) return usage(msgf("Datum: {0}", {arg}));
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
        if (std::string text = last_error_text(*e); !text.empty())
            out.lines.push_back(std::move(text));
        return out;
    }
    if (cmd == "usage") {
        const auto u = client.cluster_usage(*drive);
        if (!u) return failed(u.error());
        return Outcome{
            {msgf("Sektoren je Cluster {0}", {std::to_string(u->sectors_per_cluster)}),
             msgf("Cluster in der Freiliste {0}", {std::to_string(u->free_map_clusters)}),
             msgf("Belegte Cluster {0}", {std::to_string(u->used_clusters)})},
            kExitOk};
    }
    if (cmd == "version") {
        const auto v = client.version(*drive);
        if (!v) return failed(v.error());
        return ok_line(std::to_string(*v >> 16) + "." + std::to_string(*v & 0xFFFF));
    }
    return usage(msgf("Unbekannter Befehl: {0}", {cmd}));
}

}  // namespace zv::zvctl
