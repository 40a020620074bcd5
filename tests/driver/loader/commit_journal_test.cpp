// The journal's sectors: what a start may trust after a cut, and how a logged step changes
// the map it rebuilds.
#include <gtest/gtest.h>

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "driver/commit_journal.h"

namespace zv::drv {
namespace {

// The checksum every journal sector and the mark carry: the common CRC-32, for every length
// (the fast path takes eight bytes at a time, the rest one by one).
TEST(JournalChecksum, IsTheCommonCrc32AtEveryLength) {
    const std::string check = "123456789";
    EXPECT_EQ(crc32({reinterpret_cast<const std::uint8_t*>(check.data()), check.size()}),
              0xCBF43926u);
    EXPECT_EQ(crc32({}), 0u);
    auto one_byte_at_a_time = [](std::span<const std::uint8_t> bytes) {
        std::uint32_t c = 0xFFFFFFFFu;
        for (std::uint8_t b : bytes) {
            c ^= b;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        }
        return c ^ 0xFFFFFFFFu;
    };
    std::vector<std::uint8_t> bytes(600);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = std::uint8_t(i * 131 + 7);
    for (std::size_t n : {1u, 7u, 8u, 9u, 15u, 16u, 17u, 63u, 512u, 600u}) {
        const std::span<const std::uint8_t> part(bytes.data() + 1, n - 1 + (n == 600 ? 0 : 1));
        EXPECT_EQ(crc32(part), one_byte_at_a_time(part)) << n;
    }
}

TEST(CommitMarkLayout, RoundTripsAndRejectsAnythingNotWhole) {
    CommitMark m;
    m.state = CommitMark::State::Running;
    m.current = 1;
    m.sequence = 7;
    m.region = 1234;
    m.region_clusters = 3;
    m.map_sectors = 2;
    m.moves = 30;
    m.step_sectors = 64;
    m.generation = 99;
    std::vector<std::uint8_t> sector(512, 0xEE);
    ASSERT_TRUE(m.encode(sector));
    EXPECT_EQ(sector[0], 'Z');
    EXPECT_EQ(sector[3], 'J');
    EXPECT_EQ(sector[100], 0);  // the rest of the sector is zero
    EXPECT_EQ(CommitMark::decode(sector), m);
    EXPECT_FALSE(m.encode(std::span<std::uint8_t>(sector).first(CommitMark::kSize - 1)));

    const struct {
        const char* name;
        std::function<void(std::vector<std::uint8_t>&)> damage;
    } cases[] = {
        {"zeroed", [](auto& s) { std::fill(s.begin(), s.end(), 0); }},
        {"torn", [](auto& s) { std::fill(s.begin() + 32, s.end(), 0); }},
        {"bit flipped", [](auto& s) { s[17] ^= 4; }},
        {"crc flipped", [](auto& s) { s[CommitMark::kChecksumOffset] ^= 1; }},
        {"unknown version", [](auto& s) { s[4] = 3; }},
    };
    for (const auto& c : cases) {
        auto s = sector;
        c.damage(s);
        EXPECT_EQ(CommitMark::decode(s).state, CommitMark::State::Idle) << c.name;
    }
    EXPECT_EQ(CommitMark::decode(std::span<const std::uint8_t>(sector).first(10)).state,
              CommitMark::State::Idle);

    // A first-version mark (steps logged ahead of their copies) is still known as a cut.
    auto v1 = sector;
    v1[4] = 1;
    zv::store_le32(v1.data() + CommitMark::kChecksumOffset,
                   crc32(std::span(v1).first(CommitMark::kChecksumOffset)));
    const CommitMark old = CommitMark::decode(v1);
    EXPECT_EQ(old.state, CommitMark::State::Running);
    EXPECT_EQ(old.version, CommitMark::kFirstVersion);
}

TEST(JournalSectors, OnlyAWholeSectorOfThisGenerationAndIndexCounts) {
    const std::vector<JournalMove> moves = {{10, 4, 50}, {20, 1, 10}, {0x7FFFFFFF0, 2, 3}};
    std::vector<std::uint8_t> map(512), step(512);
    encode_map_sector(map, 5, 2, moves);
    // A full sector of steps: the last entry ends at the sector's last byte.
    std::vector<JournalStep> steps;
    for (std::int64_t i = 0; i < 15; ++i)
        steps.push_back(JournalStep{10 + i, 4, 50 + i, 0x7FFFFFFF0 + i});
    encode_step_sector(step, 5, 3, steps);
    std::vector<JournalMove> out(moves_per_sector(512));
    ASSERT_EQ(decode_map_sector(map, 5, 2, out), moves.size());
    EXPECT_EQ(std::vector<JournalMove>(out.begin(), out.begin() + 3), moves);
    std::vector<JournalStep> got(steps_per_sector(512));
    ASSERT_EQ(decode_step_sector(step, 5, 3, got), steps.size());
    EXPECT_EQ(got, steps);
    EXPECT_EQ(moves_per_sector(512), 20u);
    EXPECT_EQ(steps_per_sector(512), 15u);
    EXPECT_EQ(steps_per_sector(4096), 127u);
    // Never more steps than the caller has room for; a sector with none is no sector.
    EXPECT_FALSE(decode_step_sector(step, 5, 3, std::span<JournalStep>(got).first(14)));
    std::vector<std::uint8_t> empty(512);
    encode_step_sector(empty, 5, 3, {});
    EXPECT_FALSE(decode_step_sector(empty, 5, 3, got));

    const struct {
        const char* name;
        std::uint64_t generation;
        std::uint32_t index;
        std::size_t flip;  // byte flipped, or 0 for none
    } cases[] = {
        {"older generation", 4, 2, 0}, {"other index", 5, 1, 0},     {"entry damaged", 5, 2, 40},
        {"tail damaged", 5, 2, 511},   {"header damaged", 5, 2, 16},
    };
    for (const auto& c : cases) {
        auto m = map;
        auto s = step;
        if (c.flip) {
            m[c.flip] ^= 0x10;
            s[c.flip] ^= 0x10;
        }
        EXPECT_FALSE(decode_map_sector(m, c.generation, c.index, out)) << c.name;
        EXPECT_FALSE(decode_step_sector(s, c.generation, c.index + 1, got)) << c.name;
    }
    // A map sector never reads more entries than the caller has room for.
    EXPECT_FALSE(decode_map_sector(map, 5, 2, std::span<JournalMove>(out).first(2)));
    // A step sector is not a map sector.
    EXPECT_FALSE(decode_map_sector(step, 5, 3, out));
}

TEST(JournalReplay, AStepMovesItsPartAndSplitsTheRestOff) {
    const struct {
        const char* name;
        JournalStep step;
        std::vector<JournalMove> want;  // nothing: the step does not fit the map
    } cases[] = {
        {"whole", {10, 4, 50, 10}, {{10, 4, 10}, {30, 2, 70}}},
        {"head", {10, 2, 50, 80}, {{10, 2, 80}, {30, 2, 70}, {12, 2, 52}}},
        {"middle", {11, 2, 51, 11}, {{10, 1, 50}, {30, 2, 70}, {11, 2, 11}, {13, 1, 53}}},
        {"tail", {12, 2, 52, 12}, {{10, 2, 50}, {30, 2, 70}, {12, 2, 12}}},
        // Written during the commit: an Extent that grew past its logged end, or one born
        // after the map was logged.
        {"grown", {12, 3, 52, 12}, {{10, 2, 50}, {30, 2, 70}, {12, 3, 12}}},
        {"born", {20, 1, 60, 20}, {{10, 4, 50}, {30, 2, 70}, {20, 1, 20}}},
        {"wrong source", {10, 4, 51, 10}, {}},
        {"into the next Extent", {28, 3, 90, 28}, {}},
        {"grown into the next Extent", {12, 19, 52, 12}, {}},
    };
    for (const auto& c : cases) {
        std::vector<JournalMove> moves = {{10, 4, 50}, {30, 2, 70}, {}, {}};
        const auto n = apply_step(moves, 2, c.step);
        if (c.want.empty()) {
            EXPECT_FALSE(n) << c.name;
            continue;
        }
        ASSERT_TRUE(n) << c.name;
        moves.resize(*n);
        EXPECT_EQ(moves, c.want) << c.name;
    }
    std::vector<JournalMove> full = {{10, 4, 50}, {30, 2, 70}};
    EXPECT_FALSE(apply_step(full, 2, JournalStep{10, 1, 50, 0}));  // no room for the split
}

}  // namespace
}  // namespace zv::drv
