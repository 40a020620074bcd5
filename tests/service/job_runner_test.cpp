// The job runner against fake volumes: what a job does to the driver, the registry, the
// power facility and the program start, and how its threads start and stop.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <mutex>
#include <thread>

#include "base/bytes.h"
#include "driver/control_codes.h"
#include "platform/devices.h"
#include "service/job_runner.h"
#include "testing/files.h"
#include "testing/process.h"
#include "testing/recording_start.h"
#include "tests/service/service_station.h"

namespace zv::service {
namespace {

namespace chr = std::chrono;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::Hive;
using platform::PowerAction;
using test_support::ServiceStation;

class ManualJobClock : public JobClock {
  public:
    SysTime now() override { return SysTime{Millis{ms.load()}} + elapsed(); }
    void set(SysTime t) {
        start = chr::steady_clock::now();
        ms = t.time_since_epoch().count();
    }
    // Moves on with real time, as a clock set by a test in a running daemon does.
    Millis elapsed() const { return chr::duration_cast<Millis>(chr::steady_clock::now() - start); }
    std::atomic<std::int64_t> ms{0};
    chr::steady_clock::time_point start = chr::steady_clock::now();
};

TSched account_job(const std::string& name) {
    TSched j;
    j.name = name;
    j.activ = true;
    j.run = "/usr/bin/labtool";
    j.runparas = "--update all";
    j.usrname = "LAB\\anna";
    j.passwd = "secret";
    j.autologin = true;
    j.shutdown = 1;
    j.xday = 1;
    return j;
}

class JobRunnerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(st.dir.path().empty());
        unprotect('C');
        unprotect('D');
        clock.set(chr::time_point_cast<Millis>(chr::system_clock::now()));
        JobRunnerSettings settings;
        settings.round_pause = 20ms;
        settings.session_poll = 10ms;
        settings.stop_slice = 10ms;
        settings.autologon.manager = platform::DisplayManager::LightDm;
        settings.autologon.system_root = st.dir.path() / "system";
        auto made = JobRunner::create(
            JobRunnerDeps{*st.ctx, store, clock, zone, starter,
                          [this](const std::string& user) { return session && user == "anna"; },
                          [this](const std::string& user, const std::string& domain,
                                 const std::string& password) -> Result<void, std::string> {
                              std::lock_guard g(checks_mu);
                              checks.push_back({user, domain, password});
                              if (password == good_password) return {};
                              return Unexpected(std::string("authentication failure"));
                          },
                          settings});
        ASSERT_TRUE(made) << made.error();
        runner = std::move(*made);
    }
    void TearDown() override {
        if (runner) runner->stop();
    }

    void unprotect(char letter) {
        ServiceStation::set(letter == 'C' ? st.c : st.d, ctl::FilterState::Passthrough,
                            ctl::ProtectionMode::Off);
    }
    void put_list(const Tda& jobs) {
        ASSERT_TRUE(st.registry.write_binary(Hive::LocalMachine, "\\Software\\nv", "Jobs",
                                             encode_stored_job_list(jobs)));
        store.load();
    }
    std::string winlogon(const char* name) {
        return st.registry.read_string(Hive::LocalMachine, kWinlogonKey, name).value_or("<none>");
    }
    JobWindow window_ending_in(Millis left) {
        const SysTime now = clock.now();
        JobWindow w;
        w.start = now - 10min;
        w.end = now + left;
        w.local_start = zone.to_local(w.start);
        w.local_end = zone.to_local(w.end);
        return w;
    }
    std::uint32_t job_flag() {
        auto g = st.c.lock();
        return st.c.data().job_flag;
    }
    bool powered(PowerAction a, Millis within) {
        return zv::test::wait_until(
            [&] {
                for (auto c : st.power.calls())
                    if (c == a) return true;
                return false;
            },
            within);
    }

