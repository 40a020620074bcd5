// The settings sector: byte layout, verbatim reserved bytes, and what a start does with
// the stored mode.
#include "driver/protection_header.h"

#include <gtest/gtest.h>

#include <vector>

#include "driver/loader_codes.h"

namespace {
using zv::drv::evaluate_mode_at_start;
using zv::drv::ProtectionHeader;
using zv::drv::ProtectionMode;
namespace code = zv::drv::loader_code;
using zv::drv::kNoError;
using zv::drv::LastErrorCode;

ProtectionHeader sample() {
    ProtectionHeader h;
    h.mode = ProtectionMode::OffUntilDate;
    h.argument = 0x01D9A1B2C3D4E5F6ull;
    h.drive_selection = 2;
    for (int i = 0; i < 16; ++i) h.digest[i] = std::uint8_t(0xA0 + i);
    for (std::size_t i = 0; i < h.reserved.size(); ++i) h.reserved[i] = std::uint8_t(i * 7 + 1);
    h.job_flag = 0x11223344;
    h.spare = {0x55667788, 0x99AABBCC};
    return h;
}

std::uint64_t le(const std::vector<std::uint8_t>& s, std::size_t at, int n) {
    std::uint64_t v = 0;
    for (int i = 0; i < n; ++i) v |= std::uint64_t(s[at + i]) << (8 * i);
    return v;
}

TEST(ProtectionHeader, SectorLayout) {
    for (std::size_t size : {512u, 4096u}) {
        std::vector<std::uint8_t> s(size, 0xEE);  // stale bytes must not survive
        const ProtectionHeader h = sample();
        ASSERT_TRUE(h.encode(s));
        EXPECT_EQ(std::string(s.begin(), s.begin() + 4), "d.ZV");
        EXPECT_EQ(le(s, 4, 4), 1u);
        EXPECT_EQ(le(s, 8, 4), 3u);
        EXPECT_EQ(le(s, 12, 8), h.argument);
        EXPECT_EQ(le(s, 20, 4), 0u);
        EXPECT_EQ(le(s, 24, 4), 2u);
        for (int i = 0; i < 16; ++i) EXPECT_EQ(s[28 + i], 0xA0 + i);
        for (std::size_t i = 0; i < 287; ++i) ASSERT_EQ(s[44 + i], h.reserved[i]) << i;
        EXPECT_EQ(s[331], 0x44);  // job flag, unaligned
        EXPECT_EQ(le(s, 331, 4), 0x11223344u);
        EXPECT_EQ(le(s, 335, 4), 0x55667788u);
        EXPECT_EQ(le(s, 339, 4), 0x99AABBCCu);
        for (std::size_t i = 343; i < size; ++i) ASSERT_EQ(s[i], 0) << i;
    }
}

TEST(ProtectionHeader, RoundTripKeepsReservedBytes) {
    std::vector<std::uint8_t> s(512);
    ASSERT_TRUE(sample().encode(s));
    ProtectionHeader back;
    ASSERT_EQ(ProtectionHeader::decode(s, back), zv::drv::kNoError);
    EXPECT_EQ(back, sample());

    // Reserved bytes read from the disk go back unchanged; the zero field and the tail do
    // not carry anything.
    s[20] = 0x5A;
    s[400] = 0x5A;
    s[44] = 0xFE;
    s[330] = 0xFD;
    ASSERT_EQ(ProtectionHeader::decode(s, back), zv::drv::kNoError);
    std::vector<std::uint8_t> again(512);
    ASSERT_TRUE(back.encode(again));
    EXPECT_EQ(again[44], 0xFE);
    EXPECT_EQ(again[330], 0xFD);
    EXPECT_EQ(again[20], 0);
    EXPECT_EQ(again[400], 0);
}

TEST(ProtectionHeader, SettingsOfTheFilterMapFieldByField) {
    const ProtectionHeader h = sample();
    const zv::drv::PersistedSettings s = h.to_settings();
    EXPECT_EQ(s.mode, h.mode);
    EXPECT_EQ(s.mode_argument, h.argument);
    EXPECT_EQ(s.job_flag, h.job_flag);
    EXPECT_EQ(s.reserved44[0], h.reserved[0]);
    EXPECT_EQ(s.reserved48[0], h.reserved[4]);
    EXPECT_EQ(s.reserved56[0], h.reserved[12]);
    EXPECT_EQ(s.reserved76[0], h.reserved[32]);
    EXPECT_EQ(s.reserved76[254], h.reserved[286]);
    EXPECT_EQ(ProtectionHeader::from_settings(s), h);
}

TEST(ProtectionHeader, NewHeaderIsModeOffAndZero) {
    std::vector<std::uint8_t> s(512, 0xEE);
    ASSERT_TRUE(ProtectionHeader{}.encode(s));
    std::vector<std::uint8_t> expected(512, 0);
    expected[0] = 'd';
    expected[1] = '.';
    expected[2] = 'Z';
    expected[3] = 'V';
    expected[4] = 1;
    EXPECT_EQ(s, expected);
}

TEST(ProtectionHeader, DecodeResults) {
    std::vector<std::uint8_t> good(512);
    ASSERT_TRUE(sample().encode(good));
    struct Case {
        const char* name;
        std::size_t at;
        std::uint8_t value;
        std::size_t size;
        LastErrorCode code;
    };
    for (const Case c : {Case{"magic", 0, 'D', 512, code::kHeaderMagicWrong},
                         Case{"magic_last", 3, 'v', 512, code::kHeaderMagicWrong},
                         Case{"version_2", 4, 2, 512, code::kHeaderVersionWrong},
                         Case{"version_0", 4, 0, 512, code::kHeaderVersionWrong},
                         Case{"version_high_byte", 7, 1, 512, code::kHeaderVersionWrong},
                         Case{"short", 0, 'd', 342, code::kHeaderMagicWrong},
                         Case{"just_enough", 0, 'd', 343, kNoError}}) {
        auto s = good;
        s[c.at] = c.value;
        s.resize(c.size);
        ProtectionHeader out;
        out.job_flag = 77;
        EXPECT_EQ(ProtectionHeader::decode(s, out), c.code) << c.name;
        if (c.code != kNoError) {
            EXPECT_EQ(out.job_flag, 77u) << c.name;
        }
    }
    std::vector<std::uint8_t> small(342);
    EXPECT_FALSE(sample().encode(small));
}

TEST(ModeAtStart, Table) {
    struct Case {
        const char* name;
        ProtectionMode mode;
        std::uint64_t argument, now;
        ProtectionMode expect_mode;
        std::uint64_t expect_argument;
        bool protects;
    };
    constexpr std::uint64_t date = 133500000000000000ull;
    constexpr auto Off = ProtectionMode::Off, On = ProtectionMode::On,
                   Restarts = ProtectionMode::OffForRestarts, Until = ProtectionMode::OffUntilDate;
    const Case cases[] = {
        {"off", Off, 9, date, Off, 9, false},
        {"on", On, 0, date, On, 0, true},
        {"restarts_0", Restarts, 0, date, On, 0, true},
        {"restarts_1", Restarts, 1, date, Restarts, 0, false},
        {"restarts_3", Restarts, 3, date, Restarts, 2, false},
        {"restarts_max", Restarts, 0xFFFFFFFF, date, Restarts, 0xFFFFFFFE, false},
        {"restarts_high_word_kept", Restarts, 0x100000002ull, date, Restarts, 0x100000001ull,
         false},
        {"restarts_low_word_zero", Restarts, 0x100000000ull, date, On, 0x100000000ull, true},
        {"until_future", Until, date, date - 1, Until, date, false},
        {"until_now", Until, date, date, Until, date, false},
        {"until_past", Until, date, date + 1, On, date, true},
        {"unknown_mode", ProtectionMode(7), 5, date, ProtectionMode(7), 5, false},
    };
    for (const Case& c : cases) {
        const auto d = evaluate_mode_at_start(c.mode, c.argument, c.now);
        EXPECT_EQ(d.mode, c.expect_mode) << c.name;
        EXPECT_EQ(d.argument, c.expect_argument) << c.name;
        EXPECT_EQ(d.protects(), c.protects) << c.name;
    }
}

TEST(ModeAtStart, ThreeUnprotectedRestartsThenProtected) {
    ProtectionMode mode = ProtectionMode::OffForRestarts;
    std::uint64_t argument = 3;
    std::vector<std::uint64_t> seen;
    for (int start = 0; start < 3; ++start) {
        const auto d = evaluate_mode_at_start(mode, argument, 0);
        ASSERT_FALSE(d.protects());
        mode = d.mode;
        argument = d.argument;
        seen.push_back(argument);
    }
    EXPECT_EQ(seen, (std::vector<std::uint64_t>{2, 1, 0}));
    EXPECT_TRUE(evaluate_mode_at_start(mode, argument, 0).protects());
}

}  // namespace
