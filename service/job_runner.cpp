#include "service/job_runner.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <future>
#include <typeinfo>

#include <cxxabi.h>

#include "base/text.h"
#include "control/dfunc.h"

namespace zv::service {

namespace chr = std::chrono;
using platform::EventReset;

namespace {

constexpr std::uint32_t kRestartForced = 6;
constexpr std::uint32_t kPowerOffForced = 12;
constexpr std::uint32_t kJobFlagNone = 0, kJobFlagRestarted = 1, kJobFlagNeedsLogon = 2;
constexpr std::int64_t kRunOnceMinute = 60000;

long thread_id() { return static_cast<long>(::syscall(SYS_gettid)); }

std::string format(TDateTime t) { return FormatDateTime(t); }

// The class of an error as the log names it.
std::string class_name(const std::exception& e) {
    int status = 0;
    char* name = abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status);
    std::string out = status == 0 && name ? name : typeid(e).name();
    std::free(name);
    return out;
}

std::string long_time(TDateTime t) {
    const auto f = decode_date_time(t);
    if (!f) return {};
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", f->hour, f->minute, f->second);
    return buf;
}

bool is_today(TDateTime t, SysTime now, const LocalZone& zone) {
    const auto l = local_from_tdatetime(t);
    return t != 0 && l && chr::floor<chr::days>(*l) == chr::floor<chr::days>(zone.to_local(now));
}

}  // namespace

SysTime SystemJobClock::now() {
    return chr::time_point_cast<Millis>(chr::system_clock::now()) + offset_;
}

bool is_well_formed_program(std::string_view path) {
    return path.size() > 1 && path.front() == '/' && path.back() != '/' &&
           path.find('\0') == std::string_view::npos;
}

Result<std::unique_ptr<JobRunner>, std::string> JobRunner::create(JobRunnerDeps deps) {
    auto r = std::make_unique<JobRunner>(Key{}, std::move(deps));
    const auto& paths = r->d_.ctx.paths;
    const std::string group = r->d_.ctx.admin_group;
    struct {
        const char* name;
        EventReset reset;
        std::unique_ptr<platform::NamedEvent>* slot;
    } events[] = {{kReloadEvent, EventReset::Manual, &r->reload_event_},
                  {kInputLockEvent, EventReset::Manual, &r->input_lock_event_},
                  {kShutdownReloadEvent, EventReset::Auto, &r->shutdown_event_}};
    for (auto& e : events) {
        auto made = platform::NamedEvent::open_or_create(paths, e.name, e.reset, false, group);
        if (!made) return Unexpected(std::string(e.name));
        *e.slot = std::move(*made);
    }
    return r;
}

JobRunner::JobRunner(Key, JobRunnerDeps deps) : d_(std::move(deps)), log_(d_.ctx.log) {}

JobRunner::~JobRunner() { stop(); }

std::int64_t JobRunner::largest_shutdown_delay() const {
    std::lock_guard g(mu_);
    return largest_delay_;
}

bool JobRunner::job_thread_running() const {
    std::lock_guard g(mu_);
    return job_thread_.joinable() && !job_thread_.get_stop_token().stop_requested();
}

std::size_t JobRunner::program_threads() {
    reap_exec_threads();
    std::lock_guard g(mu_);
    return exec_threads_.size();
}

template <class Body>
std::jthread JobRunner::launch(Body body, const char* started) {
    std::promise<long> tid;
    auto running = tid.get_future();
    std::jthread thread([body = std::move(body), p = std::move(tid)](std::stop_token stop) mutable {
        p.set_value(thread_id());
        body(std::move(stop));
    });
    const long id = running.get();
    if (started) log_.info(started + std::to_string(id));
    return thread;
}

bool JobRunner::wait_event(platform::NamedEvent& event, std::int64_t ms, std::stop_token stop) {
    const auto end = chr::steady_clock::now() + Millis(ms);
    for (;;) {
        if (stop.stop_requested()) return true;
        const auto left = chr::duration_cast<Millis>(end - chr::steady_clock::now());
        if (left <= Millis{0}) return false;
        if (event.wait(std::min(left, d_.settings.stop_slice))) return true;
    }
}

void JobRunner::pause(Millis ms, std::stop_token stop) {
    std::unique_lock l(wake_mu_);
    wake_.wait_for(l, stop, ms, [] { return false; });
}

