#pragma once
// The settings sector at the start of the header cluster, and what a start makes of its
// ProtectionMode. Byte layout is fixed on disk; fields at odd offsets are unaligned.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "driver/volume_filter.h"  // ProtectionMode, PersistedSettings

namespace zv::drv {

struct ProtectionHeader {
    static constexpr std::uint32_t kMagic = 0x565A2E64;  // "d.ZV" as stored
    static constexpr std::uint32_t kVersion = 1;
    // Offsets of the sector's fields.
    static constexpr std::size_t kModeOffset = 8;
    static constexpr std::size_t kArgumentOffset = 12;
    static constexpr std::size_t kSelectionOffset = 24;
    static constexpr std::size_t kDigestOffset = 28;
    static constexpr std::size_t kReservedOffset = 44;  // 4 + 8 + 20 + 255 bytes
    static constexpr std::size_t kReservedSize = 287;
    static constexpr std::size_t kJobFlagOffset = 331;
    static constexpr std::size_t kSpareOffset = 335;
    static constexpr std::size_t kEncodedSize = 343;  // the rest of the sector is zero

    ProtectionMode mode = ProtectionMode::Off;
    std::uint64_t argument = 0;
    std::uint32_t drive_selection = 0;
    std::array<std::uint8_t, 16> digest{};
    std::array<std::uint8_t, kReservedSize> reserved{};  // kept verbatim from the disk
    std::uint32_t job_flag = 0;
    std::array<std::uint32_t, 2> spare{};

    // Writes the whole sector (at least kEncodedSize bytes; everything past the fields
    // zeroed). False, nothing written, when the sector is too small.
    bool encode(std::span<std::uint8_t> sector) const;

    // No error, 0xBAD0 (magic wrong, or fewer bytes than a header) or 0xBAD1 (version not
    // 1). `out` is filled only when there is no error.
    static LastErrorCode decode(std::span<const std::uint8_t> sector, ProtectionHeader& out);

    // The filter keeps the same values as PersistedSettings (reserved bytes split by field).
    static ProtectionHeader from_settings(const PersistedSettings& s);
    PersistedSettings to_settings() const;

    friend bool operator==(const ProtectionHeader&, const ProtectionHeader&) = default;
};

static_assert(ProtectionHeader::kReservedOffset + ProtectionHeader::kReservedSize ==
              ProtectionHeader::kJobFlagOffset);
static_assert(ProtectionHeader::kSpareOffset + 8 == ProtectionHeader::kEncodedSize);

struct ModeDecision {
    ProtectionMode mode;
    std::uint64_t argument;
    // True when this start is protected; every other value (unknown ones too) passes through.
    bool protects() const { return mode == ProtectionMode::On; }
};

// What a start makes of the stored mode. `local_now` is the current local time as a
// FILETIME value (100-ns units since 1601, local, not UTC).
ModeDecision evaluate_mode_at_start(ProtectionMode mode, std::uint64_t argument,
                                    std::uint64_t local_now);

}  // namespace zv::drv
