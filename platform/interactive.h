#pragma once
// Programs started for a user in that user's desktop session, and the keyboard-and-mouse
// lock request of a job.
//
// A start never goes through a shell: the program and its arguments stay separate words
// from the job list to exec. The launcher that changes to the user is configurable (default
// "runuser -u USER --"), so a lab or a test can put a recorder in its place.
#include <sys/types.h>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/paths.h"

namespace zv::platform {

// A login name we pass on: letters, digits, ".", "_", "-" (not first), at most 32.
bool is_login_name(std::string_view name);

// The program and its words: the program path as it stands (it may hold blanks), then the
// parameters split at blanks. No quoting, no shell.
std::vector<std::string> job_command(std::string_view program, std::string_view parameters);

class InteractiveStart {
  public:
    virtual ~InteractiveStart() = default;
    // Starts `command` as `user` in the user's session; not waited for.
    virtual bool start(const std::string& user, const std::vector<std::string>& command) = 0;
    // The same, waiting until the program ends or `limit` has passed; a program still
    // running at the limit is ended (with everything it started). True when it started.
    virtual bool run_with_limit(const std::string& user, const std::vector<std::string>& command,
                                std::chrono::milliseconds limit) = 0;
};

struct InteractiveSettings {
    // Words put before the command; "{user}" becomes the login name, "{uid}" its number.
    std::vector<std::string> launcher{"runuser", "-u", "{user}", "--"};
    // The session the program is shown in.
    std::string display = ":0";

    // Defaults, then ROOT/interactive.conf (keys launcher, display), then the environment
    // (ZORVIK_INTERACTIVE_LAUNCHER, ZORVIK_INTERACTIVE_DISPLAY).
    static InteractiveSettings load(const StationPaths& paths, const EnvLookup& env = process_env);
};

// The full argv of a start: launcher, then "env" with the session's variables, then the
// command. Nullopt for a user that is no login name or no account of this machine.
std::optional<std::vector<std::string>> session_argv(const InteractiveSettings& settings,
                                                     const std::string& user, uid_t uid,
                                                     const std::vector<std::string>& command);

class SessionStart : public InteractiveStart {
  public:
    explicit SessionStart(InteractiveSettings settings) : settings_(std::move(settings)) {}
    bool start(const std::string& user, const std::vector<std::string>& command) override;
    bool run_with_limit(const std::string& user, const std::vector<std::string>& command,
                        std::chrono::milliseconds limit) override;

  private:
    std::optional<std::vector<std::string>> argv_for(const std::string& user,
                                                     const std::vector<std::string>& command) const;
    InteractiveSettings settings_;
};

// The uid of a login name; nullopt when there is no such account.
std::optional<uid_t> user_id(const std::string& user);

// A process named `name` runs as `user` (any user when `user` is empty).
bool user_runs_process(std::string_view name, const std::string& user,
                       const std::filesystem::path& proc = "/proc");

// ---- Keyboard and mouse ---------------------------------------------------------------------

// The lock request of the keyboard-control device (0x22F4C0, in: 32-bit 1). The device lies
// outside the system; the request locks its stand-in, the input-lock device of
// platform/devices. False when that device is missing, as the request fails without the driver.
inline constexpr std::uint32_t kKeyCtrlLock = 0x22F4C0;
bool send_input_lock(const StationPaths& paths);

}  // namespace zv::platform