// ---- Reload and the job thread --------------------------------------------------------------

bool JobRunner::reload() {
    std::lock_guard g(reload_mu_);
    try {
        {
            std::lock_guard m(mu_);
            largest_delay_ = -1;
        }
        log_.info("ReloadJobs");
        reload_event_->set();
        shutdown_event_->set();
        stop_job_thread();
        stop_shutdown_thread();
        stop_exec_threads();
        d_.store.load();
        apply_autologon_record();
        start_locked();
        return true;
    } catch (const std::exception& e) {
        log_.error(std::string("ReloadJobs ") + class_name(e) + " - " + e.what());
        return false;
    }
}

void JobRunner::start_job_thread() {
    std::lock_guard g(reload_mu_);
    start_locked();
}

void JobRunner::start_locked() {
    stop_job_thread();
    {
        std::lock_guard m(mu_);
        driver_end_ = 0;
    }
    if (!d_.store.load()) return;
    auto thread =
        launch([this](std::stop_token stop) { job_thread(std::move(stop)); }, "StartJobThread: ");
    std::lock_guard m(mu_);
    job_thread_ = std::move(thread);
}

void JobRunner::job_thread(std::stop_token stop) {
    reload_event_->reset();
    log_.info("TThJobExecute.Execute start");
    while (!stop.stop_requested()) {
        pause(d_.settings.round_pause, stop);
        if (stop.stop_requested()) break;
        reap_exec_threads();
        try {
            const SysTime now = d_.clock.now();
            const Tda jobs = d_.store.jobs();
            std::vector<std::string> notes;
            auto choice = compute_wait(jobs, now, d_.zone, &notes);
            for (const auto& n : notes) log_.info(n);
            if (!choice) {
                // A date the month lacks: logged, asked again after the next pause.
                log_.error("ThJobExecute.Execute " + choice.error().class_name + " - " +
                           choice.error().message);
                continue;
            }
            const std::int64_t wait = choice->wait_ms;
            log_.info("TThJobExecute.Execute Waittime: " + std::to_string(wait));
            if (wait == -1) break;
            if (wait <= 0) continue;
            const TSched job = jobs[static_cast<std::size_t>(choice->index)];
            log_wait(job, choice->window, wait);
            if (wait_event(*reload_event_, wait, stop)) {
                reload_event_->reset();
                break;
            }
            if (run_job(job, choice->window, d_.clock.now())) break;
        } catch (const std::exception& e) {
            log_.error(std::string("ThJobExecute.Execute ") + class_name(e) + " - " + e.what());
        }
    }
    log_.info("ThJobExecute.Execute terminated");
}

void JobRunner::log_wait(const TSched& job, const JobWindow& w, std::int64_t wait) {
    const std::string indent(36, ' ');
    log_.info(job.name + " [" + format(tdatetime_from_local(w.local_start)) + " - " +
              format(tdatetime_from_local(w.local_end)) + "]");
    log_.write(indent + "WaitTime     : " + std::to_string(wait) + " " + span_text(wait));
    log_.write(indent + "LastExecute  : " + format(job.lastacdate));
    log_.write(indent + "StartTime    : " + long_time(job.stime));
    log_.write(indent + "JobDone      : " + (job.JobDone ? "-1" : "0"));
}

// ---- Running a job ----------------------------------------------------------------------------

bool JobRunner::account_accepted(const TSched& job) {
    const Account a = split_account(ansi_to_utf8(job.usrname));
    auto checked = d_.check_account
                       ? d_.check_account(a.user, a.domain, ansi_to_utf8(job.passwd))
                       : Result<void, std::string>(Unexpected(std::string("no credential check")));
    if (checked) return true;
    log_.error("TThJobExecute.Execute account of " + job.name +
               " not accepted, no logon and no program: " + checked.error());
    return false;
}

bool JobRunner::run_job(const TSched& given, const JobWindow& window, SysTime now) {
    // An account that fails the check counts as none: the job still lifts protection and
    // shuts down after its window, but nobody is logged on and no program starts.
    TSched job = given;
    const bool account_ok = !(job.autologin || job.runonce) || account_accepted(job);
    if (!account_ok) job.autologin = false;
    const TDateTime now_td = tdatetime_from_local(d_.zone.to_local(now));
    log_.info("TThJobExecute.Execute Job now execute : " + format(now_td));

    if (!job.runonce) keep_unprotected_until(tdatetime_from_local(window.local_end));
    if (job.lock) lock_input();
    const bool out = lift_protection(job);
    if (job.autologin) write_job_autologon(job);
    if (!out) start_program(job, now);
    if (!job.runonce && !out) plan_shutdown(job, window, now);
    if (job.runonce && !out) run_once(job, account_ok);
    record_run(job, now_td, out);
    return out;
}

