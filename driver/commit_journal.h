#pragma once
// The commit mark: one sector right after the ProtectionHeader, in the header cluster (never
// redirected, never read by a peer that knows only the header sector). A commit writes it
// "running" before its first copy and "idle" after its last; a start that finds it running
// knows a commit was cut short and the volume holds a mix of old and new clusters.
// Volumes whose clusters are a single sector have no room for it and start without the check.
#include <cstddef>
#include <cstdint>
#include <span>

namespace zv::drv {

struct CommitMark {
    static constexpr std::uint32_t kMagic = 0x4A43565A;  // "ZVCJ" as stored
    static constexpr std::uint32_t kVersion = 1;
    static constexpr std::size_t kSize = 32;  // the rest of the sector is zero
    static constexpr std::size_t kChecksumOffset = 28;

    enum class State : std::uint32_t { Idle = 0, Running = 1 };

    State state = State::Idle;
    std::uint64_t sequence = 0;  // grows with every commit that starts on this volume

    // Writes the whole sector (at least kSize bytes): fields, zeros, and a checksum over
    // bytes 0..27. False when the sector is too small.
    bool encode(std::span<std::uint8_t> sector) const;

    // A mark whose magic, version or checksum is wrong (a torn write, an older volume, a
    // zeroed cluster) reads as Idle with sequence 0: only a whole "running" mark counts.
    static CommitMark decode(std::span<const std::uint8_t> sector);

    friend bool operator==(const CommitMark&, const CommitMark&) = default;
};

// CRC-32 (the common reflected 0xEDB88320 form).
std::uint32_t crc32(std::span<const std::uint8_t> bytes);

// Where the mark lives: byte offset of the header cluster's second sector, or -1 when the
// cluster has only one sector (or there is no header cluster).
std::int64_t commit_mark_offset(std::int64_t header_cluster, std::uint32_t cluster_size,
                                std::uint32_t sector_size);

}  // namespace zv::drv