    ServiceStation st;
    JobStore store{st.registry, st.log, [this] { return (st.dir.path() / "install").string(); }};
    ManualJobClock clock;
    TzZone zone;
    platform::RecordingStart starter;
    std::atomic<bool> session{true};
    // The credential check: what it was asked, and the one password it takes.
    struct Check {
        std::string user, domain, password;
        bool operator==(const Check&) const = default;
    };
    std::mutex checks_mu;
    std::vector<Check> checks;
    std::string good_password = "secret";
    std::unique_ptr<JobRunner> runner;
};

TEST_F(JobRunnerTest, UnprotectedJobStartsProgramAndPowersOffAtWindowEnd) {
    put_list(Tda({account_job("backup")}));
    const TSched job = store.jobs()[0];
    const JobWindow w = window_ending_in(400ms);
    const SysTime now = clock.now();

    EXPECT_FALSE(runner->run_job(job, w, now));

    // Protection stays off until the window's end, as a local FILETIME.
    const auto until = ServiceStation::requests(st.c, ctl::kUnprotectUntil);
    ASSERT_EQ(until.size(), 1u);
    EXPECT_EQ(load_le64(until[0].data()),
              *filetime_from_tdatetime(tdatetime_from_local(w.local_end)));
    EXPECT_TRUE(ServiceStation::requests(st.c, ctl::kSetJobFlag).empty());

    // The account logs on automatically; its password is not kept in the clear.
    EXPECT_EQ(winlogon("AutoAdminLogon"), "1");
    EXPECT_EQ(winlogon("DefaultDomainName"), "LAB");
    EXPECT_EQ(winlogon("DefaultUserName"), "anna");
    EXPECT_EQ(winlogon("DefaultPassword"), "");
    EXPECT_EQ(
        st.registry.read_dword(Hive::LocalMachine, kWinlogonKey, "AutoLogonCount").value_or(0),
        99u);
    EXPECT_TRUE(runner->autologon_written());
    EXPECT_NE(zv::test::read_text(st.dir.path() /
                                  "system/etc/lightdm/lightdm.conf.d/50-zorvik-autologin.conf")
                  .find("autologin-user=anna"),
              std::string::npos);

    {
        std::lock_guard g(checks_mu);
        EXPECT_EQ(checks, (std::vector<Check>{{"anna", "LAB", "secret"}}));
    }
    ASSERT_TRUE(zv::test::wait_until([&] { return !starter.calls().empty(); }, 2s));
    const auto call = starter.calls()[0];
    EXPECT_EQ(call.user, "anna");
    EXPECT_EQ(call.command, (std::vector<std::string>{"/usr/bin/labtool", "--update", "all"}));
    EXPECT_FALSE(call.limit);

    EXPECT_TRUE(st.power.calls().empty());
    EXPECT_TRUE(powered(PowerAction::ForcedPowerOff, 3s));
    EXPECT_GT(runner->largest_shutdown_delay(), 0);

    // The run is remembered: in the registry, and JobDone in memory only.
    const TDateTime ran = tdatetime_from_local(zone.to_local(now));
    EXPECT_DOUBLE_EQ(store.jobs()[0].lastacdate, ran);
    EXPECT_TRUE(store.jobs()[0].JobDone);
    JobStore fresh(st.registry, st.log, [] { return std::string(); });
    ASSERT_TRUE(fresh.load());
    EXPECT_DOUBLE_EQ(fresh.jobs()[0].lastacdate, ran);
    EXPECT_TRUE(st.log_lines.contains("INFO  TThJobExecute.Execute Job now execute : "));
    EXPECT_TRUE(st.log_lines.contains("INFO  ShutdownAfterJob set Shutdowntime: "));
    EXPECT_TRUE(st.log_lines.contains("INFO  ShutdownAfterJob Thread started ID: "));
    EXPECT_TRUE(st.log_lines.contains("INFO  TThJobExecute.Execute Job done : backup"));
}

TEST_F(JobRunnerTest, ProgramWaitsForTheUsersSession) {
    session = false;
    put_list(Tda({account_job("backup")}));
    runner->run_job(store.jobs()[0], window_ending_in(1h), clock.now());
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(starter.calls().empty());
    session = true;
    EXPECT_TRUE(zv::test::wait_until([&] { return starter.calls().size() == 1; }, 2s));
}

