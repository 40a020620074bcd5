// The service's start, stop and shutdown steps over a temporary root: their order, the boot
// status file, BootExecute by the mode of C:, and the system actions run by a recording
// script.
#include "service/lifecycle.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <thread>

#include "control/ufunc.h"
#include "service/job_store.h"
#include "service_station.h"
#include "testing/files.h"
#include "testing/process.h"

namespace zv::service {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::ServiceStation;
using Strings = std::vector<std::string>;

const char* const kSessionManager = "SYSTEM\\CurrentControlSet\\Control\\Session Manager";

class LifecycleTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(station.dir.path().empty());
        windows = station.dir.path() / "windows";
        fs::create_directories(windows);
        // A program that appends its arguments to a file: what the actions started.
        script = station.dir.path() / "record.sh";
        record = station.dir.path() / "actions.out";
        ASSERT_TRUE(
            test::write_text(script, "#!/bin/sh\necho \"$@\" >> " + record.string() + "\n"));
        fs::permissions(script, fs::perms::owner_all);
        ASSERT_TRUE(station.registry.write_multi_string(
            platform::Hive::LocalMachine, kSessionManager, "BootExecute", {"sentinel"}));
    }

    // The settings as an administrator would write them: actions.conf and the registry.
    LifecycleSettings settings() {
        EXPECT_TRUE(test::write_text(station.paths.root / "actions.conf",
                                     "disable_updates = " + script.string() +
                                         " disable\n"
                                         "boot_status_policy = " +
                                         script.string() +
                                         " policy\n"
                                         "start_companion = " +
                                         script.string() + " companion\n"));
        EXPECT_TRUE(station.registry.write_string(platform::Hive::LocalMachine, kCurrentVersionKey,
                                                  kWindowsFolderValue, windows.string()));
        auto s = LifecycleSettings::load(station.paths, station.registry,
                                         [](const char*) { return std::nullopt; });
        EXPECT_EQ(s.windows_folder, windows);
        return s;
    }

    LifecycleHooks recording_hooks() {
        LifecycleHooks h;
        h.open_listeners = [this]() -> Result<void, std::string> {
            events.push_back("listeners");
            if (!listeners_fail.empty()) return Unexpected(listeners_fail);
            return {};
        };
        h.send_stop_notice = [this] {
            events.push_back("notice");
            // The housekeeping steps come before the notice.
            events.push_back(fs::exists(windows / "bootstat.dat") ? "dat kept" : "dat renamed");
            events.push_back(boot_execute().front());
        };
        h.close_listeners = [this] { events.push_back("close"); };
        h.open_job_queue = [this]() -> Result<void, std::string> {
            events.push_back("job queue");
            return {};
        };
        h.stop_job_queue = [this] { events.push_back("job queue stop"); };
        return h;
    }

    Strings boot_execute() {
        return station.registry
            .read_multi_string(platform::Hive::LocalMachine, kSessionManager, "BootExecute")
            .value_or(Strings{"missing"});
    }

    // Lines of the recording script, once `count` have arrived.
    Strings recorded(std::size_t count) {
        Strings lines;
        test::wait_until(
            [&] {
                lines.clear();
                std::istringstream in(fs::exists(record) ? test::read_text(record) : "");
                for (std::string l; std::getline(in, l);) lines.push_back(l);
                return lines.size() >= count;
            },
            5s);
        return lines;
    }

    ServiceStation station;
    fs::path windows, script, record;
    Strings events;
    std::string listeners_fail;
};

