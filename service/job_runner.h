#pragma once
// The job runner (`TzvSchedule` with its threads): one job thread that sleeps until the next
// job window and carries the job out, a shutdown-after-job thread that powers off or
// restarts when the window ends, and one start thread per program waiting for the user's
// session. Three named events carry stop requests between them and other programs:
// "jobreload" (stop the job thread), "zvblockm" (a job locks keyboard and mouse, for the
// status display) and "shutreload" (stop the shutdown thread).
//
// Time comes from a JobClock and the local zone, so tests set the time; waits are real.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "base/result.h"
#include "control/autologon.h"
#include "control/tools.h"
#include "platform/accounts.h"
#include "platform/interactive.h"
#include "platform/named_events.h"
#include "policy/autologon.h"
#include "policy/credentials.h"
#include "service/context.h"
#include "service/job_store.h"
#include "service/schedule.h"

namespace zv::service {

inline constexpr const char* kReloadEvent = "jobreload";
inline constexpr const char* kInputLockEvent = "zvblockm";
inline constexpr const char* kShutdownReloadEvent = "shutreload";

class JobClock {
  public:
    virtual ~JobClock() = default;
    virtual SysTime now() = 0;
};

// The system clock, moved by a fixed offset the service was started with (tests set the
// station's time this way; nothing from the network can change it).
class SystemJobClock : public JobClock {
  public:
    explicit SystemJobClock(std::chrono::seconds offset = {}) : offset_(offset) {}
    SysTime now() override;

  private:
    std::chrono::seconds offset_;
};

struct JobRunnerSettings {
    Millis round_pause{1000};  // before each wait computation
    Millis session_poll{100};  // looking for the user's session
    Millis stop_slice{200};    // how soon a stop request is seen
    platform::AutologonSettings autologon;
};

struct JobRunnerDeps {
    ServiceContext& ctx;
    JobStore& store;
    JobClock& clock;
    const LocalZone& zone;
    platform::InteractiveStart& starter;
    // A session of the user is up: a zvstat process of that user runs.
    std::function<bool(const std::string& user)> session_up;
    // Whether the job's account and password are good on this PC. Only an account that
    // passes is logged on or starts a program; without a checker none passes.
    platform::CredentialChecker check_account;
    JobRunnerSettings settings;
};

// A program path we start: absolute, no NUL, not a folder.
bool is_well_formed_program(std::string_view path);

class JobRunner {
  public:
    // Creates the three named events; an error names the one that could not be made.
    static Result<std::unique_ptr<JobRunner>, std::string> create(JobRunnerDeps deps);
    ~JobRunner();
    JobRunner(const JobRunner&) = delete;
    JobRunner& operator=(const JobRunner&) = delete;

    // Ends the running threads, loads the list, applies the auto-logon record and starts
    // a new job thread. False when an error occurred.
    bool reload();
    // Loads the list and starts the job thread when it holds jobs (service start).
    void start_job_thread();
    // Ends every thread of the runner (service stop).
    void stop();

    // One job carried out now; the job thread calls this when a window has come.
    // Returns true when the job restarted the PC ("out": the thread ends).
    bool run_job(const TSched& job, const JobWindow& window, SysTime now);

    // The auto-logon of a job has been written.
    bool autologon_written() const { return autologon_written_; }
    std::int64_t largest_shutdown_delay() const;
    // The auto-logon record of the list ("##Autologin##") applied to Winlogon.
    void apply_autologon_record();
    // Whether the job thread runs.
    bool job_thread_running() const;
    // Program start threads still running; those that have ended are joined first.
    std::size_t program_threads();

  private:
    struct Key {};

  public:
    // Through create() only: the events must exist before anything runs.
    JobRunner(Key, JobRunnerDeps deps);

  private:
    // A program's start thread; `done` once it has nothing left to do.
    struct ExecThread {
        std::shared_ptr<std::atomic<bool>> done;
        std::jthread thread;
    };

    // Starts `body` on its own thread and waits until it runs; logs `started` + its id.
    template <class Body>
    std::jthread launch(Body body, const char* started);
    void start_locked();
    void job_thread(std::stop_token stop);
    void shutdown_thread(std::stop_token stop, std::int64_t delay_ms, std::int32_t action);
    void exec_thread(std::stop_token stop, std::string user, std::vector<std::string> command);
    // Waits up to `ms` on `event`; the named event is shared with other programs, so a stop
    // request is seen between slices. True when signalled (or stopped).
    bool wait_event(platform::NamedEvent& event, std::int64_t ms, std::stop_token stop);
    // Sleeps `ms`, woken at once by a stop request.
    void pause(Millis ms, std::stop_token stop);
    void stop_job_thread();
    void stop_shutdown_thread();
    void stop_exec_threads();
    // Joins the start threads that have ended; never waits for one still running.
    void reap_exec_threads();

    // The steps of run_job, in their order.
    void keep_unprotected_until(TDateTime end);
    void lock_input();
    // Protection off and a restart when C: is protected (or a logon is due): true ("out")
    // when the PC restarts.
    bool lift_protection(const TSched& job);
    void start_program(const TSched& job, SysTime now);
    void plan_shutdown(const TSched& job, const JobWindow& window, SysTime now);
    void run_once(const TSched& job, bool account_ok);
    void record_run(const TSched& job, TDateTime now, bool out);
    void write_job_autologon(const TSched& job);
    void log_logon(const LogonWrite& written);
    // The job's account passes the credential check; a refusal is logged (never the password).
    bool account_accepted(const TSched& job);
    void log_wait(const TSched& job, const JobWindow& w, std::int64_t wait);

    JobRunnerDeps d_;
    DebugLog& log_;
    std::unique_ptr<platform::NamedEvent> reload_event_, input_lock_event_, shutdown_event_;

    std::mutex reload_mu_;   // one reload or start at a time
    mutable std::mutex mu_;  // the members below
    std::jthread job_thread_, shutdown_thread_;
    std::vector<ExecThread> exec_threads_;
    std::int64_t largest_delay_ = -1;
    TDateTime driver_end_ = 0;
    std::atomic<bool> autologon_written_{false};

    std::mutex wake_mu_;  // only for wake_
    std::condition_variable_any wake_;
};

}  // namespace zv::service