// Protection stays off until the window ends, across every restart inside it.
void JobRunner::keep_unprotected_until(TDateTime end) {
    {
        std::lock_guard m(mu_);
        if (end <= driver_end_) return;
        driver_end_ = end;
    }
    if (!d_.ctx.driver.UnprotectUntil(end))
        log_.error("UnprotectUntil " + format(end) + " not accepted");
}

void JobRunner::lock_input() {
    platform::send_input_lock(d_.ctx.paths);
    input_lock_event_->set();
}

// Restart once, or twice when an account must be logged on.
bool JobRunner::lift_protection(const TSched& job) {
    DriverCalls& driver = d_.ctx.driver;
    const std::uint32_t flag = driver.GetJobFlag();
    const bool c_protected = driver.DriveIsProtected("C:");
    if (flag == kJobFlagNeedsLogon && !c_protected && job.autologin) {
        log_.info("Disable ZV, Flag = 2");
        write_job_autologon(job);
        driver.SetJobFlag(kJobFlagRestarted);
        driver.ShutdownWindows(kRestartForced);
        return true;
    }
    if (!c_protected) return false;
    log_.info("Disable ZV");
    if (job.autologin) write_job_autologon(job);
    for (const auto& drive : driver.FixedDrives()) driver.SetProtection(drive, false);
    driver.SetJobFlag(job.autologin ? kJobFlagNeedsLogon : kJobFlagRestarted);
    driver.ShutdownWindows(kRestartForced);
    return true;
}

// The program, once the user's session is up; jobs without an account start none.
void JobRunner::start_program(const TSched& job, SysTime now) {
    DriverCalls& driver = d_.ctx.driver;
    const std::uint32_t flag = driver.GetJobFlag();
    if (job.runonce || (flag != kJobFlagNone && flag != kJobFlagRestarted) ||
        driver.DriveIsProtected("C:") || is_today(job.lastacdate, now, d_.zone))
        return;
    if (!is_well_formed_program(job.run)) {
        log_.error("TThJobExecute.Execute no program path: " + job.name);
        return;
    }
    if (!job.autologin) return;
    const Account account = split_account(ansi_to_utf8(job.usrname));
    const auto command = platform::job_command(ansi_to_utf8(job.run), ansi_to_utf8(job.runparas));
    auto done = std::make_shared<std::atomic<bool>>(false);
    auto thread = launch(
        [this, done, user = account.user, command](std::stop_token stop) {
            exec_thread(std::move(stop), user, command);
            *done = true;
        },
        nullptr);
    reap_exec_threads();
    std::lock_guard m(mu_);
    exec_threads_.push_back({std::move(done), std::move(thread)});
}

// Shutdown after the job, at the window end.
void JobRunner::plan_shutdown(const TSched& job, const JobWindow& window, SysTime now) {
    const std::int64_t delay = std::llabs((window.end - now).count());
    {
        std::lock_guard m(mu_);
        if (delay <= largest_delay_) return;
        largest_delay_ = delay;
    }
    log_.info("ShutdownAfterJob set Shutdowntime: " + std::to_string(delay) + " " +
              span_text(delay));
    shutdown_event_->set();
    stop_shutdown_thread();
    shutdown_event_->reset();
    auto thread =
        launch([this, delay, action = job.shutdown](
                   std::stop_token stop) { shutdown_thread(std::move(stop), delay, action); },
               "ShutdownAfterJob Thread started ID: ");
    std::lock_guard m(mu_);
    shutdown_thread_ = std::move(thread);
}

