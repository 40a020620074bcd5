// A maintenance job end to end: the real nltzvsrv over a real zorvikdv volume, in a network
// of the test's own, with the station's clock set by the test (--job-clock-offset). The
// console uploads a job list with curl over the station's FTP endpoint and sends "96"; the
// job finds C: protected, switches it off and restarts twice (the second time to write the
// logon), then starts its program as the job's user and powers the station off when the
// window ends; "97" exports the list with the run, which the console fetches the same way.
// Restarts, the program start and the power-off are recorded, nothing reaches the machine.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <filesystem>

#include "base/bytes.h"
#include "common/job_list.h"
#include "common/keys.h"
#include "platform/interactive.h"
#include "service/schedule.h"
#include "tests/service/e2e/command_e2e_station.h"

namespace zv::service::cmdtest {
namespace {

namespace chr = std::chrono;
using platform::Hive;

// curl as the console's FTP client on the station's file-transfer endpoint, with the
// station's account; its exit code, and what it fetched in `output`.
int console_ftp(std::vector<std::string> args, std::string* output = nullptr) {
    std::vector<std::string> argv{
        "curl",       "-sS", "--noproxy", "*",
        "--max-time", "20",  "-u",        key(KeyName::FtpUser) + ":" + key(KeyName::FtpPassword)};
    argv.insert(argv.end(), args.begin(), args.end());
    return zv::test::run(argv, output, chr::seconds(30), false);
}
const std::string kStationFtp = "ftp://127.0.0.1:50002";

// The console's upload of a job list: the folder "/tmp" made, the list stored as
// "/tmp/zvcons.jobs".
void place_job_list(const fs::path& scratch, const Tda& jobs) {
    ZV_REQUIRE_TOOLS("curl");
    const fs::path local = scratch / "upload.jobs";
    ASSERT_TRUE(zv::test::write_file(local, encode_stored_job_list(jobs)));
    std::string out;
    ASSERT_EQ(console_ftp(
                  {"-Q", "MKD /tmp", "-T", local.string(), kStationFtp + "/tmp/zvcons.jobs"}, &out),
              0)
        << out;
}

class JobE2E : public ServiceE2E {
  protected:
    void SetUp() override {
        ServiceE2E::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        if (!platform::user_id("nobody")) GTEST_SKIP() << "no user nobody";

        // Read by the service at its next start. Program starts go to a recorder instead of
        // runuser; the display manager's auto-logon is written below the test's folder.
        recorder_ = tmp_.path() / "record-start.sh";
        ASSERT_TRUE(zv::test::write_text(
            recorder_,
            "#!/bin/sh\necho \"$@\" >> " + (tmp_.path() / "starts.log").string() + "\n"));
        fs::permissions(recorder_, fs::perms::owner_all);
        ASSERT_TRUE(zv::test::write_text(paths_.root / "interactive.conf",
                                         "launcher = " + recorder_.string() + " {user}\n"));
        // The job's account is checked through PAM, here with a configuration of the test's
        // own that lets the account in (the machine's configuration stays as it is).
        const fs::path pam = tmp_.path() / "pam.d";
        ASSERT_TRUE(zv::test::write_text(pam / "zvjobs",
                                         "auth required pam_permit.so\n"
                                         "account required pam_permit.so\n"));
        ASSERT_TRUE(
            zv::test::write_text(paths_.root / "accounts.conf",
                                 "pam_service = zvjobs\npam_confdir = " + pam.string() + "\n"));
        ASSERT_TRUE(zv::test::write_text(paths_.root / "autologon.conf",
                                         "display_manager = lightdm\nsystem_root = " +
                                             (tmp_.path() / "system").string() + "\n"));

        // The window: tomorrow 10:00 to 11:00, local time.
        const auto today = chr::floor<chr::days>(
            zone_.to_local(chr::time_point_cast<Millis>(chr::system_clock::now())));
        window_end_ = LocalTime{today + chr::days{1}} + chr::hours{11};
    }

    // The service started with its clock `left` before the window's end.
    void start_with_clock(chr::seconds left) {
        const auto offset = chr::duration_cast<chr::seconds>(zone_.to_sys(window_end_) - left -
                                                             chr::system_clock::now());
        const std::vector<std::string> env = {
            "NOTIFY_SOCKET=" + (tmp_.path() / "no-notify").string(),
            "ZORVIK_ROOT=" + paths_.root.string(), "ZORVIK_RUN=" + paths_.run.string()};
        ASSERT_TRUE(service_.spawn(
            {ZV_NLTZVSRV_PATH, "--root", paths_.root.string(), "--run", paths_.run.string(),
             "--job-clock-offset", std::to_string(offset.count())},
            service_log(), env));
        const bool up = zv::test::wait_until(
            [&] { return !service_.alive() || connect_tcp("127.0.0.1", kCommandPort).get() >= 0; },
            20s);
        ASSERT_TRUE(up && service_.alive()) << log_text();
    }
    void restart_with_clock(chr::seconds left) {
        stop_service();
        station_->stop();
        start_volume();
        start_with_clock(left);
    }

