#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <string>

#include "base/datetime.h"

namespace zv {
namespace {

using std::chrono::system_clock;
using namespace std::chrono_literals;

system_clock::time_point utc(int y, int m, int d, int hh, int mm, int ss = 0) {
    using namespace std::chrono;
    return sys_days(year(y) / month(static_cast<unsigned>(m)) / day(static_cast<unsigned>(d))) +
           hours(hh) + minutes(mm) + seconds(ss);
}

// Central European time with its daylight-saving rule, given as a POSIX rule so the test
// needs no time zone database.
class LocalZone : public ::testing::Test {
  protected:
    void SetUp() override {
        if (const char* old = std::getenv("TZ")) saved_ = old;
        ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
        ::tzset();
    }
    void TearDown() override {
        if (saved_)
            ::setenv("TZ", saved_->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }
    std::optional<std::string> saved_;
};

TEST(TDateTime, FieldsEncodeToDayCounts) {
    const std::pair<DateTimeFields, double> cases[] = {
        {{1899, 12, 30, 0, 0, 0, 0}, 0.0},   {{1900, 1, 1, 0, 0, 0, 0}, 2.0},
        {{2000, 1, 1, 0, 0, 0, 0}, 36526.0}, {{2020, 1, 1, 18, 0, 0, 0}, 43831.75},
        {{1899, 12, 29, 6, 0, 0, 0}, -1.25}, {{2024, 2, 29, 12, 0, 0, 0}, 45351.5},
    };
    for (const auto& [fields, value] : cases) {
        const auto enc = encode_date_time(fields);
        ASSERT_TRUE(enc) << value;
        EXPECT_DOUBLE_EQ(*enc, value);
        EXPECT_EQ(decode_date_time(value), fields) << value;
    }
}

TEST(TDateTime, MillisecondsRoundTripAndInvalidInputIsRefused) {
    const DateTimeFields f{2026, 12, 13, 23, 59, 59, 999};
    EXPECT_EQ(decode_date_time(*encode_date_time(f)), f);
    const DateTimeFields bad[] = {
        {2023, 2, 29, 0, 0, 0, 0},   {2024, 13, 1, 0, 0, 0, 0}, {2024, 4, 31, 0, 0, 0, 0},
        {2024, 1, 1, 24, 0, 0, 0},   {2024, 1, 1, 0, 60, 0, 0}, {0, 1, 1, 0, 0, 0, 0},
        {2024, 1, 1, 0, 0, 0, 1000},
    };
    for (const auto& b : bad) EXPECT_FALSE(encode_date_time(b));
    EXPECT_FALSE(decode_date_time(std::nan("")));
    EXPECT_FALSE(decode_date_time(1e300));
    EXPECT_FALSE(decode_date_time(-1e9));
}

TEST_F(LocalZone, SystemClockGoesThroughLocalTime) {
    const std::pair<system_clock::time_point, DateTimeFields> cases[] = {
        {utc(2024, 1, 15, 12, 0), {2024, 1, 15, 13, 0, 0, 0}},   // winter: UTC+1
        {utc(2024, 7, 15, 12, 0), {2024, 7, 15, 14, 0, 0, 0}},   // summer: UTC+2
        {utc(2024, 12, 31, 23, 30), {2025, 1, 1, 0, 30, 0, 0}},  // crosses the date
    };
    for (const auto& [tp, local] : cases) {
        const auto dt = to_tdatetime(tp + 250ms);
        ASSERT_TRUE(dt);
        auto expected = local;
        expected.millisecond = 250;
        EXPECT_EQ(decode_date_time(*dt), expected);
        EXPECT_EQ(from_tdatetime(*dt), tp + 250ms);
    }
}

TEST_F(LocalZone, NowIsCloseToTheClock) {
    const auto before = system_clock::now();
    const TDateTime now = now_tdatetime();
    const auto back = from_tdatetime(now);
    ASSERT_TRUE(back);
    EXPECT_LE(std::chrono::abs(*back - before), 2s);
}

TEST(FileTime, ConvertsAtTheUnixEpochAndBack) {
    EXPECT_EQ(to_filetime(system_clock::time_point{}), 116444736000000000u);
    const auto tp = utc(2026, 12, 13, 9, 30, 15) + 1234500ns;  // 100 ns resolution
    const auto ft = to_filetime(tp);
    ASSERT_TRUE(ft);
    EXPECT_EQ(from_filetime(*ft), tp);
    EXPECT_EQ(from_filetime(116444736000000000u + 10'000'000u), system_clock::time_point{} + 1s);
}

TEST(FileTime, OutOfRangeValuesAreRefused) {
    EXPECT_FALSE(from_filetime(UINT64_MAX));
    EXPECT_FALSE(from_filetime(0x8000000000000000u));
    // 30000-01-01 is a valid FILETIME but beyond what the clock can hold.
    EXPECT_FALSE(from_filetime(9'000'000'000'000'000'000u));
}

// The driver keeps dates as FILETIME counts on the same clock as the TDateTime they came
// from: whole days exact, only the time of day rounded.
TEST(FileTimeDateTime, ConvertsBothWays) {
    constexpr std::uint64_t kDay = kFileTimeTicksPerDay;
    static_assert(kDay == 864'000'000'000u);
    const std::pair<TDateTime, std::uint64_t> cases[] = {
        {0.0, 109'205 * kDay},
        {0.5, 109'205 * kDay + kDay / 2},
        {-1.25, 109'204 * kDay + kDay / 4},  // 1899-12-29 06:00: the fraction counts forward
        {-0.5, 109'205 * kDay + kDay / 2},   // -0.5 is 1899-12-30 12:00, the same as 0.5
        {-109'205.0, 0},                     // 1601-01-01 00:00
    };
    for (const auto& [dt, ft] : cases) {
        EXPECT_EQ(filetime_from_tdatetime(dt), ft) << dt;
        if (dt != -0.5) {
            EXPECT_DOUBLE_EQ(tdatetime_from_filetime(ft), dt) << ft;
        }
    }
    // A minute-exact date comes back as itself.
    const TDateTime dt = *encode_date_time({2031, 3, 9, 23, 59});
    EXPECT_DOUBLE_EQ(tdatetime_from_filetime(*filetime_from_tdatetime(dt)), dt);
    // The same instant as the system clock's conversion, taken as UTC.
    const auto utc_noon = to_filetime(utc(2026, 12, 24, 12, 0));
    EXPECT_EQ(filetime_from_tdatetime(*encode_date_time({2026, 12, 24, 12, 0})), utc_noon);
}

TEST(FileTimeDateTime, ValuesThatAreNoDateAreRefused) {
    EXPECT_FALSE(filetime_from_tdatetime(std::nan("")));
    EXPECT_FALSE(filetime_from_tdatetime(std::numeric_limits<double>::infinity()));
    EXPECT_FALSE(filetime_from_tdatetime(1e300));
    EXPECT_FALSE(filetime_from_tdatetime(*encode_date_time({1600, 12, 31, 23, 59})));
    EXPECT_TRUE(filetime_from_tdatetime(*encode_date_time({1601, 1, 1})));
    EXPECT_TRUE(filetime_from_tdatetime(*encode_date_time({9999, 12, 31, 23, 59, 59, 999})));
}

// "Unprotected until" is compared with the local time as a FILETIME count.
TEST_F(LocalZone, LocalFileTimeIsTheWallClock) {
    const std::pair<system_clock::time_point, std::int64_t> cases[] = {
        {utc(2024, 1, 15, 12, 0), 1},    // winter: UTC+1
        {utc(2024, 7, 15, 12, 0), 2},    // summer: UTC+2
        {utc(2024, 12, 31, 23, 30), 1},  // the local date is a day later
    };
    constexpr std::uint64_t kHour = 36'000'000'000;
    for (const auto& [tp, offset_hours] : cases) {
        const auto sub = tp + 1234567ns;  // 100-ns ticks survive, the rest is cut
        const auto local = local_filetime(sub);
        ASSERT_TRUE(local);
        EXPECT_EQ(*local, *to_filetime(tp) + std::uint64_t(offset_hours) * kHour + 12345);
    }
    // Through TDateTime: the local fields of the wall clock, on the FILETIME scale (local
    // noon, a fraction a double holds exactly).
    const auto tp = utc(2024, 1, 15, 11, 0);
    EXPECT_EQ(local_filetime(tp), filetime_from_tdatetime(*to_tdatetime(tp)));
}

}  // namespace
}  // namespace zv
