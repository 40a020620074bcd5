#pragma once
// Starting programs, never through a shell, and the system actions the Windows command lines
// of the station stood for (update service off/on, companion service start, boot-status
// policy), each configurable and logged by the caller.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "base/result.h"
#include "platform/paths.h"
#include "platform/power.h"

namespace zv::platform {

// Runs a program to its end: its exit code, or nullopt when it did not start or died of a
// signal. run_program (power.h) is the real one; tests pass a recorder.
using ProgramRunner = std::function<std::optional<int>(const std::vector<std::string>& argv)>;

// errno of the failed start (ENOENT, EACCES, ...).
struct SpawnError {
    int error = 0;
};

// Starts argv[0] (looked up in PATH unless it holds a "/") with the remaining arguments,
// detached: not waited for, no shell, stdin from /dev/null, stdout/stderr inherited. The
// child is reaped by a helper so it never lingers as a zombie. It starts in `dir` when one
// is given. The pid on success.
Result<pid_t, SpawnError> spawn_detached(const std::vector<std::string>& argv,
                                         const std::filesystem::path& dir = {});

// Opens a file as ShellExecute "open" would: an executable file runs itself with `args`;
// a ".deb" is installed with "apt-get install -y ./NAME" in its folder; anything else is
// refused (no document openers on a station). No shell in any case.
Result<pid_t, SpawnError> open_file(const std::filesystem::path& file,
                                    const std::vector<std::string>& args = {});

enum class SystemAction {
    DisableUpdateService,  // the apt timers and unattended-upgrades stopped and disabled
    EnableUpdateService,   // the same started and enabled
    BootStatusPolicy,      // nothing on Linux
    StartCompanionService, // systemctl start of the configured unit (default zvadd.service)
};

// argv lists of each action (empty: nothing to do). Defaults, then ROOT/actions.conf
// ("start_companion = systemctl start zvadd.service"; keys disable_updates, enable_updates,
// boot_status_policy, start_companion), then ZORVIK_ACTION_<KEY> in upper case. A value
// holds commands separated by ";", each split at blanks (no quoting, no shell); an empty
// value means nothing to do.
struct SystemActions {
    std::vector<std::vector<std::string>> disable_updates;
    std::vector<std::vector<std::string>> enable_updates;
    std::vector<std::vector<std::string>> boot_status_policy;
    std::vector<std::vector<std::string>> start_companion;

    static SystemActions load(const StationPaths& paths, const EnvLookup& env = process_env);
    const std::vector<std::vector<std::string>>& for_action(SystemAction a) const;
};

// Runs the action's commands one after another in the background (each waits for the one
// before); a short text of what was started, for the log.
std::string run_system_action(const SystemActions& actions, SystemAction action);

// Processes by name (the program's comm or argv[0] base name) from /proc, with their owner.
struct ProcessInfo {
    pid_t pid = 0;
    uid_t uid = 0;
    std::string name;
};
std::vector<ProcessInfo> list_processes(const std::filesystem::path& proc = "/proc");

}  // namespace zv::platform
