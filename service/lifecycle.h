#pragma once
// The service's start, stop and shutdown steps, and the boot-time housekeeping they do.
// The network listeners and the job queue come in as hooks, so the order of the steps is
// kept here and tested without sockets.
#include <filesystem>
#include <functional>
#include <string>

#include "base/result.h"
#include "control/dfunc.h"
#include "control/tools.h"
#include "platform/process.h"
#include "policy/system_actions.h"
#include "service/context.h"

namespace zv::service {

// Where Windows kept its folder (a value of kCurrentVersionKey); on a station a folder of its
// own for the boot status file.
inline constexpr const char* kWindowsFolderValue = "SystemRoot";

struct LifecycleSettings {
    // "SystemRoot" of the Windows version key when set, else ROOT/windows.
    std::filesystem::path windows_folder;
    platform::SystemActions actions;

    static LifecycleSettings load(const platform::StationPaths& paths,
                                  const platform::Registry& registry,
                                  const platform::EnvLookup& env = platform::process_env);
};

// If W/bootstat.dat exists: W/bootstat.da_ goes, then bootstat.dat becomes bootstat.da_.
void boot_status_housekeeping(const std::filesystem::path& windows_folder, DebugLog& log);

// BootExecute from the protection mode of C: (Off: boot program and disk check, On: the
// boot program alone); any other mode, or no answer, leaves it.
void refresh_boot_execute(DriverCalls& driver, DebugLog& log);

struct LifecycleHooks {
    // Start step 1: the UDP and TCP listeners. An error names what could not be opened.
    std::function<Result<void, std::string>()> open_listeners = [] {
        return Result<void, std::string>{};
    };
    // Stop step 3: protection state 99 to the console address.
    std::function<void()> send_stop_notice = [] {};
    // After the stop steps: the listeners go.
    std::function<void()> close_listeners = [] {};
    // Start step 9 and stop step 4: the schedule object's queue "zvtaskq1".
    std::function<Result<void, std::string>()> open_job_queue = [] {
        return Result<void, std::string>{};
    };
    std::function<void()> stop_job_queue = [] {};
    // Start step 9 and stop step 4: the job thread of the schedule object.
    std::function<void()> start_jobs = [] {};
    std::function<void()> stop_jobs = [] {};
};

class Lifecycle {
  public:
    Lifecycle(ServiceContext& ctx, LifecycleSettings settings, LifecycleHooks hooks);

    // The start steps in order; an error (the listeners could not be opened) stops them
    // there, and the service must not report itself running.
    Result<void, std::string> start();
    // The stop steps in order.
    void stop();
    // The machine goes down while the service runs: the boot status file only.
    void shutdown();

    const LifecycleSettings& settings() const { return settings_; }

  private:
    ServiceContext& ctx_;
    LifecycleSettings settings_;
    LifecycleHooks hooks_;
};

}  // namespace zv::service
