#include "driver/commit_journal.h"

#include <algorithm>
#include <array>

#include "base/bytes.h"

namespace zv::drv {

std::uint32_t crc32(std::span<const std::uint8_t> bytes) {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::uint8_t b : bytes) c = table[(c ^ b) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

bool CommitMark::encode(std::span<std::uint8_t> sector) const {
    if (sector.size() < kSize) return false;
    std::fill(sector.begin(), sector.end(), std::uint8_t{0});
    std::uint8_t* p = sector.data();
    store_le32(p, kMagic);
    store_le32(p + 4, kVersion);
    store_le32(p + 8, static_cast<std::uint32_t>(state));
    store_le64(p + 16, sequence);
    store_le32(p + kChecksumOffset, crc32(sector.first(kChecksumOffset)));
    return true;
}

CommitMark CommitMark::decode(std::span<const std::uint8_t> sector) {
    if (sector.size() < kSize) return {};
    const std::uint8_t* p = sector.data();
    if (load_le32(p) != kMagic || load_le32(p + 4) != kVersion) return {};
    if (load_le32(p + kChecksumOffset) != crc32(sector.first(kChecksumOffset))) return {};
    const std::uint32_t state = load_le32(p + 8);
    if (state > static_cast<std::uint32_t>(State::Running)) return {};
    CommitMark m;
    m.state = static_cast<State>(state);
    m.sequence = load_le64(p + 16);
    return m;
}

std::int64_t commit_mark_offset(std::int64_t header_cluster, std::uint32_t cluster_size,
                                std::uint32_t sector_size) {
    if (header_cluster < 0 || sector_size == 0 || cluster_size < 2 * sector_size) return -1;
    return header_cluster * std::int64_t(cluster_size) + std::int64_t(sector_size);
}

}  // namespace zv::drv
