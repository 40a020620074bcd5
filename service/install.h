#pragma once
// "nltzvsrv install" / "uninstall": the systemd unit nltdserver.service, the service's
// "Description" registry value and the admin group that owns the station's sockets.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "control/command_line.h"
#include "platform/paths.h"
#include "platform/service_host.h"
#include "service/debug_log.h"
#include "stores/registry.h"

namespace zv::service {

inline constexpr const char* kServiceName = "nltdserver";
inline constexpr const char* kServiceUnit = "nltdserver.service";
inline constexpr const char* kServiceDisplayName = "nlt-systems dserver";
inline constexpr const char* kServiceDescription = "zorvik Service";
inline constexpr const char* kServiceKey = "\\SYSTEM\\CurrentControlSet\\Services\\nltdserver";
// Where packages put the program; packaging/nltdserver.service runs it from here.
inline constexpr const char* kInstalledProgram = "/usr/sbin/nltzvsrv";

// One word of an ExecStart line as systemd reads it: quoted when it holds a blank, a quote,
// a backslash or ";". (UnitFile::text doubles "%" for the whole line.)
std::string unit_word(std::string_view word);

// The unit that runs `program` in the foreground, with the station's folders when given.
platform::UnitFile service_unit(const std::filesystem::path& program,
                                const platform::PathOverrides& folders = {});

struct InstallOptions {
    std::filesystem::path program;    // absolute path of nltzvsrv
    platform::PathOverrides folders;  // passed on to ExecStart
    std::filesystem::path unit_dir = "/etc/systemd/system";
    // Off: no group is made and systemctl is not run (tests, image builds).
    bool system = true;
    std::string admin_group = "zorvik";
};

// Writes the unit (and enables it), the "Description" value and the group.
Result<void, std::string> install_service(const InstallOptions& options,
                                          const platform::Registry& registry, DebugLog& log);
// Disables and removes the unit and the service's registry key; the group stays (other
// programs' sockets may still use it).
Result<void, std::string> uninstall_service(const InstallOptions& options,
                                            const platform::Registry& registry, DebugLog& log);

// nltzvsrv's usage, for --help and usage errors.
const control::ProgramUsage& service_usage();

// The command line after "install" or "uninstall": [--root DIR] [--run DIR]
// [--unit-dir DIR] [--no-system]. The exit code; usage errors go to stderr (exit 64),
// everything else to the log.
int install_command(bool install, std::vector<std::string> args,
                    const std::filesystem::path& program, DebugLog& log);

}  // namespace zv::service