TEST_F(JobRunnerTest, ProgramThreadsAreJoinedWhenTheyEnd) {
    session = false;
    put_list(Tda({account_job("a"), account_job("b")}));
    runner->run_job(store.jobs()[0], window_ending_in(1h), clock.now());
    runner->run_job(store.jobs()[1], window_ending_in(1h), clock.now());
    EXPECT_EQ(runner->program_threads(), 2u);  // both wait for the session
    session = true;
    ASSERT_TRUE(zv::test::wait_until([&] { return starter.calls().size() == 2; }, 2s));
    EXPECT_TRUE(zv::test::wait_until([&] { return runner->program_threads() == 0; }, 2s));
}

// What the protection-off step does, by job flag, protection of C: and account.
TEST_F(JobRunnerTest, ProtectionOffRestarts) {
    struct Case {
        const char* what;
        bool c_protected;
        std::uint32_t flag;
        bool account;
        bool out;
        std::uint32_t flag_after;
        const char* log;
    } const cases[] = {
        {"protected, account: unprotect, flag 2, restart", true, 0, true, true, 2,
         "INFO  Disable ZV"},
        {"protected, no account: flag 1, restart", true, 0, false, true, 1, "INFO  Disable ZV"},
        {"flag 2 after the first restart: logon, flag 1, restart", false, 2, true, true, 1,
         "INFO  Disable ZV, Flag = 2"},
        {"flag 1 after the second restart: the program runs", false, 1, true, false, 1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t power_before = st.power.calls().size();
        st.log_lines.clear();
        {
            auto g = st.c.lock();
            st.c.data().state =
                raw(c.c_protected ? ctl::FilterState::Protected : ctl::FilterState::Passthrough);
            st.c.data().job_flag = c.flag;
            st.c.data().requests.clear();
        }
        {
            auto g = st.d.lock();
            st.d.data().requests.clear();
        }
        TSched job = account_job("job");
        if (!c.account) {
            job.autologin = false;
            job.usrname.clear();
        }
        put_list(Tda({job}));
        const std::size_t starts = starter.calls().size();
        EXPECT_EQ(runner->run_job(store.jobs()[0], window_ending_in(1h), clock.now()), c.out);
        EXPECT_EQ(job_flag(), c.flag_after);
        if (c.log) {
            EXPECT_TRUE(st.log_lines.contains(c.log));
        }
        if (c.out) {
            ASSERT_TRUE(
                zv::test::wait_until([&] { return st.power.calls().size() > power_before; }, 1s));
            EXPECT_EQ(st.power.calls().back(), PowerAction::ForcedRestart);
            // Nothing else happens in a round that restarts: no program, no last run.
            EXPECT_EQ(store.jobs()[0].lastacdate, 0);
            EXPECT_FALSE(st.log_lines.contains("ShutdownAfterJob set"));
        } else {
            EXPECT_TRUE(
                zv::test::wait_until([&] { return starter.calls().size() == starts + 1; }, 2s));
        }
        if (c.c_protected) {
            EXPECT_EQ(ServiceStation::requests(st.c, ctl::kUnprotect).size(), 1u);
            EXPECT_EQ(ServiceStation::requests(st.d, ctl::kUnprotect).size(), 1u);
        }
        runner->stop();
    }
}

TEST_F(JobRunnerTest, NoAccountOrBadPathStartsNoProgram) {
    TSched no_account = account_job("plain");
    no_account.autologin = false;
    TSched bad_path = account_job("relative");
    bad_path.run = "labtool";
    put_list(Tda({no_account, bad_path}));
    runner->run_job(store.jobs()[0], window_ending_in(1h), clock.now());
    runner->run_job(store.jobs()[1], window_ending_in(1h), clock.now());
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(starter.calls().empty());
    // The other steps still happen.
    EXPECT_TRUE(store.jobs()[1].JobDone);
    EXPECT_TRUE(st.log_lines.contains("TThJobExecute.Execute Job done : relative"));
}

TEST_F(JobRunnerTest, LockSendsTheRequestAndSetsTheEvent) {
    TSched job = account_job("locked");
    job.lock = true;
    put_list(Tda({job}));
    ASSERT_TRUE(platform::UsbDevice::install(st.paths));  // the station's device drivers
    runner->run_job(store.jobs()[0], window_ending_in(1h), clock.now());
    auto device = platform::InputLockDevice::open(st.paths);
    ASSERT_TRUE(device);
    EXPECT_EQ(device->locked(), std::optional<bool>(true));
    auto ev = platform::NamedEvent::open(st.paths, kInputLockEvent);
    ASSERT_TRUE(ev);
    EXPECT_TRUE((*ev)->wait(0ms));
}

TEST_F(JobRunnerTest, OnlyALaterShutdownReplacesThePlannedOne) {
    put_list(Tda({account_job("a"), account_job("b")}));
    runner->run_job(store.jobs()[0], window_ending_in(1h), clock.now());
    const auto planned = runner->largest_shutdown_delay();
    st.log_lines.clear();
    runner->run_job(store.jobs()[1], window_ending_in(10min), clock.now());
    EXPECT_EQ(runner->largest_shutdown_delay(), planned);
    EXPECT_FALSE(st.log_lines.contains("ShutdownAfterJob set"));
}

TEST_F(JobRunnerTest, ReloadCancelsThePlannedShutdown) {
    put_list(Tda({account_job("a")}));
    runner->run_job(store.jobs()[0], window_ending_in(300ms), clock.now());
    EXPECT_TRUE(runner->reload());
    EXPECT_EQ(runner->largest_shutdown_delay(), -1);
    std::this_thread::sleep_for(600ms);
    EXPECT_TRUE(st.power.calls().empty());
    EXPECT_TRUE(st.log_lines.contains("INFO  ReloadJobs"));
}

TEST_F(JobRunnerTest, JobThreadRunsTheJobWhoseWindowIsOpen) {
    TSched job = account_job("nightly");
    const LocalTime now_local = zone.to_local(clock.now());
    // A window that began a minute ago and ends in a little over a second.
    const LocalTime start = now_local - 1h + 1500ms;
    job.stime = tdatetime_from_local(start) - std::floor(tdatetime_from_local(start));
    job.createdate = tdatetime_from_local(now_local) - 10;
    put_list(Tda({job}));
    if (chr::floor<chr::days>(start) != chr::floor<chr::days>(now_local))
        GTEST_SKIP() << "midnight";

    runner->start_job_thread();
    EXPECT_TRUE(runner->job_thread_running());
    ASSERT_TRUE(zv::test::wait_until([&] { return starter.calls().size() == 1; }, 3s));
    EXPECT_TRUE(powered(PowerAction::ForcedPowerOff, 4s));
    EXPECT_TRUE(st.log_lines.contains("INFO  TThJobExecute.Execute start"));
    EXPECT_TRUE(st.log_lines.contains("INFO  TThJobExecute.Execute Waittime: 1"));
    EXPECT_TRUE(st.log_lines.contains("INFO  StartJobThread: "));
    EXPECT_TRUE(st.log_lines.contains(
        "                                    WaitTime     : 1 0d, 0h, 0m 0s"));

    // A reload with no jobs left ends the thread and starts none.
    put_list(Tda());
    ASSERT_TRUE(st.registry.write_binary(Hive::LocalMachine, "\\Software\\nv", "Jobs",
                                         encode_stored_job_list(Tda())));
    EXPECT_TRUE(runner->reload());
    EXPECT_FALSE(runner->job_thread_running());
    EXPECT_TRUE(st.log_lines.contains("INFO  ThJobExecute.Execute terminated"));
    // No auto-logon record: the automatic logon is switched off.
    EXPECT_EQ(winlogon("AutoAdminLogon"), "<none>");
    EXPECT_EQ(winlogon("nlt"), "NoLogin");
}

TEST_F(JobRunnerTest, MissingDayIsLoggedOncePerRoundWithoutBusyLoop) {
    TSched job = account_job("monthly");
    job.runtyp = 2;
    job.dayofmonth = 31;
    // A month without a 31st: the clock goes to 10 November.
    clock.set(zone.to_sys(LocalTime{chr::local_days{chr::year{2026} / 11 / 10}} + 12h));
    put_list(Tda({job}));
    runner->start_job_thread();
    std::this_thread::sleep_for(300ms);
    runner->stop();
    std::size_t errors = 0;
    for (const auto& l : st.log_lines.lines())
        if (l.rfind("ERROR ThJobExecute.Execute EConvertError - ", 0) == 0) ++errors;
    EXPECT_GE(errors, 2u);
    EXPECT_LE(errors, 16u);  // one per round of 20 ms, not thousands
}

TEST_F(JobRunnerTest, AutologonRecord) {
    TSched rec;
    rec.name = std::string(kAutologinJobName);
    rec.usrname = "kiosk";
    rec.passwd = "pw";
    rec.runparas = "LAB";
    rec.rundays = 0x40;
    put_list(Tda({account_job("x"), rec}));
    runner->apply_autologon_record();
    EXPECT_EQ(winlogon("AutoAdminLogon"), "1");
    EXPECT_EQ(winlogon("ForceAutoLogon"), "1");
    EXPECT_EQ(winlogon("DefaultUsername"), "kiosk");
    EXPECT_EQ(winlogon("DefaultDomainName"), "LAB");
    EXPECT_EQ(winlogon("nlt"), "YesLogin");
    EXPECT_EQ(
        st.registry.read_dword(Hive::LocalMachine, kPoliciesSystemKey, "DontDisplayLastUserName")
            .value_or(7),
        0u);
    rec.rundays = 0x01;  // bit 6 clear: off
    put_list(Tda({rec}));
    ASSERT_TRUE(st.registry.write_dword(Hive::LocalMachine, kWinlogonKey, "AutoLogonCount", 99));
    runner->apply_autologon_record();
    EXPECT_EQ(winlogon("AutoAdminLogon"), "<none>");
    EXPECT_FALSE(st.registry.read_dword(Hive::LocalMachine, kWinlogonKey, "AutoLogonCount"));
    EXPECT_EQ(winlogon("nlt"), "NoLogin");
}

TEST_F(JobRunnerTest, RunOnceJobReprotectsRunsWithLimitAndRestarts) {
    {
        auto g = st.c.lock();
        st.c.data().selection = ctl::drive_selection::kProtected;
    }
    TSched job = account_job("once");
    job.runonce = true;
    job.Timeout = 2;
    job.shutdown = 2;
    put_list(Tda({job}));
    EXPECT_FALSE(runner->run_job(store.jobs()[0], JobWindow{}, clock.now()));
    EXPECT_EQ(ServiceStation::requests(st.c, ctl::kProtectAtNextStart).size(), 1u);
    EXPECT_TRUE(ServiceStation::requests(st.d, ctl::kProtectAtNextStart).empty());
    EXPECT_TRUE(ServiceStation::requests(st.c, ctl::kUnprotectUntil).empty());
    ASSERT_EQ(starter.calls().size(), 1u);
    EXPECT_EQ(starter.calls()[0].limit, Millis(120000));
    EXPECT_TRUE(powered(PowerAction::ForcedRestart, 1s));
    EXPECT_TRUE(st.log_lines.contains("INFO  TThJobExecute.Execute WaitforTray (ROJ)"));
    EXPECT_TRUE(st.log_lines.contains("INFO  TThJobExecute.Execute ROJ done"));
}

// An account that fails the check is neither logged on nor used for a program, and the
// refusal is logged without the password; the job's other steps go on as for a job without
// an account.
TEST_F(JobRunnerTest, RefusedAccountIsNotLoggedOnAndStartsNothing) {
    good_password = "something else";
    struct Case {
        const char* what;
        bool c_protected;
        bool out;
        std::uint32_t flag_after;  // as for a job without an account
    } const cases[] = {
        {"unprotected: protection stays off, shutdown after the window", false, false, 0},
        {"protected: one restart, job flag 1, no logon", true, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        st.log_lines.clear();
        {
            auto g = st.c.lock();
            st.c.data().state =
                raw(c.c_protected ? ctl::FilterState::Protected : ctl::FilterState::Passthrough);
            st.c.data().job_flag = 0;
            st.c.data().requests.clear();
        }
        put_list(Tda({account_job("backup")}));
        EXPECT_EQ(runner->run_job(store.jobs()[0], window_ending_in(400ms), clock.now()), c.out);
        EXPECT_EQ(job_flag(), c.flag_after);
        EXPECT_EQ(ServiceStation::requests(st.c, ctl::kUnprotectUntil).size(), 1u);
        EXPECT_TRUE(st.log_lines.contains(
            "ERROR TThJobExecute.Execute account of backup not accepted, no logon and no program: "
            "authentication failure"));
        EXPECT_FALSE(st.log_lines.contains("secret"));
        EXPECT_FALSE(runner->autologon_written());
        EXPECT_EQ(winlogon("AutoAdminLogon"), "<none>");
        EXPECT_EQ(winlogon("DefaultUserName"), "<none>");
        EXPECT_FALSE(fs::exists(st.dir.path() /
                                "system/etc/lightdm/lightdm.conf.d/50-zorvik-autologin.conf"));
        if (c.out) {
            EXPECT_TRUE(powered(PowerAction::ForcedRestart, 1s));
        } else {
            EXPECT_TRUE(powered(PowerAction::ForcedPowerOff, 3s));
            EXPECT_TRUE(store.jobs()[0].JobDone);
            EXPECT_NE(store.jobs()[0].lastacdate, 0);
        }
        EXPECT_TRUE(starter.calls().empty());
        runner->stop();
    }
}

TEST_F(JobRunnerTest, RefusedRunOnceAccountRunsNothingButStillRestarts) {
    good_password = "something else";
    session = false;  // nobody logs on, and the runner must not wait for it
    TSched job = account_job("once");
    job.runonce = true;
    job.shutdown = 2;
    put_list(Tda({job}));
    EXPECT_FALSE(runner->run_job(store.jobs()[0], JobWindow{}, clock.now()));
    EXPECT_TRUE(starter.calls().empty());
    EXPECT_TRUE(powered(PowerAction::ForcedRestart, 1s));
    EXPECT_TRUE(st.log_lines.contains("account of once not accepted"));
    EXPECT_FALSE(st.log_lines.contains("StartInteractiveClientProcessOnDesktopTimeout"));
}

TEST_F(JobRunnerTest, JobsWithoutAnAccountAreNotChecked) {
    TSched plain = account_job("plain");
    plain.autologin = false;
    put_list(Tda({plain}));
    runner->run_job(store.jobs()[0], window_ending_in(1h), clock.now());
    std::lock_guard g(checks_mu);
    EXPECT_TRUE(checks.empty());
}

TEST(JobRunnerParts, AccountsAndPaths) {
    EXPECT_EQ(split_account("LAB\\anna").domain, "LAB");
    EXPECT_EQ(split_account("LAB\\anna").user, "anna");
    EXPECT_EQ(split_account("anna").domain, "");
    EXPECT_EQ(split_account("anna").user, "anna");
    EXPECT_EQ(split_account("A\\b\\c").user, "b\\c");
    EXPECT_TRUE(is_well_formed_program("/usr/bin/x"));
    for (const char* bad : {"", "/", "x", "C:\\x.exe", "/usr/bin/"})
        EXPECT_FALSE(is_well_formed_program(bad)) << bad;
}

}  // namespace
}  // namespace zv::service
