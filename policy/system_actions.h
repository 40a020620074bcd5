#pragma once
// The system actions the Windows command lines of the station stood for (update service
// off/on, companion service start, boot-status policy), each configurable and logged by the
// caller.
#include <string>
#include <vector>

#include "platform/paths.h"

namespace zv::platform {

enum class SystemAction {
    DisableUpdateService,   // the apt timers and unattended-upgrades stopped and disabled
    EnableUpdateService,    // the same started and enabled
    BootStatusPolicy,       // nothing on Linux
    StartCompanionService,  // systemctl start of the configured unit (default zvadd.service)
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

}  // namespace zv::platform