TEST_F(LifecycleTest, BootStatusHousekeeping) {
    struct Case {
        std::optional<std::string> dat, da_;            // before
        std::optional<std::string> want_dat, want_da_;  // after
    } const cases[] = {
        {"new", std::nullopt, std::nullopt, "new"},
        {"new", "old", std::nullopt, "new"},
        {std::nullopt, "old", std::nullopt, "old"},
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    auto content = [](const fs::path& p) -> std::optional<std::string> {
        if (!fs::exists(p)) return std::nullopt;
        return test::read_text(p);
    };
    for (const auto& c : cases) {
        fs::remove(windows / "bootstat.dat");
        fs::remove(windows / "bootstat.da_");
        if (c.dat) {
            ASSERT_TRUE(test::write_text(windows / "bootstat.dat", *c.dat));
        }
        if (c.da_) {
            ASSERT_TRUE(test::write_text(windows / "bootstat.da_", *c.da_));
        }
        boot_status_housekeeping(windows, station.log);
        EXPECT_EQ(content(windows / "bootstat.dat"), c.want_dat);
        EXPECT_EQ(content(windows / "bootstat.da_"), c.want_da_);
    }
    // A missing folder is no error.
    boot_status_housekeeping(station.dir.path() / "nowhere", station.log);
}

TEST_F(LifecycleTest, BootExecuteFollowsTheModeOfC) {
    struct Case {
        ctl::ProtectionMode mode;
        Strings want;
    } const cases[] = {
        {ctl::ProtectionMode::Off, {"zvppboot", "autocheck autochk *"}},
        {ctl::ProtectionMode::On, {"zvppboot"}},
        {ctl::ProtectionMode::OffForRestarts, {"sentinel"}},
        {ctl::ProtectionMode::OffUntilDate, {"sentinel"}},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(station.registry.write_multi_string(
            platform::Hive::LocalMachine, kSessionManager, "BootExecute", {"sentinel"}));
        ServiceStation::set(station.c, ctl::FilterState::Protected, c.mode);
        refresh_boot_execute(*station.driver, station.log);
        EXPECT_EQ(boot_execute(), c.want) << raw(c.mode);
    }
    // A mode the driver does not know, and no answer at all, leave it too.
    {
        auto lock = station.c.lock();
        station.c.data().mode = 7;
    }
    refresh_boot_execute(*station.driver, station.log);
    EXPECT_EQ(boot_execute(), Strings{"sentinel"});
    station.c.stop();
    fs::remove(*station.paths.volume_socket('C'));
    refresh_boot_execute(*station.driver, station.log);
    EXPECT_EQ(boot_execute(), Strings{"sentinel"});
}

TEST_F(LifecycleTest, StartStepsInOrder) {
    const fs::path install = station.dir.path() / "install";
    fs::create_directories(install);
    std::ofstream(install / kDebugLogFile).close();
    ASSERT_TRUE(station.registry.write_string(platform::Hive::LocalMachine, kProductKey, "Path",
                                              install.string()));
    ASSERT_TRUE(
        station.registry.write_dword(platform::Hive::LocalMachine, kProductKey, "wuacontrol", 1));
    ASSERT_TRUE(test::write_text(windows / "bootstat.dat", "x"));
    ServiceStation::set(station.c, ctl::FilterState::Protected, ctl::ProtectionMode::Off);

    Lifecycle lifecycle(*station.ctx, settings(), recording_hooks());
    ASSERT_TRUE(lifecycle.start());
    EXPECT_EQ(events, (Strings{"listeners", "job queue"}));
    EXPECT_EQ(station.ctx->install_folder, install.string());
    EXPECT_TRUE(fs::exists(windows / "bootstat.da_"));
    EXPECT_EQ(boot_execute(), (Strings{"zvppboot", "autocheck autochk *"}));
    auto lines = recorded(3);
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (Strings{"companion", "disable", "policy"}));
    // The log reached the install folder's file once the folder was known.
    EXPECT_NE(test::read_text(install / kDebugLogFile).find("INFO  Service running\r\n"),
              std::string::npos);
}

