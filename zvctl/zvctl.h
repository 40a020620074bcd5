#pragma once
// zvctl: the driver calls of one volume from a shell, for administrators and scripts.
//
//   zvctl [--root DIR] [--run DIR] [--timeout SECONDS] COMMAND [ARG] DRIVE
//   zvctl drives
//   zvctl [--root DIR] registry set|get ...   (zvctl/registry_command.h)
//
// Output is text in the administrator's language (German by default); lines that report a
// number (state, selection, mode) start with it, so scripts read the first word. The exit
// code is 0 on success, 1 when the volume refused or could not be reached (the status is
// printed as "Fehler: 0xC00000E5"), 3 when the volume's host went away while commit waited
// for its end, and 64 for bad arguments (the usage, on stderr).
// run() is the whole tool without the process around it, so it can be tested against
// any VolumeControl.
#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "control/command_line.h"
#include "control/dfunc.h"
#include "platform/control_client.h"
#include "stores/registry.h"

namespace zv::zvctl {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = control::kExitUsage;
inline constexpr int kExitHostGone = 3;  // the volume went away during the commit

struct Context {
    platform::VolumeControl* volumes = nullptr;
    // BootExecute is kept here by protect, unprotect and commit.
    const platform::Registry* registry = nullptr;
    DriveSource drives;
    // How long commit waits for its end when no --timeout is given.
    std::chrono::milliseconds commit_timeout = std::chrono::minutes(30);
    // Where commit redraws its progress line (a terminal); empty: no progress shown.
    std::function<void(std::string_view)> progress;
};

struct Outcome {
    std::vector<std::string> lines;
    int exit_code = kExitOk;
};

// `args` without the program name and without --root/--run. Context::volumes is required.
Outcome run(const std::vector<std::string>& args, const Context& context);

// The program's usage, for --help and usage errors.
const control::ProgramUsage& program_usage();

// The usage text (exit code kExitUsage), after `first` when it is not empty.
Outcome usage(std::string first = {});

// "0 Ungeschützt" ... "5 Ausgefallen"; other values "N unbekannt".
std::string state_line(std::uint32_t state);
// "YYYY-MM-DD HH:MM" as a local date-time; nullopt for anything else.
std::optional<TDateTime> parse_until(const std::string& text);

}  // namespace zv::zvctl
