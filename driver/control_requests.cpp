#include "driver/control_requests.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "driver/control_codes.h"
#include "driver/header_write.h"
#include "driver/notifications.h"

namespace zv::drv {

namespace {

// A copy of the device name while it is written out ("nltq").
constexpr std::uint32_t kNameCopyTag = pool_tag('n', 'l', 't', 'q');

// States in which the volume's settings are known (loading has ended well).
bool loaded(FilterState s) {
    return s == FilterState::Passthrough || s == FilterState::Protected ||
           s == FilterState::Committing;
}

NtStatus put_u32(Request& r, std::uint32_t v) {
    store_le32(r.system_buffer, v);
    r.information = 4;
    return STATUS_SUCCESS;
}

}  // namespace

NtStatus ControlRequests::handle(VolumeFilter& f, Request& r) {
    // Buffered: one system buffer for input and output; without one nothing can be read.
    const std::uint32_t in = r.system_buffer ? r.input_length : 0;
    const std::uint32_t out = r.system_buffer ? r.output_length : 0;
    const std::uint8_t* b = r.system_buffer;
    const bool ready = loaded(f.state());
    r.information = 0;

    switch (r.control_code) {
        // --- queries ----------------------------------------------------------------------
        case ctl::kGetVersion:
            if (out < 4) return STATUS_BUFFER_TOO_SMALL;
            return put_u32(r, ctl::kDriverVersion);
        case ctl::kGetState:
            if (out < 4) return STATUS_BUFFER_TOO_SMALL;
            return put_u32(r, static_cast<std::uint32_t>(f.state()));
        case ctl::kGetLastError: {
            if (out < 4) return STATUS_BUFFER_TOO_SMALL;
            const LastError e = f.last_error();
            const ctl::LastErrorRecord rec{raw(e.code), e.detail1, e.detail2};
            r.information = rec.encode_prefix(std::span<std::uint8_t>(r.system_buffer, out));
            return STATUS_SUCCESS;
        }
        case ctl::kGetClusterUsage:
            if (out < ctl::ClusterUsageRecord::kSize) return STATUS_BUFFER_TOO_SMALL;
            return get_cluster_usage(f, r, out);
        case ctl::kGetName:
            if (in < 4) return STATUS_INVALID_PARAMETER;
            return get_name(f, r, out);
        case ctl::kGetDriveSelection:
            if (out < 4) return STATUS_BUFFER_TOO_SMALL;
            if (!ready) return STATUS_INTERNAL_ERROR;
            return put_u32(r, f.setting(&PersistedSettings::drive_selection));
        case ctl::kGetPasswordDigest:
            if (out < 16) return STATUS_BUFFER_TOO_SMALL;
            if (!ready) return STATUS_INTERNAL_ERROR;
            std::memcpy(r.system_buffer, f.setting(&PersistedSettings::password_digest).data(), 16);
            r.information = 16;
            return STATUS_SUCCESS;
        case ctl::kGetMode: {
            if (out < ctl::ModeRecord::kSize) return STATUS_BUFFER_TOO_SMALL;
            const PersistedSettings s = f.settings();
            const ctl::ModeRecord rec{static_cast<std::uint32_t>(s.mode), s.mode_argument};
            rec.encode(std::span<std::uint8_t>(r.system_buffer, out));
            r.information = ctl::ModeRecord::kSize;
            return STATUS_SUCCESS;
        }
        case ctl::kGetJobFlag:
            if (out < 4) return STATUS_BUFFER_TOO_SMALL;
            if (!ready) return STATUS_INTERNAL_ERROR;
            return put_u32(r, f.setting(&PersistedSettings::job_flag));
        case ctl::kGetSpareValue: {
            if (in < 4) return STATUS_INVALID_PARAMETER;
            if (out < 4) return STATUS_BUFFER_TOO_SMALL;
            if (!ready) return STATUS_INTERNAL_ERROR;
            const std::uint32_t index = load_le32(b);
            if (index >= ctl::kSpareValueCount) return STATUS_INVALID_PARAMETER;
            return put_u32(r, f.setting(&PersistedSettings::spare)[index]);
        }

        case ctl::kGetCommitProgress: {
            if (out < ctl::CommitProgressRecord::kSize) return STATUS_BUFFER_TOO_SMALL;
            const VolumeFilter::CommitProgress p = f.commit_progress();
            // Copies of parked Extents and writes during the commit may bring home more
            // than was away at its start: the total is never below what is home.
            const auto home = static_cast<std::uint64_t>(p.home);
            const ctl::CommitProgressRecord rec{raw(p.phase), p.ended,
                                                std::max(static_cast<std::uint64_t>(p.total), home),
                                                home, f.start_token()};
            rec.encode(std::span<std::uint8_t>(r.system_buffer, out));
            r.information = ctl::CommitProgressRecord::kSize;
            return STATUS_SUCCESS;
        }

        // --- changes ----------------------------------------------------------------------
        case ctl::kProtectAtNextStart:
        case ctl::kUnprotect: {
            if (!ready) return STATUS_INTERNAL_ERROR;
            const ProtectionMode m = r.control_code == ctl::kProtectAtNextStart
                                         ? ProtectionMode::On
                                         : ProtectionMode::Off;
            return persist(f, r, [m](PersistedSettings& s) { s.mode = m; });
        }
        case ctl::kSetProtectFlag: {
            if (in < 4) return STATUS_INVALID_PARAMETER;
            if (!ready) return STATUS_INTERNAL_ERROR;
            const ProtectionMode m = load_le32(b) != 0 ? ProtectionMode::On : ProtectionMode::Off;
            return persist(f, r, [m](PersistedSettings& s) { s.mode = m; });
        }
        case ctl::kSetDriveSelection: {
            if (in < 4) return STATUS_INVALID_PARAMETER;
            if (!ready) return STATUS_INTERNAL_ERROR;
            const std::uint32_t v = load_le32(b);
            return persist(f, r, [v](PersistedSettings& s) { s.drive_selection = v; });
        }
        case ctl::kSetPasswordDigest: {
            if (in < 16) return STATUS_INVALID_PARAMETER;
            if (!ready) return STATUS_INTERNAL_ERROR;
            std::array<std::uint8_t, 16> d{};
            std::memcpy(d.data(), b, 16);
            return persist(f, r, [&d](PersistedSettings& s) { s.password_digest = d; });
        }
        case ctl::kUnprotectForRestarts: {
            if (in < 4) return STATUS_INVALID_PARAMETER;
            if (!ready) return STATUS_INTERNAL_ERROR;
            const std::uint32_t n = load_le32(b);
            return persist(f, r, [n](PersistedSettings& s) {
                s.mode = ProtectionMode::OffForRestarts;
                s.mode_argument = n;
            });
        }
        case ctl::kUnprotectUntil: {
            if (in < 8) return STATUS_INVALID_PARAMETER;
            if (!ready) return STATUS_INTERNAL_ERROR;
            const std::uint64_t when = load_le64(b);
            return persist(f, r, [when](PersistedSettings& s) {
                s.mode = ProtectionMode::OffUntilDate;
                s.mode_argument = when;
            });
        }
        case ctl::kSetJobFlag: {
            if (in < 4) return STATUS_INVALID_PARAMETER;
            if (!ready) return STATUS_INTERNAL_ERROR;
            const std::uint32_t v = load_le32(b);
            return persist(f, r, [v](PersistedSettings& s) { s.job_flag = v; });
        }
        case ctl::kSetSpareValue: {
            if (in < ctl::SpareValueRecord::kSize) return STATUS_INVALID_PARAMETER;
            if (!ready) return STATUS_INTERNAL_ERROR;
            const std::uint32_t index = load_le32(b);
            const std::uint32_t v = load_le32(b + 4);
            if (index >= ctl::kSpareValueCount) return STATUS_INVALID_PARAMETER;
            return persist(f, r, [index, v](PersistedSettings& s) { s.spare[index] = v; });
        }

        // --- others -----------------------------------------------------------------------
        case ctl::kCommit:
            return commit(f);
        case ctl::kSubscribeEvents:
            return subscribe(r, in);
        default:
            return STATUS_INVALID_DEVICE_REQUEST;  // not ours: continues down the stack
    }
}

NtStatus ControlRequests::get_cluster_usage(VolumeFilter& f, Request& r, std::uint32_t out) {
    // One look, so the state and the counts belong together.
    const VolumeFilter::ClusterUsage u = f.cluster_usage();
    if (u.state == FilterState::Passthrough) return STATUS_INVALID_DEVICE_STATE;
    if (u.state != FilterState::Protected && u.state != FilterState::Committing)
        return STATUS_INTERNAL_ERROR;
    ctl::ClusterUsageRecord rec;
    rec.sectors_per_cluster = static_cast<std::uint32_t>(u.sectors_per_cluster);
    rec.free_map_clusters = static_cast<std::uint64_t>(u.free_map_clusters);
    rec.used_clusters = static_cast<std::uint64_t>(u.used_clusters);
    rec.encode(std::span<std::uint8_t>(r.system_buffer, out));
    r.information = ctl::ClusterUsageRecord::kSize;
    return STATUS_SUCCESS;
}

NtStatus ControlRequests::get_name(VolumeFilter& f, Request& r, std::uint32_t out) {
    const std::uint32_t selector = load_le32(r.system_buffer);
    if (selector >= ctl::name_selector::kCount) return STATUS_INVALID_PARAMETER;
    std::uint8_t* o = r.system_buffer;
    if (selector == ctl::name_selector::kDriveLetter) {
        const std::uint8_t letter = f.drive_letter();
        if (letter == 0) return STATUS_OBJECT_NAME_NOT_FOUND;
        const std::uint8_t text[4] = {letter, 0, 0, 0};  // one UTF-16 letter and its zero
        std::memcpy(o, text, std::min<std::uint32_t>(out, 4));
        r.information = 4;
        return out < 4 ? STATUS_BUFFER_OVERFLOW : STATUS_SUCCESS;
    }
    if (selector == ctl::name_selector::kDeviceName) {
        const std::size_t units = f.device_name_length();
        if (units == 0) return STATUS_OBJECT_NAME_NOT_FOUND;
        auto* name = static_cast<char16_t*>(f.pool().allocate(units * 2, kNameCopyTag));
        if (!name) return STATUS_INSUFFICIENT_RESOURCES;
        const std::size_t have = f.device_name(name, units);  // may have been cleared meanwhile
        if (have == 0) {
            f.pool().release(name, kNameCopyTag);
            return STATUS_OBJECT_NAME_NOT_FOUND;
        }
        // Only what fits is written; the full length tells the caller what to ask for.
        const std::size_t full = have * 2 + 2;
        const std::size_t n = std::min<std::size_t>(out, have * 2);
        for (std::size_t i = 0; i < n; ++i) o[i] = std::uint8_t(name[i / 2] >> (8 * (i % 2)));
        f.pool().release(name, kNameCopyTag);
        r.information = full;
        if (out < full) return STATUS_BUFFER_OVERFLOW;
        o[full - 2] = o[full - 1] = 0;
        return STATUS_SUCCESS;
    }
    return STATUS_OBJECT_NAME_NOT_FOUND;  // selector 2: never known
}

template <class Change>
NtStatus ControlRequests::persist(VolumeFilter& f, Request& r, Change change) {
    std::lock_guard g(persist_m_);
    f.change_settings(change);
    // The new value stays in memory whatever becomes of the write.
    return header_write(f, &r, true);
}

NtStatus ControlRequests::subscribe(Request& r, std::uint32_t in) {
    const auto width = r.caller_is_32bit ? CallerWidth::Bits32 : CallerWidth::Bits64;
    const auto rec = ctl::SubscribeRecord::decode(
        std::span<const std::uint8_t>(r.system_buffer, r.system_buffer ? in : 0), width);
    if (!rec) return STATUS_INVALID_PARAMETER;
    std::shared_ptr<KernelEvent> event;
    if (!r.handles) return STATUS_INVALID_HANDLE;
    const NtStatus st = r.handles->reference_event(rec->handle, event);
    if (!nt_success(st)) return st;
    if (!event) return STATUS_INVALID_HANDLE;
    if (rec->mask == 0) return STATUS_INVALID_PARAMETER;  // `event` is dereferenced here
    return notifications_.subscribe(std::move(event), rec->mask);
}

NtStatus ControlRequests::commit(VolumeFilter& f) {
    if (!loaded(f.state())) return STATUS_INTERNAL_ERROR;
    return f.begin_commit(VolumeFilter::CommitKind::Requested).status;
}

}  // namespace zv::drv
