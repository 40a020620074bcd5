#pragma once
// TDateTime: days since 1899-12-30 00:00 as a double, the fraction being the time of day,
// in LOCAL time. Before the epoch the integral part is negative and the fraction still
// counts forward from midnight (-1.25 is 1899-12-29 06:00). Precision is one millisecond.
//
// FILETIME: 100-nanosecond intervals since 1601-01-01 00:00 UTC.
#include <chrono>
#include <cstdint>
#include <optional>

namespace zv {

using TDateTime = double;

struct DateTimeFields {
    int year = 1899;
    int month = 12;  // 1..12
    int day = 30;    // 1..31
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
    bool operator==(const DateTimeFields&) const = default;
};

// std::nullopt for a field out of range (month 13, 31 April, hour 24 ...) or year
// outside 1..9999.
std::optional<TDateTime> encode_date_time(const DateTimeFields& fields);
// std::nullopt for NaN, infinities and values outside the years 1..9999.
std::optional<DateTimeFields> decode_date_time(TDateTime value);

// Days since 1970-01-01 of a proleptic Gregorian date, and the days of a month (1..12) of
// a year; neither checks its range.
std::int64_t unix_days_from_civil(std::int64_t year, int month, int day);
int days_in_month(int year, int month);

// Through the local time zone (TZ). A local time that a daylight-saving switch skips or
// repeats is resolved as the C library's mktime does.
std::optional<TDateTime> to_tdatetime(std::chrono::system_clock::time_point tp);
std::optional<std::chrono::system_clock::time_point> from_tdatetime(TDateTime value);
TDateTime now_tdatetime();

// 1601-01-01 to 1970-01-01 in FILETIME units.
inline constexpr std::int64_t kFileTimeUnixEpoch = 116444736000000000;

// Times before 1601 have no FILETIME; the result is then std::nullopt.
std::optional<std::uint64_t> to_filetime(std::chrono::system_clock::time_point tp);
// std::nullopt when the value lies outside what system_clock can hold.
std::optional<std::chrono::system_clock::time_point> from_filetime(std::uint64_t filetime);

// FILETIME units in one day, and the days from 1601-01-01 to 1899-12-30.
inline constexpr std::uint64_t kFileTimeTicksPerDay = 864'000'000'000;
inline constexpr std::int64_t kDateTimeEpochFileTimeDays = 109'205;

// The same instant on the same clock (no time-zone change) as a FILETIME count:
// round((dt + 109205) x 864000000000), whole days exact and only the time of day rounded,
// honouring the forward-counting fraction before 1899-12-30. std::nullopt for NaN,
// infinities, years outside 1..9999 and anything before 1601.
std::optional<std::uint64_t> filetime_from_tdatetime(TDateTime dt);
// FILETIME / 864000000000 - 109205, the inverse for every FILETIME value.
TDateTime tdatetime_from_filetime(std::uint64_t filetime);

// `tp` as a FILETIME count of LOCAL time (TZ), 100-ns exact: how the driver compares
// dates such as "unprotected until". std::nullopt before 1601 or when the local time
// cannot be had.
std::optional<std::uint64_t> local_filetime(std::chrono::system_clock::time_point tp);

}  // namespace zv
