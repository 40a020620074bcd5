#include "control/dfunc.h"

#include <cmath>
#include <cstdio>

#include "control/ufunc.h"
#include "platform/system_info.h"

namespace zv {

namespace {

// Stands in for a missing volume layer: nothing can be opened.
class NoVolumes final : public platform::VolumeControl {
  public:
    platform::ControlResult call(std::string_view, const platform::ControlRequest&) override {
        return {};
    }
};

platform::VolumeControl& no_volumes() {
    static NoVolumes none;
    return none;
}

}  // namespace

DriveSource station_drives(const platform::StationPaths& paths) {
    DriveSource s;
    s.logical_drives = [paths] {
        std::uint32_t mask = 0;
        for (const auto& d : platform::fixed_drives(paths)) mask |= 1u << (d[0] - 'A');
        return mask;
    };
    s.drive_type = [](const std::string&) { return kDriveFixed; };
    return s;
}

DriverEnvironment station_environment(const platform::StationPaths& paths,
                                      platform::VolumeControl* volumes,
                                      const platform::Registry* registry, platform::Power* power) {
    DriverEnvironment env;
    env.volumes = volumes;
    env.registry = registry;
    env.power = power;
    env.drives = station_drives(paths);
    return env;
}

void AppendFixedDrives(const DriveSource& source, std::vector<std::string>& list) {
    if (!source.logical_drives) return;
    const std::uint32_t mask = source.logical_drives();
    for (int i = 0; i < 26; ++i) {
        if (!(mask & (1u << i))) continue;
        const std::string name(1, static_cast<char>('A' + i));
        if (source.drive_type && source.drive_type(name + ":\\") == kDriveFixed)
            list.push_back(name + ":");
    }
}

// ---- Dates --------------------------------------------------------------------------------

std::string FormatDateTime(TDateTime dt) {
    const auto f = decode_date_time(dt);
    if (!f) return {};
    char buf[40];
    std::snprintf(buf, sizeof buf, "%02d.%02d.%04d %02d:%02d:%02d", f->day, f->month, f->year,
                  f->hour, f->minute, f->second);
    return buf;
}

std::string ModeText(const std::optional<ctl::ModeRecord>& mode,
                     const std::function<std::string(TDateTime)>& format, const TextLookup& words) {
    const auto word = [&words](const char* text) {
        return words ? words(text) : std::string(text);
    };
    if (!mode) return word(kStatusUnknownText);
    switch (static_cast<ctl::ProtectionMode>(mode->mode)) {
        case ctl::ProtectionMode::Off:
            return {};
        case ctl::ProtectionMode::On:
            return word(kProtectAtRestartText);
        case ctl::ProtectionMode::OffForRestarts:
            return fill_in(word(kUnprotectedForRestartsText),
                           {std::to_string(static_cast<std::uint32_t>(mode->argument))});
        case ctl::ProtectionMode::OffUntilDate: {
            const std::string date =
                format ? format(tdatetime_from_filetime(mode->argument)) : std::string();
            // A stored value that is no date tells nothing about the next start.
            if (date.empty()) return word(kStatusUnknownText);
            return fill_in(word(kUnprotectedUntilText), {date});
        }
        default:
            // An unknown mode must not read as "off".
            return word(kStatusUnknownText);
    }
}

// ---- BootExecute --------------------------------------------------------------------------

bool WriteMultiString(const platform::Registry& registry, platform::Hive root,
                      std::string_view path, const std::vector<std::string>& strings) {
    const auto cut = path.rfind('\\');
    if (cut == std::string_view::npos) return false;
    return registry.write_multi_string(root, path.substr(0, cut), path.substr(cut + 1), strings)
        .has_value();
}

bool WriteBootExecute(const platform::Registry& registry, bool protect) {
    std::vector<std::string> entry{kBootProgram};
    if (!protect) entry.emplace_back(kDiskCheck);
    return WriteMultiString(registry, platform::Hive::LocalMachine, kBootExecutePath, entry);
}

// ---- Calls ----------------------------------------------------------------------------------

DriverCalls::DriverCalls(ProgramKind kind, DriverEnvironment env)
    : kind_(kind), env_(std::move(env)), client_(env_.volumes ? *env_.volumes : no_volumes()) {}

void DriverCalls::report_open_failure(const DriverResult<void>& r, const char* request) {
    if (r || r.error() != STATUS_INVALID_HANDLE) return;
    if (kind_ == ProgramKind::Manager && env_.report)
        env_.report(std::string("ERROR invalid Volume-Handle [") + request + "]");
}

std::uint32_t DriverCalls::DriveGetState(std::string_view drive) {
    const auto s = client_.state(drive);
    return raw(s.value_or(ctl::FilterState::Passthrough));
}

bool DriverCalls::DriveIsProtected(std::string_view drive) {
    const auto s = client_.state(drive);
    return s && *s == ctl::FilterState::Protected;
}

bool DriverCalls::AnyDriveProtected() {
    for (const auto& d : FixedDrives())
        if (DriveIsProtected(d)) return true;
    return false;
}

std::optional<ctl::ModeRecord> DriverCalls::DriveModeRecord(std::string_view drive) {
    auto m = client_.mode(drive);
    if (!m) return std::nullopt;
    return *m;
}

std::string DriverCalls::DriveModeText(std::string_view drive, const TextLookup& words) {
    return ModeText(DriveModeRecord(drive), env_.format_date_time, words);
}

std::optional<std::uint32_t> DriverCalls::DriverVersion(std::string_view drive) {
    auto v = client_.version(drive);
    if (!v) return std::nullopt;
    return *v;
}

std::string DriverCalls::DriverVersionText() {
    const auto v = client_.version("C:");
    if (!v) return kind_ == ProgramKind::Service ? "Nix wissen" : "Error";
    return std::to_string(*v >> 16) + "." + std::to_string(*v & 0xFFFF);
}

bool DriverCalls::DriveGetLastError(std::string_view drive, ctl::LastErrorRecord& out) {
    const auto e = client_.last_error(drive);
    if (!e) return false;
    out = *e;
    return true;
}

std::uint32_t DriverCalls::DriveGetSelection(std::string_view drive) {
    return client_.drive_selection(drive).value_or(kSelectionFailed);
}

std::string DriverCalls::DriveGetSelectionText(std::string_view drive) {
    const std::uint32_t s = DriveGetSelection(drive);
    switch (kind_) {
        case ProgramKind::Service:
            return std::to_string(s > ctl::drive_selection::kProtected ? 3 : s);
        case ProgramKind::InstallManager:
            switch (s) {
                case ctl::drive_selection::kUnconfigured:
                    return "Unkonfiguriert";
                case ctl::drive_selection::kUnprotected:
                    return "Ungeschützt";
                case ctl::drive_selection::kProtected:
                    return "Geschützt";
                default:
                    return "Fehler";
            }
        default:
            return std::to_string(s);
    }
}

bool DriverCalls::DriveSetSelection(std::string_view drive, bool protect) {
    return DriveSetSelectionValue(
        drive, protect ? ctl::drive_selection::kProtected : ctl::drive_selection::kUnprotected);
}

bool DriverCalls::DriveSetSelectionValue(std::string_view drive, std::uint32_t value) {
    return bool(client_.set_drive_selection(drive, value));
}

std::string DriverCalls::DriveDigestHex(std::string_view drive) {
    const auto d = client_.digest(drive);
    if (!d) return "Fehler";
    std::string hex = DigestToHex(d->digest);
    // The service vouches for the default password while none is set; it stores nothing.
    if (kind_ == ProgramKind::Service && hex == kNoPasswordHex)
        return DigestToHex(DefaultPasswordDigest());
    return hex;
}

std::string DriverCalls::DigestHex() { return DriveDigestHex("C:"); }

bool DriverCalls::DriveSetPassword(std::string_view drive, const Password& password) {
    return bool(client_.set_digest(drive, ctl::DigestRecord{PasswordDigest(password)}));
}

bool DriverCalls::SetPassword(const Password& password) { return DriveSetPassword("C:", password); }

bool DriverCalls::PasswordMatches(const Password& typed) {
    return zv::PasswordMatches(kind_, typed, DigestHex());
}

bool DriverCalls::WriteBootExecute(bool protect) {
    return env_.registry && zv::WriteBootExecute(*env_.registry, protect);
}

bool DriverCalls::SetProtection(std::string_view drive, bool protect) {
    if (kind_ != ProgramKind::DeployTool) WriteBootExecute(protect);
    return bool(protect ? client_.protect_at_next_start(drive) : client_.unprotect(drive));
}

bool DriverCalls::UnprotectAllDrives() {
    bool all = true;
    for (const auto& d : FixedDrives()) all = SetProtection(d, false) && all;
    return all;
}

bool DriverCalls::DriveCommit(std::string_view drive) {
    const auto r = client_.commit(drive);
    report_open_failure(r, "Commit");
    WriteBootExecute(false);
    return bool(r);
}

bool DriverCalls::DriveSubscribe(std::string_view drive, const platform::Event& event,
                                 std::uint32_t mask) {
    const auto r = client_.subscribe(drive, event, mask);
    report_open_failure(r, "NotifyEvent");
    return bool(r);
}

std::unique_ptr<platform::WatchedEvent> DriverCalls::DriveSubscribeWatched(std::string_view drive,
                                                                           std::uint32_t mask) {
    auto r = client_.subscribe_watched(drive, mask);
    if (!r) {
        report_open_failure(Unexpected(r.error()), "NotifyEvent");
        return nullptr;
    }
    return std::move(*r);
}

bool DriverCalls::UnprotectForRestarts(std::string_view drive, std::uint32_t count) {
    return bool(client_.unprotect_for_restarts(drive, count));
}

bool DriverCalls::DriveUnprotectUntil(std::string_view drive, TDateTime until) {
    const auto ft = filetime_from_tdatetime(until);
    return ft && client_.unprotect_until(drive, *ft);
}

bool DriverCalls::UnprotectUntil(TDateTime until) { return DriveUnprotectUntil("C:", until); }

std::uint32_t DriverCalls::GetJobFlag() { return client_.job_flag("C:").value_or(kJobFlagFailed); }

bool DriverCalls::SetJobFlag(std::uint32_t value) {
    return bool(client_.set_job_flag("C:", value));
}

std::optional<ctl::ClusterUsageRecord> DriverCalls::DriveClusterUsage(std::string_view drive) {
    auto u = client_.cluster_usage(drive);
    if (!u) return std::nullopt;
    return *u;
}

void DriverCalls::FixedDrives(std::vector<std::string>& list) {
    AppendFixedDrives(env_.drives, list);
}

std::vector<std::string> DriverCalls::FixedDrives() {
    std::vector<std::string> list;
    FixedDrives(list);
    return list;
}

bool DriverCalls::ShutdownWindows(std::uint32_t exit_flags) {
    // The shutdown privilege has no counterpart here: the power layer runs what it may.
    if (!env_.power) return false;
    const auto action = platform::power_action_from_exit_flags(exit_flags);
    if (!action) return false;
    return env_.power->request(*action);
}

std::string DriverCalls::ProgramVersionText() const {
    const auto& v = env_.program_version;
    return std::to_string(v.major) + "." + std::to_string(v.minor) + "." +
           std::to_string(v.release) + "." + std::to_string(v.build);
}

}  // namespace zv