// Protection back on for the next start, the program on the desktop with its time limit,
// then power off or restart as set.
void JobRunner::run_once(const TSched& job, bool account_ok) {
    DriverCalls& driver = d_.ctx.driver;
    apply_autologon_record();
    for (const auto& drive : driver.FixedDrives())
        if (driver.DriveGetSelectionText(drive) == "2") driver.SetProtection(drive, true);
    log_.info("TThJobExecute.Execute WaitforTray (ROJ)");
    const Account account = split_account(ansi_to_utf8(job.usrname));
    std::stop_token stop;  // called outside the job thread: never stopped
    {
        std::lock_guard m(mu_);
        if (job_thread_.joinable()) stop = job_thread_.get_stop_token();
    }
    while (account_ok && !stop.stop_requested() && !d_.session_up(account.user))
        pause(d_.settings.session_poll, stop);
    if (stop.stop_requested()) return;
    if (account_ok) {
        log_.info("TThJobExecute.Execute Exec StartInteractiveClientProcessOnDesktopTimeout");
        d_.starter.run_with_limit(
            account.user, platform::job_command(ansi_to_utf8(job.run), ansi_to_utf8(job.runparas)),
            Millis(static_cast<std::int64_t>(job.Timeout) * kRunOnceMinute));
    }
    log_.info("TThJobExecute.Execute ROJ done");
    if (job.shutdown == 1) driver.ShutdownWindows(kPowerOffForced);
    if (job.shutdown == 2) driver.ShutdownWindows(kRestartForced);
}

void JobRunner::record_run(const TSched& job, TDateTime now, bool out) {
    if (!out) d_.store.mark_run(job.id, now, true);
    d_.store.mark_done(job.id);
    log_.info("TThJobExecute.Execute Job done : " + job.name);
}

void JobRunner::exec_thread(std::stop_token stop, std::string user,
                            std::vector<std::string> command) {
    while (!stop.stop_requested() && !d_.session_up(user)) pause(d_.settings.session_poll, stop);
    if (stop.stop_requested()) return;
    if (!d_.starter.start(user, command))
        log_.error("TThExec program not started for " + user + ": " + command.front());
}

void JobRunner::shutdown_thread(std::stop_token stop, std::int64_t delay_ms, std::int32_t action) {
    if (wait_event(*shutdown_event_, delay_ms, stop)) return;
    if (action == 1) d_.ctx.driver.ShutdownWindows(kPowerOffForced);
    if (action == 2) d_.ctx.driver.ShutdownWindows(kRestartForced);
    apply_autologon_record();
    // Done: a station that stays up (no action, or a refused one) does not repeat it.
}

// ---- Stopping ---------------------------------------------------------------------------------

void JobRunner::stop_job_thread() {
    std::jthread t;
    {
        std::lock_guard m(mu_);
        t = std::move(job_thread_);
    }
    // Leaving the scope requests the stop and joins.
}

void JobRunner::stop_shutdown_thread() {
    std::jthread t;
    {
        std::lock_guard m(mu_);
        t = std::move(shutdown_thread_);
    }
}

void JobRunner::stop_exec_threads() {
    std::vector<ExecThread> ts;
    {
        std::lock_guard m(mu_);
        ts = std::move(exec_threads_);
        exec_threads_.clear();
    }
    // All are asked first, then joined: one slow thread does not hold up the others' stop.
    for (auto& t : ts) t.thread.request_stop();
}

void JobRunner::reap_exec_threads() {
    std::vector<ExecThread> ended;
    {
        std::lock_guard m(mu_);
        for (auto it = exec_threads_.begin(); it != exec_threads_.end();) {
            if (*it->done) {
                ended.push_back(std::move(*it));
                it = exec_threads_.erase(it);
            } else {
                ++it;
            }
        }
    }
}

void JobRunner::stop() {
    std::lock_guard g(reload_mu_);
    stop_job_thread();
    stop_shutdown_thread();
    stop_exec_threads();
}

// ---- Auto-logon -----------------------------------------------------------------------------

void JobRunner::write_job_autologon(const TSched& job) {
    autologon_written_ = true;
    log_logon(write_job_logon(d_.ctx.registry, d_.settings.autologon, ansi_to_utf8(job.usrname)));
}

void JobRunner::apply_autologon_record() {
    log_logon(apply_logon_record(d_.ctx.registry, d_.settings.autologon, d_.store.jobs()));
}

void JobRunner::log_logon(const LogonWrite& written) {
    if (!written.values_written) log_.error("AutoLogon values not written");
    if (written.display_error) log_.error("AutoLogon display manager: " + *written.display_error);
}

}  // namespace zv::service