    // The user's session: a process named zvstat running as nobody.
    void start_session() {
        const fs::path dir = tmp_.path() / "session";
        fs::create_directories(dir);
        fs::copy_file("/bin/sleep", dir / "zvstat");
        fs::permissions(tmp_.path(),
                        fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
        fs::permissions(dir, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
        fs::permissions(dir / "zvstat",
                        fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
        ASSERT_TRUE(session_.spawn({"setpriv", "--reuid=nobody", "--regid=nogroup",
                                    "--clear-groups", (dir / "zvstat").string(), "120"},
                                   tmp_.path() / "session.log"));
        ASSERT_TRUE(zv::test::wait_until(
            [] { return platform::user_runs_process("zvstat", "nobody"); }, 5s));
    }

    std::uint32_t job_flag() {
        const auto r = station_->call(ctl::kGetJobFlag, {}, 4);
        return r.ok() && r.output.size() >= 4 ? load_le32(r.output.data()) : 0xFFFFFFFF;
    }
    bool power_calls_reach_within(std::size_t n, chr::milliseconds within) {
        return zv::test::wait_until([&] { return power_calls().size() >= n; }, within);
    }
    std::string winlogon(const char* name) {
        return platform::station_registry(paths_)
            .read_string(Hive::LocalMachine,
                         "Software\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon", name)
            .value_or("<none>");
    }

    TzZone zone_;
    LocalTime window_end_{};
    fs::path recorder_;
    zv::test::Child session_;
};

TEST_F(JobE2E, JobLiftsProtectionLogsOnRunsProgramAndPowersOffAtWindowEnd) {
    // C: protected, as a lab PC is.
    ASSERT_TRUE(ask("06", "C:"));
    ASSERT_TRUE(ask("02"));
    ASSERT_TRUE(power_calls_reach(1));
    restart_with_clock(60s);
    ASSERT_EQ(station_->state(), raw(ctl::FilterState::Protected)) << station_->log_tail();
    start_session();

    TSched job;
    job.name = "Nachtwartung";
    job.activ = true;
    job.runtyp = 0;
    job.xday = 1;
    job.stime = 10.0 / 24;  // 10:00, one hour
    job.runtime = 0;
    job.createdate = tdatetime_from_local(window_end_) - 30;
    job.run = "/usr/bin/labtool";
    job.runparas = "--nightly";
    job.usrname = ".\\nobody";  // "." and the PC's name: a local account
    job.passwd = "Wartung";
    job.autologin = true;
    job.shutdown = 1;
    place_job_list(tmp_.path(), Tda({job}));
    if (HasFatalFailure() || IsSkipped()) return;
    EXPECT_TRUE(fs::exists(install_ / "tmp" / "zvcons.jobs"));
    const auto loaded = ask("96");
    ASSERT_TRUE(loaded);
    EXPECT_EQ(text(loaded->message), "Neue Zeitplanerjobs geladen.");

    // First round: C: is protected. Logon written, protection off, job flag 2, restart.
    ASSERT_TRUE(power_calls_reach(2)) << log_text();
    EXPECT_EQ(power_calls()[1], "forced_restart");
    EXPECT_EQ(job_flag(), 2u);
    EXPECT_EQ(station_->mode()->first, raw(ctl::ProtectionMode::Off));
    EXPECT_EQ(winlogon("DefaultUserName"), "nobody");
    EXPECT_EQ(winlogon("AutoAdminLogon"), "1");

    // Second round, unprotected with flag 2: the logon once more, flag 1, restart.
    restart_with_clock(60s);
    EXPECT_EQ(station_->state(), raw(ctl::FilterState::Passthrough));
    ASSERT_TRUE(power_calls_reach(3)) << log_text();
    EXPECT_EQ(power_calls()[2], "forced_restart");
    EXPECT_EQ(job_flag(), 1u);

    // Third round, a few seconds before the window ends: the program as the job's user, in
    // its session, and the power-off when the window ends.
    restart_with_clock(6s);
    EXPECT_EQ(station_->state(), raw(ctl::FilterState::Passthrough));
    const fs::path starts = tmp_.path() / "starts.log";
    // The recording launcher creates the file before it writes the line: wait for the line.
    ASSERT_TRUE(zv::test::wait_until(
        [&] {
            const auto line = zv::test::read_text(starts);
            return !line.empty() && line.back() == '\n';
        },
        5s))
        << log_text();
    EXPECT_EQ(
        zv::test::read_text(starts),
        "nobody env DISPLAY=:0 XDG_RUNTIME_DIR=/run/user/65534 "
        "DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/65534/bus /usr/bin/labtool --nightly\n");
    const auto mode = station_->mode();
    ASSERT_TRUE(mode);
    EXPECT_EQ(mode->first, raw(ctl::ProtectionMode::OffUntilDate));
    EXPECT_EQ(mode->second, *filetime_from_tdatetime(tdatetime_from_local(window_end_)));
    EXPECT_NE(zv::test::read_text(tmp_.path() /
                                  "system/etc/lightdm/lightdm.conf.d/50-zorvik-autologin.conf")
                  .find("autologin-user=nobody"),
              std::string::npos);
    ASSERT_TRUE(power_calls_reach_within(4, 15s)) << log_text();
    EXPECT_EQ(power_calls()[3], "forced_poweroff");
    EXPECT_TRUE(logged("INFO  ShutdownAfterJob set Shutdowntime: "));

    // "97": the list the console fetches carries the run.
    const auto exported = ask("97");
    ASSERT_TRUE(exported);
    EXPECT_EQ(text(exported->message), "Jobliste->ZvKonsole");
    std::string fetched;
    ASSERT_EQ(console_ftp({kStationFtp + "/tmp/zvjobs.jobs"}, &fetched), 0);
    const auto list = decode_stored_job_list(zv::test::bytes_of(fetched));
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 1u);
    const TDateTime ran = (*list)[0].lastacdate;
    const TDateTime end = tdatetime_from_local(window_end_);
    EXPECT_GT(ran, end - 10.0 / 86400);
    EXPECT_LT(ran, end);
}

}  // namespace
}  // namespace zv::service::cmdtest
