#include "driver/commit_journal.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include "base/bytes.h"

namespace zv::drv {

namespace {

// Eight tables: table[k][b] is the CRC of byte b followed by k zero bytes, so eight bytes
// are folded in per step instead of one.
struct CrcTables {
    std::uint32_t t[8][256];
    constexpr CrcTables() : t{} {
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[0][i] = c;
        }
        for (std::uint32_t i = 0; i < 256; ++i)
            for (int k = 1; k < 8; ++k) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    }
};
constexpr CrcTables kCrc;

}  // namespace

std::uint32_t crc32(std::span<const std::uint8_t> bytes) {
    std::uint32_t c = 0xFFFFFFFFu;
    const std::uint8_t* p = bytes.data();
    std::size_t n = bytes.size();
    for (; n >= 8; p += 8, n -= 8) {
        const std::uint32_t lo = load_le32(p) ^ c, hi = load_le32(p + 4);
        c = kCrc.t[7][lo & 0xFF] ^ kCrc.t[6][(lo >> 8) & 0xFF] ^ kCrc.t[5][(lo >> 16) & 0xFF] ^
            kCrc.t[4][lo >> 24] ^ kCrc.t[3][hi & 0xFF] ^ kCrc.t[2][(hi >> 8) & 0xFF] ^
            kCrc.t[1][(hi >> 16) & 0xFF] ^ kCrc.t[0][hi >> 24];
    }
    for (; n > 0; ++p, --n) c = kCrc.t[0][(c ^ *p) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

bool CommitMark::encode(std::span<std::uint8_t> sector) const {
    if (sector.size() < kSize) return false;
    std::fill(sector.begin(), sector.end(), std::uint8_t{0});
    std::uint8_t* p = sector.data();
    store_le32(p, kMagic);
    store_le32(p + 4, kVersion);
    store_le32(p + 8, static_cast<std::uint32_t>(state));
    store_le32(p + 12, current);
    store_le64(p + 16, sequence);
    store_le64(p + 24, static_cast<std::uint64_t>(region));
    store_le32(p + 32, region_clusters);
    store_le32(p + 36, map_sectors);
    store_le32(p + 40, moves);
    store_le32(p + 44, step_sectors);
    store_le64(p + 48, generation);
    store_le32(p + kChecksumOffset, crc32(sector.first(kChecksumOffset)));
    return true;
}

CommitMark CommitMark::decode(std::span<const std::uint8_t> sector) {
    if (sector.size() < kSize) return {};
    const std::uint8_t* p = sector.data();
    const std::uint32_t version = load_le32(p + 4);
    if (load_le32(p) != kMagic || (version != kVersion && version != kFirstVersion)) return {};
    if (load_le32(p + kChecksumOffset) != crc32(sector.first(kChecksumOffset))) return {};
    const std::uint32_t state = load_le32(p + 8);
    if (state > static_cast<std::uint32_t>(State::Running)) return {};
    CommitMark m;
    m.version = version;
    m.state = static_cast<State>(state);
    m.current = load_le32(p + 12) & 1;
    m.sequence = load_le64(p + 16);
    m.region = static_cast<std::int64_t>(load_le64(p + 24));
    m.region_clusters = load_le32(p + 32);
    m.map_sectors = load_le32(p + 36);
    m.moves = load_le32(p + 40);
    m.step_sectors = load_le32(p + 44);
    m.generation = load_le64(p + 48);
    if (m.region < 0) m.region = -1;
    return m;
}

std::int64_t commit_mark_offset(std::int64_t header_cluster, std::uint32_t cluster_size,
                                std::uint32_t sector_size) {
    if (header_cluster < 0 || sector_size == 0 || cluster_size < 2 * sector_size) return -1;
    return header_cluster * std::int64_t(cluster_size) + std::int64_t(sector_size);
}

std::size_t moves_per_sector(std::uint32_t sector_size) {
    return sector_size > kJournalSectorHeader ? (sector_size - kJournalSectorHeader) / 24 : 0;
}

std::size_t steps_per_sector(std::uint32_t sector_size) {
    return sector_size > kJournalSectorHeader ? (sector_size - kJournalSectorHeader) / 32 : 0;
}

std::uint32_t map_sectors_for(std::size_t moves, std::uint32_t sector_size) {
    const std::size_t per = moves_per_sector(sector_size);
    if (per == 0) return 0;
    return static_cast<std::uint32_t>(std::max<std::size_t>(1, (moves + per - 1) / per));
}

namespace {

// Header: magic, index, generation, entries, CRC (over the sector with the CRC zeroed).
void seal(std::span<std::uint8_t> sector, std::uint32_t magic, std::uint64_t generation,
          std::uint32_t index, std::uint32_t entries) {
    std::uint8_t* p = sector.data();
    store_le32(p, magic);
    store_le32(p + 4, index);
    store_le64(p + 8, generation);
    store_le32(p + 16, entries);
    store_le32(p + 20, 0);
    store_le32(p + 20, crc32(sector));
}

bool sealed(std::span<const std::uint8_t> sector, std::uint32_t magic, std::uint64_t generation,
            std::uint32_t index) {
    if (sector.size() < kJournalSectorHeader + 32) return false;
    const std::uint8_t* p = sector.data();
    if (load_le32(p) != magic || load_le32(p + 4) != index || load_le64(p + 8) != generation)
        return false;
    // The CRC over the sector as it was sealed: its own field counted as zero.
    const std::uint32_t stored = load_le32(p + 20);
    const std::uint8_t zero[4] = {};
    std::uint32_t c = 0;
    {
        // crc32 of head(20) + zero(4) + rest, without copying the sector.
        std::array<std::uint8_t, kJournalSectorHeader> head{};
        std::memcpy(head.data(), p, 20);
        std::memcpy(head.data() + 20, zero, 4);
        // Small sectors: one buffer on the stack is enough for every size we serve.
        std::array<std::uint8_t, 4096> whole{};
        if (sector.size() > whole.size()) return false;
        std::memcpy(whole.data(), sector.data(), sector.size());
        std::memcpy(whole.data(), head.data(), head.size());
        c = crc32(std::span<const std::uint8_t>(whole.data(), sector.size()));
    }
    return c == stored;
}

void put_i64(std::uint8_t* p, std::int64_t v) { store_le64(p, static_cast<std::uint64_t>(v)); }
std::int64_t get_i64(const std::uint8_t* p) { return static_cast<std::int64_t>(load_le64(p)); }

}  // namespace

void encode_map_sector(std::span<std::uint8_t> sector, std::uint64_t generation,
                       std::uint32_t index, std::span<const JournalMove> moves) {
    std::fill(sector.begin(), sector.end(), std::uint8_t{0});
    const std::size_t n = std::min(moves.size(), moves_per_sector(std::uint32_t(sector.size())));
    for (std::size_t i = 0; i < n; ++i) {
        std::uint8_t* e = sector.data() + kJournalSectorHeader + 24 * i;
        put_i64(e, moves[i].home);
        put_i64(e + 8, moves[i].count);
        put_i64(e + 16, moves[i].target);
    }
    seal(sector, kJournalMapMagic, generation, index, std::uint32_t(n));
}

std::optional<std::size_t> decode_map_sector(std::span<const std::uint8_t> sector,
                                             std::uint64_t generation, std::uint32_t index,
                                             std::span<JournalMove> out) {
    if (!sealed(sector, kJournalMapMagic, generation, index)) return std::nullopt;
    const std::size_t n = load_le32(sector.data() + 16);
    if (n > moves_per_sector(std::uint32_t(sector.size())) || n > out.size()) return std::nullopt;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t* e = sector.data() + kJournalSectorHeader + 24 * i;
        out[i] = JournalMove{get_i64(e), get_i64(e + 8), get_i64(e + 16)};
        if (out[i].home < 0 || out[i].count <= 0 || out[i].target < 0) return std::nullopt;
    }
    return n;
}

void encode_step_sector(std::span<std::uint8_t> sector, std::uint64_t generation,
                        std::uint32_t index, std::span<const JournalStep> steps) {
    std::fill(sector.begin(), sector.end(), std::uint8_t{0});
    const std::size_t n = std::min(steps.size(), steps_per_sector(std::uint32_t(sector.size())));
    for (std::size_t i = 0; i < n; ++i) {
        std::uint8_t* e = sector.data() + kJournalSectorHeader + 32 * i;
        put_i64(e, steps[i].home);
        put_i64(e + 8, steps[i].count);
        put_i64(e + 16, steps[i].from);
        put_i64(e + 24, steps[i].to);
    }
    seal(sector, kJournalStepMagic, generation, index, std::uint32_t(n));
}

std::optional<std::size_t> decode_step_sector(std::span<const std::uint8_t> sector,
                                              std::uint64_t generation, std::uint32_t index,
                                              std::span<JournalStep> out) {
    if (!sealed(sector, kJournalStepMagic, generation, index)) return std::nullopt;
    const std::size_t n = load_le32(sector.data() + 16);
    if (n == 0 || n > steps_per_sector(std::uint32_t(sector.size())) || n > out.size())
        return std::nullopt;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t* e = sector.data() + kJournalSectorHeader + 32 * i;
        JournalStep s{get_i64(e), get_i64(e + 8), get_i64(e + 16), get_i64(e + 24)};
        if (s.home < 0 || s.count <= 0 || s.from < 0 || s.to < 0) return std::nullopt;
        out[i] = s;
    }
    return n;
}

