#pragma once
// Starting programs, never through a shell, and the processes that run.
#include <sys/types.h>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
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

// Processes by name (the program's comm or argv[0] base name) from /proc, with their owner.
struct ProcessInfo {
    pid_t pid = 0;
    uid_t uid = 0;
    std::string name;
};
std::vector<ProcessInfo> list_processes(const std::filesystem::path& proc = "/proc");

}  // namespace zv::platform
