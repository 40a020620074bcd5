#pragma once
// When the next job runs: the job windows of a list as a pure function of the list, the
// current instant and the local time zone. No clock, no thread, no log: the caller logs the
// notes and sleeps.
//
// Windows are wall-clock times of the local zone: a job at 02:30 means 02:30 on the clock
// on the wall, and its end lies (runtime + 1) hours later on that clock. A start the clocks
// skip (spring forward) is the moment the clocks jump; a start they pass twice (fall back)
// is its first occurrence. Waits are real milliseconds between instants.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/datetime.h"
#include "base/result.h"
#include "common/job_list.h"

namespace zv::service {

using Millis = std::chrono::milliseconds;
using SysTime = std::chrono::sys_time<Millis>;
using LocalTime = std::chrono::local_time<Millis>;

// A local time zone: the offset from UTC at any instant.
class LocalZone {
  public:
    virtual ~LocalZone() = default;
    // Offset east of UTC in effect at `t`.
    virtual std::chrono::seconds offset_at(std::chrono::sys_seconds t) const = 0;

    LocalTime to_local(SysTime t) const;
    // Skipped local times give the instant the clocks jump, repeated ones the earliest.
    SysTime to_sys(LocalTime l) const;
};

// The zone of the C library: the process's TZ, or the one named (a TZ value such as
// "Europe/Berlin"), which is switched in under a lock for each question and switched back.
class TzZone : public LocalZone {
  public:
    TzZone() = default;
    explicit TzZone(std::string tz) : tz_(std::move(tz)) {}
    std::chrono::seconds offset_at(std::chrono::sys_seconds t) const override;

  private:
    std::optional<std::string> tz_;
};

// TDateTime is local wall-clock time; nullopt for values that are no date.
std::optional<LocalTime> local_from_tdatetime(TDateTime v);
TDateTime tdatetime_from_local(LocalTime l);

// A date the calendar does not have (a `dayofmonth` the month lacks). The job thread logs
// it and tries again a second later.
struct ScheduleError {
    std::string class_name;
    std::string message;
};

struct JobWindow {
    LocalTime local_start{}, local_end{};
    SysTime start{}, end{};
    // Real milliseconds from now to the start; 1 while now lies inside the window.
    std::int64_t wait_ms = 0;
};

// The next window of one regular job (active, not run-once). Nullopt when the job has no
// window at all (inactive, run-once, a weekly job without weekdays, a monthly job with
// neither a day of the month nor an n-th weekday, an unknown interval, no start time).
// `notes` receives the log texts of the computation ("GetWaittime incday NAME").
Result<std::optional<JobWindow>, ScheduleError> next_window(const TSched& job, SysTime now,
                                                            const LocalZone& zone,
                                                            std::vector<std::string>* notes);

struct WaitChoice {
    std::int64_t wait_ms = -1;  // -1: no job at all
    int index = -1;             // position in the list
    bool run_once = false;      // a run-once job due now (wait 2 ms)
    JobWindow window;
};

// The job whose window comes next: a run-once job that is due wins at once (2 ms); else
// the regular job with the smallest wait, the earlier one in the list on a tie.
Result<WaitChoice, ScheduleError> compute_wait(const Tda& jobs, SysTime now, const LocalZone& zone,
                                               std::vector<std::string>* notes);

// "0d, 5h, 3m 2s"
std::string span_text(std::int64_t ms);

}  // namespace zv::service
