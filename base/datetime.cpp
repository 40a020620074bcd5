#include "base/datetime.h"

#include <cmath>
#include <ctime>
#include <limits>

namespace zv {

namespace {

constexpr std::int64_t kMsPerDay = 86'400'000;
// Days from 0001-01-01 (proleptic Gregorian) to 1899-12-30.
constexpr std::int64_t kEpochDayNumber = 693'594;

constexpr bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Days since 1970-01-01 of a civil date and back (Howard Hinnant's algorithms).
constexpr std::int64_t days_from_civil(std::int64_t y, int m, int d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void civil_from_days(std::int64_t z, int& y, int& m, int& d) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

// 1899-12-30 relative to 1970-01-01.
constexpr std::int64_t kEpochFromUnix = days_from_civil(1899, 12, 30);

}  // namespace

std::int64_t unix_days_from_civil(std::int64_t year, int month, int day) {
    return days_from_civil(year, month, day);
}

int days_in_month(int y, int m) {
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && leap(y) ? 29 : kDays[m - 1];
}

std::optional<TDateTime> encode_date_time(const DateTimeFields& f) {
    if (f.year < 1 || f.year > 9999 || f.month < 1 || f.month > 12 || f.day < 1 ||
        f.day > days_in_month(f.year, f.month) || f.hour < 0 || f.hour > 23 || f.minute < 0 ||
        f.minute > 59 || f.second < 0 || f.second > 59 || f.millisecond < 0 || f.millisecond > 999)
        return std::nullopt;
    const double days =
        static_cast<double>(days_from_civil(f.year, f.month, f.day) - kEpochFromUnix);
    const double time =
        static_cast<double>(((f.hour * 60 + f.minute) * 60 + f.second) * 1000 + f.millisecond) /
        static_cast<double>(kMsPerDay);
    return days < 0 ? days - time : days + time;
}

std::optional<DateTimeFields> decode_date_time(TDateTime value) {
    if (!std::isfinite(value)) return std::nullopt;
    // 0001-01-01 and 9999-12-31 relative to the epoch, with a day's margin.
    if (value < -static_cast<double>(kEpochDayNumber) - 1 || value > 2'958'467.0)
        return std::nullopt;
    double whole;
    const double frac = std::modf(value, &whole);
    auto days = static_cast<std::int64_t>(whole);
    auto ms =
        static_cast<std::int64_t>(std::llround(std::fabs(frac) * static_cast<double>(kMsPerDay)));
    if (ms >= kMsPerDay) {
        ms -= kMsPerDay;
        days += value < 0 ? -1 : 1;
    }
    DateTimeFields f;
    civil_from_days(days + kEpochFromUnix, f.year, f.month, f.day);
    if (f.year < 1 || f.year > 9999) return std::nullopt;
    f.millisecond = static_cast<int>(ms % 1000);
    f.second = static_cast<int>(ms / 1000 % 60);
    f.minute = static_cast<int>(ms / 60'000 % 60);
    f.hour = static_cast<int>(ms / 3'600'000);
    return f;
}

std::optional<TDateTime> to_tdatetime(std::chrono::system_clock::time_point tp) {
    using namespace std::chrono;
    const auto ms = floor<milliseconds>(tp).time_since_epoch().count();
    std::int64_t secs = ms / 1000;
    std::int64_t sub = ms % 1000;
    if (sub < 0) {
        sub += 1000;
        --secs;
    }
    const auto t = static_cast<std::time_t>(secs);
    std::tm tm{};
    if (!localtime_r(&t, &tm)) return std::nullopt;
    return encode_date_time({tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                             tm.tm_sec, static_cast<int>(sub)});
}

std::optional<std::chrono::system_clock::time_point> from_tdatetime(TDateTime value) {
    using namespace std::chrono;
    const auto f = decode_date_time(value);
    if (!f) return std::nullopt;
    std::tm tm{};
    tm.tm_year = f->year - 1900;
    tm.tm_mon = f->month - 1;
    tm.tm_mday = f->day;
    tm.tm_hour = f->hour;
    tm.tm_min = f->minute;
    tm.tm_sec = f->second;
    tm.tm_isdst = -1;
    const std::time_t t = std::mktime(&tm);
    // mktime's error value is also a valid second; the fields tell them apart.
    if (t == static_cast<std::time_t>(-1) &&
        !(tm.tm_year == 69 && tm.tm_mon == 11 && tm.tm_mday == 31))
        return std::nullopt;
    const auto limit = duration_cast<seconds>(system_clock::duration::max()).count() - 1;
    if (t > limit || t < -limit) return std::nullopt;
    return system_clock::time_point(seconds(t)) + milliseconds(f->millisecond);
}

TDateTime now_tdatetime() { return to_tdatetime(std::chrono::system_clock::now()).value_or(0.0); }

std::optional<std::uint64_t> to_filetime(std::chrono::system_clock::time_point tp) {
    using FileTicks = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;
    const auto ticks = std::chrono::floor<FileTicks>(tp.time_since_epoch()).count();
    if (ticks < -kFileTimeUnixEpoch) return std::nullopt;
    return static_cast<std::uint64_t>(ticks + kFileTimeUnixEpoch);
}

std::optional<std::chrono::system_clock::time_point> from_filetime(std::uint64_t filetime) {
    using namespace std::chrono;
    using FileTicks = duration<std::int64_t, std::ratio<1, 10'000'000>>;
    if (filetime > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return std::nullopt;
    const std::int64_t ticks = static_cast<std::int64_t>(filetime) - kFileTimeUnixEpoch;
    // Stay inside what system_clock's duration can represent after conversion.
    const auto max_ticks = duration_cast<FileTicks>(system_clock::duration::max()).count() - 1;
    const auto min_ticks = duration_cast<FileTicks>(system_clock::duration::min()).count() + 1;
    if (ticks > max_ticks || ticks < min_ticks) return std::nullopt;
    return system_clock::time_point(duration_cast<system_clock::duration>(FileTicks(ticks)));
}

std::optional<std::uint64_t> filetime_from_tdatetime(TDateTime dt) {
    // decode_date_time bounds the value to the years 1..9999, so nothing below overflows.
    if (!decode_date_time(dt)) return std::nullopt;
    double whole;
    const double frac = std::fabs(std::modf(dt, &whole));
    const std::int64_t days = static_cast<std::int64_t>(whole) + kDateTimeEpochFileTimeDays;
    if (days < 0) return std::nullopt;
    const auto part =
        static_cast<std::uint64_t>(std::llround(frac * static_cast<double>(kFileTimeTicksPerDay)));
    return static_cast<std::uint64_t>(days) * kFileTimeTicksPerDay + part;
}

TDateTime tdatetime_from_filetime(std::uint64_t filetime) {
    const auto days =
        static_cast<std::int64_t>(filetime / kFileTimeTicksPerDay) - kDateTimeEpochFileTimeDays;
    const double frac = static_cast<double>(filetime % kFileTimeTicksPerDay) /
                        static_cast<double>(kFileTimeTicksPerDay);
    return days < 0 ? static_cast<double>(days) - frac : static_cast<double>(days) + frac;
}

std::optional<std::uint64_t> local_filetime(std::chrono::system_clock::time_point tp) {
    using namespace std::chrono;
    using FileTicks = duration<std::int64_t, std::ratio<1, 10'000'000>>;
    const auto whole = floor<seconds>(tp);
    const std::int64_t ticks = floor<FileTicks>(tp - whole).count();
    const auto t = static_cast<std::time_t>(whole.time_since_epoch().count());
    std::tm tm{};
    if (!localtime_r(&t, &tm)) return std::nullopt;
    const std::int64_t secs =
        days_from_civil(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday) * 86'400 +
        tm.tm_hour * 3'600 + tm.tm_min * 60 + tm.tm_sec;
    constexpr std::int64_t kTicksPerSecond = 10'000'000;
    if (secs < -kFileTimeUnixEpoch / kTicksPerSecond) return std::nullopt;
    return static_cast<std::uint64_t>(secs * kTicksPerSecond + kFileTimeUnixEpoch + ticks);
}

}  // namespace zv