std::optional<std::size_t> apply_step(std::span<JournalMove> moves, std::size_t count,
                                      const JournalStep& step) {
    if (count + 2 > moves.size() || step.count <= 0 ||
        step.home > std::numeric_limits<std::int64_t>::max() - step.count)
        return std::nullopt;
    const std::int64_t end = step.home + step.count;
    std::size_t holder = count;
    for (std::size_t i = 0; i < count; ++i) {
        const JournalMove& m = moves[i];
        if (step.home >= m.home && step.home - m.home < m.count) {
            holder = i;
        } else if (m.home > step.home && m.home < end) {
            return std::nullopt;  // the step's range runs into another Extent
        }
    }
    std::size_t n = count;
    if (holder == count) {
        // Born during the commit: not in the map the journal started from.
        moves[n++] = JournalMove{step.home, step.count, step.to};
        return n;
    }
    JournalMove& m = moves[holder];
    const JournalMove whole = m;
    const std::int64_t head = step.home - m.home;
    if (m.target + head != step.from) return std::nullopt;
    const std::int64_t tail = whole.count - head - step.count;  // < 0: the Extent grew
    if (head > 0) {
        m.count = head;
        moves[n++] = JournalMove{step.home, step.count, step.to};
    } else {
        m.count = step.count;
        m.target = step.to;
    }
    if (tail > 0) moves[n++] = JournalMove{end, tail, whole.target + head + step.count};
    return n;
}

}  // namespace zv::drv
