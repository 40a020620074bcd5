#include "service/schedule.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <mutex>

#include "control/dfunc.h"

namespace zv::service {

namespace chr = std::chrono;
using chr::days;
using chr::hours;
using chr::local_days;
using chr::seconds;

namespace {

// setenv/tzset are process-wide: one question at a time.
std::mutex& tz_mutex() {
    static std::mutex mu;
    return mu;
}

seconds gmtoff_at(std::time_t t) {
    std::tm tm{};
    if (!localtime_r(&t, &tm)) return seconds{0};
    return seconds{tm.tm_gmtoff};
}

std::int64_t pmod(std::int64_t a, std::int64_t m) {
    const std::int64_t r = a % m;
    return r < 0 ? r + m : r;
}

local_days day_of(LocalTime t) { return chr::floor<days>(t); }

// Monday bit 0 .. Sunday bit 6.
unsigned weekday_bit(local_days d) { return chr::weekday{d}.iso_encoding() - 1; }

const ScheduleError kNoSuchDate{"EConvertError", "Ungültiges Argument für Datumskodierung"};

struct Builder {
    const LocalZone& zone;
    SysTime now;
    LocalTime now_local;
    local_days today;

    JobWindow window(LocalTime start, Millis length) const {
        JobWindow w;
        w.local_start = start;
        w.local_end = start + length;
        w.start = zone.to_sys(w.local_start);
        w.end = zone.to_sys(w.local_end);
        return w;
    }
    bool after_end(const JobWindow& w) const { return now >= w.end; }
    bool inside(const JobWindow& w) const { return w.start < now && now < w.end; }
};

// The n-th weekday w (1 Monday .. 7 Sunday) of a month, n 1..4: always exists.
local_days nth_weekday(chr::year_month ym, unsigned w, unsigned n) {
    const local_days first{ym / 1};
    const unsigned first_w = chr::weekday{first}.iso_encoding();
    const int ahead = static_cast<int>((w + 7 - first_w) % 7);
    return first + days{ahead + 7 * static_cast<int>(n - 1)};
}

}  // namespace

LocalTime LocalZone::to_local(SysTime t) const {
    return LocalTime{t.time_since_epoch() + offset_at(chr::floor<seconds>(t))};
}

SysTime LocalZone::to_sys(LocalTime l) const {
    const chr::sys_seconds as_utc{chr::floor<seconds>(l).time_since_epoch()};
    const Millis rest = l.time_since_epoch() - chr::floor<seconds>(l).time_since_epoch();
    // Zones move at most once within a day either side.
    const seconds before = offset_at(as_utc - hours{24});
    const seconds after = offset_at(as_utc + hours{24});
    const chr::sys_seconds s1 = as_utc - before, s2 = as_utc - after;
    const bool ok1 = offset_at(s1) == before, ok2 = offset_at(s2) == after;
    if (ok1 && ok2) return std::min(s1, s2) + rest;
    if (ok1) return s1 + rest;
    if (ok2) return s2 + rest;
    // Skipped: find the instant the offset changes, between s2 (before) and s1 (after).
    chr::sys_seconds lo = std::min(s1, s2), hi = std::max(s1, s2);
    const seconds later = offset_at(hi);
    while (hi - lo > seconds{1}) {
        const chr::sys_seconds mid = lo + (hi - lo) / 2;
        (offset_at(mid) == later ? hi : lo) = mid;
    }
    return hi;
}

seconds TzZone::offset_at(chr::sys_seconds t) const {
    const std::time_t tt = chr::system_clock::to_time_t(t);
    if (!tz_) return gmtoff_at(tt);
    std::lock_guard g(tz_mutex());
    const char* old = std::getenv("TZ");
    const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
    ::setenv("TZ", tz_->c_str(), 1);
    ::tzset();
    const seconds off = gmtoff_at(tt);
    if (saved)
        ::setenv("TZ", saved->c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
    return off;
}

std::optional<LocalTime> local_from_tdatetime(TDateTime v) {
    const auto f = decode_date_time(v);
    if (!f) return std::nullopt;
    const local_days d{chr::year{f->year} / f->month / f->day};
    return LocalTime{d} + hours{f->hour} + chr::minutes{f->minute} + seconds{f->second} +
           Millis{f->millisecond};
}

TDateTime tdatetime_from_local(LocalTime l) {
    const local_days d = day_of(l);
    const chr::year_month_day ymd{d};
    const chr::hh_mm_ss<Millis> tod{l - d};
    DateTimeFields f;
    f.year = static_cast<int>(ymd.year());
    f.month = static_cast<int>(static_cast<unsigned>(ymd.month()));
    f.day = static_cast<int>(static_cast<unsigned>(ymd.day()));
    f.hour = static_cast<int>(tod.hours().count());
    f.minute = static_cast<int>(tod.minutes().count());
    f.second = static_cast<int>(tod.seconds().count());
    f.millisecond = static_cast<int>(tod.subseconds().count());
    return encode_date_time(f).value_or(0);
}

Result<std::optional<JobWindow>, ScheduleError> next_window(const TSched& job, SysTime now,
                                                            const LocalZone& zone,
                                                            std::vector<std::string>* notes) {
    using Out = std::optional<JobWindow>;
    if (!job.activ || job.runonce) return Out{};
    const auto stime = local_from_tdatetime(job.stime);
    const auto created = local_from_tdatetime(job.createdate);
    if (!stime || !created) return Out{};

    const LocalTime now_local = zone.to_local(now);
    const Builder b{zone, now, now_local, day_of(now_local)};
    const Millis tod = *stime - day_of(*stime);
    // "bis Prozess beendet" (6) is the longest window: 7 hours.
    const Millis length = hours{std::clamp(job.runtime, 0, 6) + 1};
    auto at = [&](local_days d) { return b.window(LocalTime{d} + tod, length); };

    JobWindow w;
    switch (job.runtyp) {
        case 0: {
            // Every xday-th day counted from the creation day. An interval of 0 (or less)
            // cannot divide: such a job runs every day.
            const std::int64_t x = job.xday >= 1 ? job.xday : 1;
            const std::int64_t diff = (b.today - day_of(*created)).count();
            const std::int64_t g = pmod(diff, x);
            local_days d = b.today + days{(x - g) % x};
            w = at(d);
            if (job.JobDone || (g == 0 && b.after_end(w))) {
                d += days{x};
                w = at(d);
                if (notes) notes->push_back("GetWaittime incday " + job.name);
            }
            // A window begun on the day before, when that was a run day, may still be open.
            // Not once the job has run: it would run again in the same window.
            if (!job.JobDone && pmod(diff - 1, x) == 0) {
                const JobWindow yesterday = at(b.today - days{1});
                if (b.inside(yesterday)) w = yesterday;
            }
            break;
        }
        case 1: {
            const unsigned set = job.rundays & 0x7F;
            if (set == 0) return Out{};  // no weekday: never due
            auto in_set = [&](local_days d) { return (set >> weekday_bit(d)) & 1U; };
            int f = 0;
            while (!in_set(b.today + days{f})) ++f;
            local_days d = b.today + days{f};
            w = at(d);
            if (job.JobDone || (f == 0 && b.after_end(w))) {
                // The next weekday of the set; with a single weekday that is a week later.
                int i = 1;
                while (!in_set(d + days{i})) ++i;
                d += days{i};
                w = at(d);
            }
            break;
        }
        case 2: {
            const chr::year_month_day today{b.today};
            chr::year_month ym = today.year() / today.month();
            if (job.runmonth != 0) {
                unsigned n = 0, wd = 0;
                for (unsigned bit = 0; bit < 4 && n == 0; ++bit)
                    if (job.runmonth & (1U << bit)) n = bit + 1;
                for (unsigned bit = 4; bit <= 10; ++bit)
                    if (job.runmonth & (1U << bit)) wd = bit - 3;
                if (n == 0 || wd == 0) return Out{};
                w = at(nth_weekday(ym, wd, n));
                const auto last = local_from_tdatetime(job.lastacdate);
                const bool ran_today = job.lastacdate != 0 && last && day_of(*last) == b.today;
                if (ran_today || b.after_end(w)) w = at(nth_weekday(ym + chr::months{1}, wd, n));
            } else if (job.dayofmonth >= 1 && job.dayofmonth <= 31) {
                const chr::day dom{static_cast<unsigned>(job.dayofmonth)};
                chr::year_month_day ymd = ym / dom;
                if (!ymd.ok()) return Unexpected(kNoSuchDate);
                w = at(local_days{ymd});
                if (job.JobDone || b.after_end(w)) {
                    ymd = (ym + chr::months{1}) / dom;
                    if (!ymd.ok()) return Unexpected(kNoSuchDate);
                    w = at(local_days{ymd});
                }
            } else {
                return Out{};
            }
            break;
        }
        default:
            return Out{};
    }
    const auto diff = w.start - now;
    w.wait_ms = b.inside(w) ? 1 : std::llabs(diff.count());
    return Out{w};
}

Result<WaitChoice, ScheduleError> compute_wait(const Tda& jobs, SysTime now, const LocalZone& zone,
                                               std::vector<std::string>* notes) {
    WaitChoice best;
    const LocalTime now_local = zone.to_local(now);
    const local_days today = day_of(now_local);

    for (std::size_t i = 0; i < jobs.size(); ++i) {
        const TSched& job = jobs[i];
        if (!job.activ || !job.runonce) continue;
        const auto last = local_from_tdatetime(job.lastacdate);
        if (job.lastacdate != 0 && last && day_of(*last) == today) continue;
        if (notes)
            notes->push_back("RunOnceJob " + job.name +
                             "Lastacdate: " + FormatDateTime(job.lastacdate));
        const auto created = local_from_tdatetime(job.createdate);
        if (job.runtyp != 0 || !created) continue;
        const std::int64_t x = job.xday >= 1 ? job.xday : 1;
        if (pmod((today - day_of(*created)).count(), x) != 0) continue;
        best.wait_ms = 2;
        best.index = static_cast<int>(i);
        best.run_once = true;
        best.window = JobWindow{now_local, now_local, now, now, 2};
        return best;
    }

    for (std::size_t i = 0; i < jobs.size(); ++i) {
        auto w = next_window(jobs[i], now, zone, notes);
        if (!w) return Unexpected(w.error());
        if (!*w) continue;
        if (best.index < 0 || (*w)->wait_ms < best.wait_ms) {
            best.wait_ms = (*w)->wait_ms;
            best.index = static_cast<int>(i);
            best.window = **w;
        }
    }
    return best;
}

std::string span_text(std::int64_t ms) {
    const std::int64_t s = ms / 1000;
    return std::to_string(s / 86400) + "d, " + std::to_string(s / 3600 % 24) + "h, " +
           std::to_string(s / 60 % 60) + "m " + std::to_string(s % 60) + "s";
}

}  // namespace zv::service