// Started by hand, before an installation wrote "Path", the service still has a folder:
// ROOT/install. The log line says which it took; the debug log and the job store use it.
TEST_F(LifecycleTest, InstallFolderIsPathOrTheDefault) {
    const fs::path fallback = station.paths.root / "install";
    const fs::path chosen = station.dir.path() / "chosen";
    const std::string by_default = " (the default: no \"Path\" in the product key)";
    const std::string by_path = " (\"Path\" of the product key)";
    struct Case {
        const char* name;
        std::optional<std::string> path_value;  // none: not written
        fs::path want;
        std::string told;
    } const cases[] = {
        {"no Path", std::nullopt, fallback, by_default},
        {"empty Path", "", fallback, by_default},
        {"Path", chosen.string(), chosen, by_path},
    };
    JobStore jobs(station.registry, station.log, [this] {
        return ServiceInstallFolder(station.paths, station.registry).path.string();
    });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.path_value) {
            ASSERT_TRUE(station.registry.write_string(platform::Hive::LocalMachine, kProductKey,
                                                      "Path", *c.path_value));
        }
        fs::create_directories(c.want / "tmp");
        ASSERT_TRUE(test::write_text(c.want / kDebugLogFile, ""));
        const std::string uploaded = std::string("jobs of ") + c.name;
        ASSERT_TRUE(test::write_text(c.want / kImportFile, uploaded));
        station.log_lines.clear();

        Lifecycle lifecycle(*station.ctx, settings(), recording_hooks());
        ASSERT_TRUE(lifecycle.start());
        EXPECT_EQ(station.ctx->install_folder, c.want.string());
        EXPECT_TRUE(station.log_lines.contains("INFO  Install folder " + c.want.string() + c.told));
        EXPECT_FALSE(station.log_lines.contains("not set"));
        EXPECT_NE(test::read_text(c.want / kDebugLogFile).find("INFO  Service running\r\n"),
                  std::string::npos);

        ASSERT_TRUE(jobs.import_upload());
        const auto stored =
            station.registry.read_binary(platform::Hive::LocalMachine, kSettingsKey, kJobsValue);
        ASSERT_TRUE(stored);
        EXPECT_EQ(std::string(stored->begin(), stored->end()), uploaded);
    }
}

TEST_F(LifecycleTest, UpdatesAndCompanionOnlyWhenCalledFor) {
    struct Case {
        std::optional<std::uint32_t> wuacontrol;
        bool protect;
        Strings want;
    } const cases[] = {
        {std::nullopt, false, {"policy"}},
        {0, true, {"companion", "policy"}},
        {1, false, {"disable", "policy"}},
        {2, true, {"companion", "policy"}},
    };
    for (const auto& c : cases) {
        fs::remove(record);
        if (c.wuacontrol) {
            ASSERT_TRUE(station.registry.write_dword(platform::Hive::LocalMachine, kProductKey,
                                                     "wuacontrol", *c.wuacontrol));
        }
        for (auto* v : {&station.c, &station.d})
            ServiceStation::set(
                *v, c.protect ? ctl::FilterState::Protected : ctl::FilterState::Passthrough,
                ctl::ProtectionMode::On);
        Lifecycle lifecycle(*station.ctx, settings(), recording_hooks());
        ASSERT_TRUE(lifecycle.start());
        recorded(c.want.size());
        std::this_thread::sleep_for(200ms);  // anything not wanted would have come by now
        auto lines = recorded(c.want.size());
        std::sort(lines.begin(), lines.end());
        EXPECT_EQ(lines, c.want);
    }
}

TEST_F(LifecycleTest, ListenersThatCannotOpenStopTheStart) {
    ASSERT_TRUE(test::write_text(windows / "bootstat.dat", "x"));
    listeners_fail = "UDP 50001: Address already in use";
    Lifecycle lifecycle(*station.ctx, settings(), recording_hooks());
    const auto started = lifecycle.start();
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error(), listeners_fail);
    EXPECT_EQ(events, Strings{"listeners"});
    EXPECT_TRUE(fs::exists(windows / "bootstat.dat"));
    EXPECT_EQ(boot_execute(), Strings{"sentinel"});
    EXPECT_TRUE(station.log_lines.contains("ERROR Listeners not opened: UDP 50001"));
}

TEST_F(LifecycleTest, StopStepsInOrderAndShutdownOnlyTidiesTheBootStatus) {
    ServiceStation::set(station.c, ctl::FilterState::Protected, ctl::ProtectionMode::On);
    Lifecycle lifecycle(*station.ctx, settings(), recording_hooks());

    ASSERT_TRUE(test::write_text(windows / "bootstat.dat", "x"));
    lifecycle.shutdown();
    EXPECT_TRUE(events.empty());
    EXPECT_FALSE(fs::exists(windows / "bootstat.dat"));
    EXPECT_EQ(boot_execute(), Strings{"sentinel"});

    ASSERT_TRUE(test::write_text(windows / "bootstat.dat", "y"));
    lifecycle.stop();
    EXPECT_EQ(events, (Strings{"notice", "dat renamed", "zvppboot", "job queue stop", "close"}));
    EXPECT_EQ(test::read_text(windows / "bootstat.da_"), "y");
}

}  // namespace
}  // namespace zv::service
