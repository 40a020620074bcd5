#pragma once
// Running as a systemd service: readiness notices over $NOTIFY_SOCKET (no libsystemd), and
// writing or removing a unit file.
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/paths.h"
#include "platform/process.h"

namespace zv::platform {

// Sends "READY=1", "STOPPING=1" and the like to $NOTIFY_SOCKET (path or abstract "@name").
// False when the variable is unset (not under systemd) or the send failed.
bool service_notify(std::string_view state, const EnvLookup& env = process_env);

struct UnitFile {
    std::string name;         // "nltdserver.service"
    std::string description;  // Description=
    std::string exec_start;   // ExecStart=, absolute program path and arguments
    std::string type = "notify";
    std::string restart = "on-failure";
    std::string wanted_by = "multi-user.target";
    std::string after = "network.target";  // After=, empty for none
    // The unit's text, as systemd reads it. "%" is escaped (systemd would expand it) and
    // line breaks inside a value become blanks, so no value adds a line of its own.
    std::string text() const;
};

enum class UnitError { Failed };

// Writes DIR/NAME atomically, mode 0644 (default DIR /etc/systemd/system) and, when `reload`
// is set, runs "systemctl daemon-reload" and "systemctl enable NAME" through `run`. Refused
// unwritten: a name that is not a plain unit file name, a value holding a line break.
Result<void, UnitError> install_unit(const UnitFile& unit,
                                     const std::filesystem::path& dir = "/etc/systemd/system",
                                     bool reload = true, const ProgramRunner& run = run_program);
// Disables (when `reload`: "systemctl disable NAME", then "systemctl daemon-reload" once the
// file is gone) and removes DIR/NAME; success when it is gone.
Result<void, UnitError> uninstall_unit(std::string_view name,
                                       const std::filesystem::path& dir = "/etc/systemd/system",
                                       bool reload = true, const ProgramRunner& run = run_program);

}  // namespace zv::platform
