#pragma once
// The commit journal, written ahead of the copies so that a start after a power loss can
// finish a commit that was cut short.
//
// Root: the commit mark, one sector right after the ProtectionHeader in the header cluster
// (never redirected; a peer that knows only the header sector never reads it). "Running"
// before the first copy, "idle" after the last. A running mark may point to a body.
// Body: two regions A and B, back to back, in clusters that are neither any Extent's home
// nor its place nor in use. Each region holds the map as it stood at a checkpoint (home,
// place and count of every Extent) followed by a log of steps done, several to a sector.
// A step is logged after its copy, in batches, and until its batch is on the medium the
// place it left stays taken: nothing (no copy, no write of the file system) overwrites a
// cluster the journal still names, so a replay of the map plus the steps logged is exact.
// The root names the current region; when its log is full, the next checkpoint goes to
// the other region and the root flips.
// Every body sector carries the region's generation, its index and a CRC: a torn write, a
// sector of an older commit or any other junk ends the log there.
// Volumes whose clusters are a single sector have no room for the root and are not checked.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace zv::drv {

struct CommitMark {
    static constexpr std::uint32_t kMagic = 0x4A43565A;  // "ZVCJ" as stored
    // Version 1 logged each step before its copy; its journal is detected, not replayed.
    static constexpr std::uint32_t kVersion = 2;
    static constexpr std::uint32_t kFirstVersion = 1;
    static constexpr std::size_t kSize = 64;  // the rest of the sector is zero
    static constexpr std::size_t kChecksumOffset = 60;

    enum class State : std::uint32_t { Idle = 0, Running = 1 };

    std::uint32_t version = kVersion;
    State state = State::Idle;
    std::uint32_t current = 0;   // region of the latest checkpoint: 0 = A, 1 = B
    std::uint64_t sequence = 0;  // grows with every commit that starts on this volume
    std::int64_t region = -1;    // first cluster of region A; -1: no body (mark only)
    std::uint32_t region_clusters = 0;
    std::uint32_t map_sectors = 0;   // sectors of a region taken by the map
    std::uint32_t moves = 0;         // entries of the map
    std::uint32_t step_sectors = 0;  // sectors of a region's step log
    std::uint64_t generation = 0;    // of the current region's sectors

    bool has_body() const { return state == State::Running && region >= 0; }

    // Writes the whole sector (at least kSize bytes): fields, zeros, and a CRC over bytes
    // 0..59. False when the sector is too small.
    bool encode(std::span<std::uint8_t> sector) const;

    // Writes kVersion whatever `version` says.
    // A mark whose magic, version or checksum is wrong (a torn write, an older volume, a
    // zeroed cluster) reads as Idle with sequence 0: only a whole "running" mark counts.
    static CommitMark decode(std::span<const std::uint8_t> sector);

    friend bool operator==(const CommitMark&, const CommitMark&) = default;
};

// One Extent in the map: its home [home, home + count) and its place from `target` on.
struct JournalMove {
    std::int64_t home = 0;
    std::int64_t count = 0;
    std::int64_t target = 0;
    friend bool operator==(const JournalMove&, const JournalMove&) = default;
};

// One copy of the commit, done: clusters [home, home + count), that were at `from`, are at `to`.
struct JournalStep {
    std::int64_t home = 0;
    std::int64_t count = 0;
    std::int64_t from = 0;
    std::int64_t to = 0;
    friend bool operator==(const JournalStep&, const JournalStep&) = default;
};

inline constexpr std::uint32_t kJournalMapMagic = 0x4D4A565A;   // "ZVJM"
inline constexpr std::uint32_t kJournalStepMagic = 0x444A565A;  // "ZVJD": steps done
inline constexpr std::size_t kJournalSectorHeader = 24;
inline constexpr std::uint32_t kJournalStepSectors = 64;
inline constexpr std::uint32_t kJournalMaxStepSectors = 32768;  // 16 MiB of log at 512 bytes

// Map entries one sector holds (0 when the sector is too small for the journal).
std::size_t moves_per_sector(std::uint32_t sector_size);
// Steps one sector holds.
std::size_t steps_per_sector(std::uint32_t sector_size);
// Sectors the map of `moves` entries takes.
std::uint32_t map_sectors_for(std::size_t moves, std::uint32_t sector_size);

// Body sectors. Encoders fill the whole sector; decoders check magic, generation, index,
// the entry count and the CRC and never read past the sector.
void encode_map_sector(std::span<std::uint8_t> sector, std::uint64_t generation,
                       std::uint32_t index, std::span<const JournalMove> moves);
// The entries of a good sector, written to `out` (room for moves_per_sector entries).
std::optional<std::size_t> decode_map_sector(std::span<const std::uint8_t> sector,
                                             std::uint64_t generation, std::uint32_t index,
                                             std::span<JournalMove> out);
// At most steps_per_sector steps; the rest are left out.
void encode_step_sector(std::span<std::uint8_t> sector, std::uint64_t generation,
                        std::uint32_t index, std::span<const JournalStep> steps);
// The steps of a good sector, written to `out` (at least one, never more than out.size()).
std::optional<std::size_t> decode_step_sector(std::span<const std::uint8_t> sector,
                                              std::uint64_t generation, std::uint32_t index,
                                              std::span<JournalStep> out);

// Applies a step done to the map: the entry holding `home` at `from` is split so the
// step's part stands alone, and that part's target becomes `to`. Clusters of the step past
// that entry, or a step no entry holds, are an Extent that grew or was born during the
// commit: they join the moved part. `moves` holds `count` entries and has room for at
// least count + 2. The new count, or nothing when the step contradicts the map (another
// source, or an entry starting inside the step's range): the journal is not this map's.
std::optional<std::size_t> apply_step(std::span<JournalMove> moves, std::size_t count,
                                      const JournalStep& step);

// CRC-32 (the common reflected 0xEDB88320 form).
std::uint32_t crc32(std::span<const std::uint8_t> bytes);

// Where the mark lives: byte offset of the header cluster's second sector, or -1 when the
// cluster has only one sector (or there is no header cluster).
std::int64_t commit_mark_offset(std::int64_t header_cluster, std::uint32_t cluster_size,
                                std::uint32_t sector_size);

}  // namespace zv::drv
