#include "control/dfunc.h"

#include <cmath>
#include <cstdio>

#include "control/ufunc.h"
#include "platform/system_info.h"

namespace zv {

namespace {

thread_local NtStatus t_last_status = STATUS_SUCCESS;

std::vector<std::uint8_t> u32_bytes(std::uint32_t v) {
    std::vector<std::uint8_t> b(ctl::U32Record::kSize);
    ctl::U32Record{v}.encode(b);
    return b;
}

std::string hex_digest(std::span<const std::uint8_t> bytes) {
    Md5Digest d{};
    for (std::size_t i = 0; i < d.size() && i < bytes.size(); ++i) d[i] = bytes[i];
    return DigestToHex(d);
}

}  // namespace

NtStatus LastControlStatus() { return t_last_status; }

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

// ---- Dates --------------------------------------------------------------------------------

std::optional<std::uint64_t> DateTimeToDriverTime(TDateTime dt) {
    // decode_date_time bounds the value to the years 1..9999, so nothing below overflows.
    if (!decode_date_time(dt)) return std::nullopt;
    double whole;
    const double frac = std::fabs(std::modf(dt, &whole));
    const std::int64_t days = static_cast<std::int64_t>(whole) + kFileTimeDateTimeDays;
    if (days < 0) return std::nullopt;  // before 1601: no FILETIME
    // Whole days in integers, so only the time of day is rounded.
    const auto part = static_cast<std::uint64_t>(
        std::llround(frac * static_cast<double>(kFileTimePerDay)));
    return static_cast<std::uint64_t>(days) * kFileTimePerDay + part;
}

TDateTime DriverTimeToDateTime(std::uint64_t filetime) {
    const auto days =
        static_cast<std::int64_t>(filetime / kFileTimePerDay) - kFileTimeDateTimeDays;
    const double frac = static_cast<double>(filetime % kFileTimePerDay) /
                        static_cast<double>(kFileTimePerDay);
    // Before 1899-12-30 the fraction still counts forward from midnight.
    return days < 0 ? static_cast<double>(days) - frac : static_cast<double>(days) + frac;
}

std::string FormatDateTime(TDateTime dt) {
    const auto f = decode_date_time(dt);
    if (!f) return {};
    char buf[40];
    std::snprintf(buf, sizeof buf, "%02d.%02d.%04d %02d:%02d:%02d", f->day, f->month, f->year,
                  f->hour, f->minute, f->second);
    return buf;
}

std::string ModeText(const std::optional<ctl::ModeRecord>& mode,
                     const std::function<std::string(TDateTime)>& format) {
    if (!mode) return kStatusUnknownText;
    switch (static_cast<ctl::ProtectionMode>(mode->mode)) {
        case ctl::ProtectionMode::Off:
            return {};
        case ctl::ProtectionMode::On:
            return kProtectAtRestartText;
        case ctl::ProtectionMode::OffForRestarts:
            return "ungeschützt für " +
                   std::to_string(static_cast<std::uint32_t>(mode->argument)) + " Neustart(s)";
        case ctl::ProtectionMode::OffUntilDate: {
            const std::string date =
                format ? format(DriverTimeToDateTime(mode->argument)) : std::string();
            // A stored value that is no date tells nothing about the next start.
            if (date.empty()) return kStatusUnknownText;
            return "ungeschützt bis " + date;
        }
        default:
            // An unknown mode must not read as "off".
            return kStatusUnknownText;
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

// ---- Calls ----------------------------------------------------------------------------------

DriverCalls::DriverCalls(ProgramKind kind, DriverEnvironment env)
    : kind_(kind), env_(std::move(env)) {}

platform::ControlResult DriverCalls::send(std::string_view drive, std::uint32_t code,
                                          std::vector<std::uint8_t> input,
                                          std::uint32_t output_size,
                                          const platform::Event* event) {
    platform::ControlResult r;
    if (env_.volumes) {
        platform::ControlRequest req;
        req.code = code;
        req.input = std::move(input);
        req.output_size = output_size;
        req.width = CallerWidth::Bits32;
        if (event) req.events.push_back(event);
        r = env_.volumes->call(drive, req);
    }
    t_last_status = r.status;
    // DeviceIoControl's output buffer starts zeroed: a short answer reads as zeros.
    if (r.output.size() < output_size) r.output.resize(output_size, 0);
    return r;
}

bool DriverCalls::change(std::string_view drive, std::uint32_t code,
                         std::vector<std::uint8_t> input) {
    return send(drive, code, std::move(input), 0).ok();
}

std::optional<std::uint32_t> DriverCalls::query_u32(std::string_view drive, std::uint32_t code) {
    auto r = send(drive, code, {}, ctl::U32Record::kSize);
    if (!r.ok()) return std::nullopt;
    return ctl::U32Record::decode(r.output)->value;
}

std::uint32_t DriverCalls::DriveGetState(std::string_view drive) {
    return query_u32(drive, ctl::kGetState).value_or(raw(ctl::FilterState::Passthrough));
}

bool DriverCalls::DriveIsProtected(std::string_view drive) {
    return DriveGetState(drive) == raw(ctl::FilterState::Protected);
}

bool DriverCalls::AnyDriveProtected() {
    for (const auto& d : FixedDrives())
        if (DriveIsProtected(d)) return true;
    return false;
}

std::optional<ctl::ModeRecord> DriverCalls::DriveModeRecord(std::string_view drive) {
    auto r = send(drive, ctl::kGetMode, {}, ctl::ModeRecord::kSize);
    if (!r.ok()) return std::nullopt;
    return ctl::ModeRecord::decode(r.output);
}

std::string DriverCalls::DriveModeText(std::string_view drive) {
    return ModeText(DriveModeRecord(drive), env_.format_date_time);
}

std::optional<std::uint32_t> DriverCalls::DriverVersion(std::string_view drive) {
    return query_u32(drive, ctl::kGetVersion);
}

std::string DriverCalls::DriverVersionText() {
    const auto v = DriverVersion("C:");
    if (!v) return kind_ == ProgramKind::Service ? "Nix wissen" : "Error";
    return std::to_string(*v >> 16) + "." + std::to_string(*v & 0xFFFF);
}

bool DriverCalls::DriveGetLastError(std::string_view drive, ctl::LastErrorRecord& out) {
    auto r = send(drive, ctl::kGetLastError, {}, ctl::LastErrorRecord::kSize);
    if (!r.ok()) return false;
    out = *ctl::LastErrorRecord::decode(r.output);
    return true;
}

std::uint32_t DriverCalls::DriveGetSelection(std::string_view drive) {
    return query_u32(drive, ctl::kGetDriveSelection).value_or(kSelectionFailed);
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
    return DriveSetSelectionValue(drive, protect ? ctl::drive_selection::kProtected
                                                 : ctl::drive_selection::kUnprotected);
}

bool DriverCalls::DriveSetSelectionValue(std::string_view drive, std::uint32_t value) {
    return change(drive, ctl::kSetDriveSelection, u32_bytes(value));
}

std::string DriverCalls::DriveDigestHex(std::string_view drive) {
    auto r = send(drive, ctl::kGetPasswordDigest, {}, ctl::DigestRecord::kSize);
    if (!r.ok()) return "Fehler";
    std::string hex = hex_digest(r.output);
    // The service vouches for the default password while none is set; it stores nothing.
    if (kind_ == ProgramKind::Service && hex == kNoPasswordHex)
        return DigestToHex(DefaultPasswordDigest());
    return hex;
}

std::string DriverCalls::DigestHex() { return DriveDigestHex("C:"); }

bool DriverCalls::DriveSetPassword(std::string_view drive, std::string_view password) {
    const Md5Digest d = PasswordDigest(password);
    return change(drive, ctl::kSetPasswordDigest, std::vector<std::uint8_t>(d.begin(), d.end()));
}

bool DriverCalls::SetPassword(std::string_view password) {
    return DriveSetPassword("C:", password);
}

bool DriverCalls::WriteBootExecute(bool protect) {
    if (!env_.registry) return false;
    std::vector<std::string> entry{kBootProgram};
    if (!protect) entry.emplace_back(kDiskCheck);
    return WriteMultiString(*env_.registry, platform::Hive::LocalMachine, kBootExecutePath, entry);
}

bool DriverCalls::SetProtection(std::string_view drive, bool protect) {
    if (kind_ != ProgramKind::DeployTool) WriteBootExecute(protect);
    return change(drive, protect ? ctl::kProtectAtNextStart : ctl::kUnprotect);
}

bool DriverCalls::UnprotectAllDrives() {
    bool all = true;
    for (const auto& d : FixedDrives()) all = SetProtection(d, false) && all;
    return all;
}

bool DriverCalls::DriveCommit(std::string_view drive) {
    auto r = send(drive, ctl::kCommit, {}, 0);
    if (r.outcome == platform::ControlOutcome::InvalidHandle && kind_ == ProgramKind::Manager &&
        env_.report)
        env_.report("ERROR invalid Volume-Handle [Commit]");
    WriteBootExecute(false);
    return r.ok();
}

bool DriverCalls::DriveSubscribe(std::string_view drive, const platform::Event& event,
                                 std::uint32_t mask) {
    std::vector<std::uint8_t> rec(ctl::SubscribeRecord::kSize32);
    ctl::SubscribeRecord{event.handle(), mask}.encode(rec, CallerWidth::Bits32);
    auto r = send(drive, ctl::kSubscribeEvents, std::move(rec), 0, &event);
    if (r.outcome == platform::ControlOutcome::InvalidHandle && kind_ == ProgramKind::Manager &&
        env_.report)
        env_.report("ERROR invalid Volume-Handle [NotifyEvent]");
    return r.ok();
}

bool DriverCalls::UnprotectForRestarts(std::string_view drive, std::uint32_t count) {
    return change(drive, ctl::kUnprotectForRestarts, u32_bytes(count));
}

bool DriverCalls::DriveUnprotectUntil(std::string_view drive, TDateTime until) {
    const auto ft = DateTimeToDriverTime(until);
    if (!ft) {
        t_last_status = STATUS_INVALID_PARAMETER;
        return false;
    }
    std::vector<std::uint8_t> b(ctl::U64Record::kSize);
    ctl::U64Record{*ft}.encode(b);
    return change(drive, ctl::kUnprotectUntil, std::move(b));
}

bool DriverCalls::UnprotectUntil(TDateTime until) { return DriveUnprotectUntil("C:", until); }

std::uint32_t DriverCalls::GetJobFlag() {
    return query_u32("C:", ctl::kGetJobFlag).value_or(kJobFlagFailed);
}

bool DriverCalls::SetJobFlag(std::uint32_t value) {
    return change("C:", ctl::kSetJobFlag, u32_bytes(value));
}

std::optional<ctl::ClusterUsageRecord> DriverCalls::DriveClusterUsage(std::string_view drive) {
    auto r = send(drive, ctl::kGetClusterUsage, {}, ctl::ClusterUsageRecord::kSize);
    if (!r.ok()) return std::nullopt;
    return ctl::ClusterUsageRecord::decode(r.output);
}

void DriverCalls::FixedDrives(std::vector<std::string>& list) {
    if (!env_.drives.logical_drives) return;
    const std::uint32_t mask = env_.drives.logical_drives();
    for (int i = 0; i < 26; ++i) {
        if (!(mask & (1u << i))) continue;
        const std::string name(1, static_cast<char>('A' + i));
        if (env_.drives.drive_type && env_.drives.drive_type(name + ":\\") == kDriveFixed)
            list.push_back(name + ":");
    }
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
