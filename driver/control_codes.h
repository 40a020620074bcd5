#pragma once
// The control requests of a protected volume: codes, status values and the byte layout of
// every input and output record. Shared by the driver, its host and every caller, so it
// depends on the standard library only. Records are little-endian and packed; each knows
// its size, and encode/decode never touch a byte past it.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "base/bytes.h"
#include "base/nt_status.h"

namespace zv::ctl {

// ---- Codes ---------------------------------------------------------------------------

enum class Access : std::uint32_t { Any = 0, Read = 1, Write = 2, ReadWrite = 3 };

inline constexpr std::uint32_t kDeviceTypeDisk = 7;
inline constexpr std::uint32_t kMethodBuffered = 0;
inline constexpr std::uint32_t kFunctionFirst = 0xD00;
inline constexpr std::uint32_t kFunctionLast = 0xDFF;

constexpr std::uint32_t ctl_code(std::uint32_t device_type, std::uint32_t function,
                                 std::uint32_t method, Access access) {
    return (device_type << 16) | (static_cast<std::uint32_t>(access) << 14) | (function << 2) |
           method;
}
constexpr std::uint32_t device_type_of(std::uint32_t code) { return code >> 16; }
constexpr Access access_of(std::uint32_t code) { return static_cast<Access>((code >> 14) & 3); }
constexpr std::uint32_t function_of(std::uint32_t code) { return (code >> 2) & 0xFFF; }
constexpr std::uint32_t method_of(std::uint32_t code) { return code & 3; }

// Whether a code lies in the range the filter answers (any access, buffered).
constexpr bool in_filter_range(std::uint32_t code) {
    return device_type_of(code) == kDeviceTypeDisk && method_of(code) == kMethodBuffered &&
           function_of(code) >= kFunctionFirst && function_of(code) <= kFunctionLast;
}

constexpr std::uint32_t query_code(std::uint32_t function) {
    return ctl_code(kDeviceTypeDisk, function, kMethodBuffered, Access::Read);
}
constexpr std::uint32_t change_code(std::uint32_t function) {
    return ctl_code(kDeviceTypeDisk, function, kMethodBuffered, Access::ReadWrite);
}

// Queries.
inline constexpr std::uint32_t kGetVersion =
    ctl_code(kDeviceTypeDisk, 3328, kMethodBuffered, Access::Any);
inline constexpr std::uint32_t kGetState = query_code(3329);
inline constexpr std::uint32_t kGetLastError = query_code(3330);
inline constexpr std::uint32_t kGetClusterUsage = query_code(3331);
inline constexpr std::uint32_t kGetName = query_code(3332);
inline constexpr std::uint32_t kGetDriveSelection = query_code(3346);
inline constexpr std::uint32_t kGetPasswordDigest = query_code(3360);
inline constexpr std::uint32_t kGetMode = query_code(3376);
inline constexpr std::uint32_t kGetJobFlag = query_code(3398);
inline constexpr std::uint32_t kGetSpareValue = query_code(3400);
inline constexpr std::uint32_t kGetCommitProgress = query_code(3402);
inline constexpr std::uint32_t kSubscribeEvents = query_code(3343);
// Changes.
inline constexpr std::uint32_t kProtectAtNextStart = change_code(3338);
inline constexpr std::uint32_t kUnprotect = change_code(3339);
inline constexpr std::uint32_t kSetProtectFlag = change_code(3340);
inline constexpr std::uint32_t kCommit = change_code(3342);
inline constexpr std::uint32_t kSetDriveSelection = change_code(3347);
inline constexpr std::uint32_t kSetPasswordDigest = change_code(3361);
inline constexpr std::uint32_t kUnprotectForRestarts = change_code(3377);
inline constexpr std::uint32_t kUnprotectUntil = change_code(3378);
inline constexpr std::uint32_t kSetJobFlag = change_code(3399);
inline constexpr std::uint32_t kSetSpareValue = change_code(3401);

static_assert(kGetVersion == 0x73400);
static_assert(kGetState == 0x77404);
static_assert(kGetLastError == 0x77408);
static_assert(kGetClusterUsage == 0x7740C);
static_assert(kGetName == 0x77410);
static_assert(kGetDriveSelection == 0x77448);
static_assert(kGetPasswordDigest == 0x77480);
static_assert(kGetMode == 0x774C0);
static_assert(kGetJobFlag == 0x77518);
static_assert(kGetSpareValue == 0x77520);
static_assert(kGetCommitProgress == 0x77528);
static_assert(kSubscribeEvents == 0x7743C);
static_assert(kProtectAtNextStart == 0x7F428);
static_assert(kUnprotect == 0x7F42C);
static_assert(kSetProtectFlag == 0x7F430);
static_assert(kCommit == 0x7F438);
static_assert(kSetDriveSelection == 0x7F44C);
static_assert(kSetPasswordDigest == 0x7F484);
static_assert(kUnprotectForRestarts == 0x7F4C4);
static_assert(kUnprotectUntil == 0x7F4C8);
static_assert(kSetJobFlag == 0x7F51C);
static_assert(kSetSpareValue == 0x7F524);

// ---- Values carried by the records ----------------------------------------------------

inline constexpr std::uint32_t kDriverVersion = 0x00020064;  // 2.100

// What the filter does now (get state).
enum class FilterState : std::uint32_t {
    Passthrough = 0,
    Protected = 1,
    Committing = 2,
    WaitOnline = 3,
    Loading = 4,
    Failed = 5,
};

// What the next start will do (get mode; persisted in the protection header).
enum class ProtectionMode : std::uint32_t { Off = 0, On = 1, OffForRestarts = 2, OffUntilDate = 3 };

constexpr std::uint32_t raw(FilterState s) { return static_cast<std::uint32_t>(s); }
constexpr std::uint32_t raw(ProtectionMode m) { return static_cast<std::uint32_t>(m); }
namespace drive_selection {
inline constexpr std::uint32_t kUnconfigured = 0, kUnprotected = 1, kProtected = 2;
}
// Event bits of a subscription; every signalled set includes EvStateChanged.
inline constexpr std::uint32_t EvStateChanged = 1;
inline constexpr std::uint32_t EvFailed = 2;
inline constexpr std::uint32_t EvCommitStarted = 4;
inline constexpr std::uint32_t EvCommitDone = 8;
inline constexpr std::uint32_t EvCommitAborted = 16;
// Where the latest commit of this start stands (get commit progress).
enum class CommitPhase : std::uint32_t { None = 0, Running = 1, Done = 2, Aborted = 3 };
constexpr std::uint32_t raw(CommitPhase p) { return static_cast<std::uint32_t>(p); }
namespace name_selector {
inline constexpr std::uint32_t kDriveLetter = 0, kDeviceName = 1, kCount = 3;
}
inline constexpr std::uint32_t kSpareValueCount = 2;

// ---- Records -------------------------------------------------------------------------
// decode(bytes) reads the first kSize bytes and fails when fewer are given; encode(out)
// writes exactly kSize bytes and fails when out is shorter.

// A single 32-bit value: version, state, drive selection, job flag, protect flag,
// selector, restart count, spare-value index and spare value.
struct U32Record {
    static constexpr std::size_t kSize = 4;
    std::uint32_t value = 0;
    static std::optional<U32Record> decode(std::span<const std::uint8_t> b) {
        if (b.size() < kSize) return std::nullopt;
        return U32Record{load_le32(b.data())};
    }
    bool encode(std::span<std::uint8_t> out) const {
        if (out.size() < kSize) return false;
        store_le32(out.data(), value);
        return true;
    }
};

// Unprotect until: local FILETIME.
struct U64Record {
    static constexpr std::size_t kSize = 8;
    std::uint64_t value = 0;
    static std::optional<U64Record> decode(std::span<const std::uint8_t> b) {
        if (b.size() < kSize) return std::nullopt;
        return U64Record{load_le64(b.data())};
    }
    bool encode(std::span<std::uint8_t> out) const {
        if (out.size() < kSize) return false;
        store_le64(out.data(), value);
        return true;
    }
};

// Get last error: the code, then (for longer outputs) the two details.
struct LastErrorRecord {
    static constexpr std::size_t kSize = 12;
    std::uint32_t code = 0;
    std::uint32_t detail1 = 0;
    std::uint32_t detail2 = 0;
    static std::optional<LastErrorRecord> decode(std::span<const std::uint8_t> b) {
        if (b.size() < kSize) return std::nullopt;
        return LastErrorRecord{load_le32(b.data()), load_le32(b.data() + 4),
                               load_le32(b.data() + 8)};
    }
    // Writes 4, 8 or 12 bytes as the output allows; the count written (0: too small).
    std::size_t encode_prefix(std::span<std::uint8_t> out) const {
        const std::uint32_t v[3] = {code, detail1, detail2};
        std::size_t n = out.size() >= 12 ? 3 : out.size() >= 8 ? 2 : out.size() >= 4 ? 1 : 0;
        for (std::size_t i = 0; i < n; ++i) store_le32(out.data() + 4 * i, v[i]);
        return 4 * n;
    }
    bool encode(std::span<std::uint8_t> out) const {
        return out.size() >= kSize && encode_prefix(out) == kSize;
    }
};

// Get cluster usage.
struct ClusterUsageRecord {
    static constexpr std::size_t kSize = 20;
    std::uint32_t sectors_per_cluster = 0;
    std::uint64_t free_map_clusters = 0;
    std::uint64_t used_clusters = 0;
    static std::optional<ClusterUsageRecord> decode(std::span<const std::uint8_t> b) {
        if (b.size() < kSize) return std::nullopt;
        return ClusterUsageRecord{load_le32(b.data()), load_le64(b.data() + 4),
                                  load_le64(b.data() + 12)};
    }
    bool encode(std::span<std::uint8_t> out) const {
        if (out.size() < kSize) return false;
        store_le32(out.data(), sectors_per_cluster);
        store_le64(out.data() + 4, free_map_clusters);
        store_le64(out.data() + 12, used_clusters);
        return true;
    }
};

// Get mode: the mode (what the next start does) and its argument; the 64-bit field sits
// at offset 4.
struct ModeRecord {
    static constexpr std::size_t kSize = 12;
    std::uint32_t mode = 0;
    std::uint64_t argument = 0;
    static std::optional<ModeRecord> decode(std::span<const std::uint8_t> b) {
        if (b.size() < kSize) return std::nullopt;
        return ModeRecord{load_le32(b.data()), load_le64(b.data() + 4)};
    }
    bool encode(std::span<std::uint8_t> out) const {
        if (out.size() < kSize) return false;
        store_le32(out.data(), mode);
        store_le64(out.data() + 4, argument);
        return true;
    }
};

// Get and set password digest: the 16 MD5 bytes as they are.
struct DigestRecord {
    static constexpr std::size_t kSize = 16;
    std::array<std::uint8_t, 16> digest{};
    static std::optional<DigestRecord> decode(std::span<const std::uint8_t> b) {
        if (b.size() < kSize) return std::nullopt;
        DigestRecord r;
        for (std::size_t i = 0; i < kSize; ++i) r.digest[i] = b[i];
        return r;
    }
    bool encode(std::span<std::uint8_t> out) const {
        if (out.size() < kSize) return false;
        for (std::size_t i = 0; i < kSize; ++i) out[i] = digest[i];
        return true;
    }
};

// Set spare value.
struct SpareValueRecord {
    static constexpr std::size_t kSize = 8;
    std::uint32_t index = 0;
    std::uint32_t value = 0;
    static std::optional<SpareValueRecord> decode(std::span<const std::uint8_t> b) {
        if (b.size() < kSize) return std::nullopt;
        return SpareValueRecord{load_le32(b.data()), load_le32(b.data() + 4)};
    }
    bool encode(std::span<std::uint8_t> out) const {
        if (out.size() < kSize) return false;
        store_le32(out.data(), index);
        store_le32(out.data() + 4, value);
        return true;
    }
};

// Subscribe to events; the record is laid out by the caller's width. The handle of a
// 32-bit caller is sign-extended.
struct SubscribeRecord {
    static constexpr std::size_t kSize32 = 8;
    static constexpr std::size_t kSize64 = 12;
    std::uint64_t handle = 0;
    std::uint32_t mask = 0;

    static constexpr std::size_t size_for(CallerWidth w) {
        return w == CallerWidth::Bits32 ? kSize32 : kSize64;
    }
    // Too short for the caller's width: nullopt (the request is an invalid parameter).
    static std::optional<SubscribeRecord> decode(std::span<const std::uint8_t> b, CallerWidth w) {
        if (b.size() < size_for(w)) return std::nullopt;
        if (w == CallerWidth::Bits32) {
            auto h = static_cast<std::int32_t>(load_le32(b.data()));
            return SubscribeRecord{static_cast<std::uint64_t>(static_cast<std::int64_t>(h)),
                                   load_le32(b.data() + 4)};
        }
        return SubscribeRecord{load_le64(b.data()), load_le32(b.data() + 8)};
    }
    // The record as a caller of the given width lays it out; fails when out is shorter.
    bool encode(std::span<std::uint8_t> out, CallerWidth w) const {
        if (out.size() < size_for(w)) return false;
        if (w == CallerWidth::Bits32) {
            store_le32(out.data(), static_cast<std::uint32_t>(handle));
            store_le32(out.data() + 4, mask);
        } else {
            store_le64(out.data(), handle);
            store_le32(out.data() + 8, mask);
        }
        return true;
    }
};

// Get commit progress: the latest commit of this start. `total` counts the clusters that
// were away from home when it began, `home` those it has brought home since; `ended`
// counts the commits that ended since the start, so a watcher sees one it missed; `start`
// differs from one start of the volume to the next, so the count is never read across two.
struct CommitProgressRecord {
    static constexpr std::size_t kSize = 32;
    std::uint32_t phase = 0;
    std::uint32_t ended = 0;
    std::uint64_t total_clusters = 0;
    std::uint64_t home_clusters = 0;
    std::uint64_t start = 0;
    static std::optional<CommitProgressRecord> decode(std::span<const std::uint8_t> b) {
        if (b.size() < kSize) return std::nullopt;
        return CommitProgressRecord{load_le32(b.data()), load_le32(b.data() + 4),
                                    load_le64(b.data() + 8), load_le64(b.data() + 16),
                                    load_le64(b.data() + 24)};
    }
    bool encode(std::span<std::uint8_t> out) const {
        if (out.size() < kSize) return false;
        store_le32(out.data(), phase);
        store_le32(out.data() + 4, ended);
        store_le64(out.data() + 8, total_clusters);
        store_le64(out.data() + 16, home_clusters);
        store_le64(out.data() + 24, start);
        return true;
    }
};

// A record's bytes as a request carries them.
template <class Record>
std::vector<std::uint8_t> encoded(const Record& record) {
    std::vector<std::uint8_t> b(Record::kSize);
    record.encode(b);
    return b;
}

static_assert(U32Record::kSize == 4 && U64Record::kSize == 8);
static_assert(LastErrorRecord::kSize == 12 && ClusterUsageRecord::kSize == 20);
static_assert(ModeRecord::kSize == 12 && DigestRecord::kSize == 16);
static_assert(SpareValueRecord::kSize == 8 && CommitProgressRecord::kSize == 32);
static_assert(SubscribeRecord::kSize32 == 8 && SubscribeRecord::kSize64 == 12);

// Sizes each request needs: the minimum input and the minimum output (0: none needed).
struct RequestSizes {
    std::uint32_t code;
    std::size_t min_input;
    std::size_t min_output;
};
inline constexpr RequestSizes kRequestSizes[] = {
    {kGetVersion, 0, U32Record::kSize},
    {kGetState, 0, U32Record::kSize},
    {kGetLastError, 0, 4},
    {kGetClusterUsage, 0, ClusterUsageRecord::kSize},
    {kGetName, U32Record::kSize, 0},
    {kGetDriveSelection, 0, U32Record::kSize},
    {kGetPasswordDigest, 0, DigestRecord::kSize},
    {kGetMode, 0, ModeRecord::kSize},
    {kGetJobFlag, 0, U32Record::kSize},
    {kGetSpareValue, U32Record::kSize, U32Record::kSize},
    {kGetCommitProgress, 0, CommitProgressRecord::kSize},
    {kSubscribeEvents, SubscribeRecord::kSize32, 0},  // 12 from a 64-bit caller
    {kProtectAtNextStart, 0, 0},
    {kUnprotect, 0, 0},
    {kSetProtectFlag, U32Record::kSize, 0},
    {kCommit, 0, 0},
    {kSetDriveSelection, U32Record::kSize, 0},
    {kSetPasswordDigest, DigestRecord::kSize, 0},
    {kUnprotectForRestarts, U32Record::kSize, 0},
    {kUnprotectUntil, U64Record::kSize, 0},
    {kSetJobFlag, U32Record::kSize, 0},
    {kSetSpareValue, SpareValueRecord::kSize, 0},
};

}  // namespace zv::ctl
