#pragma once
// Restart and power off. The station runs configured programs (never a shell), so a lab
// can restart a simulated station instead of the machine.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/paths.h"

namespace zv::platform {

enum class PowerAction { Restart, PowerOff, ForcedRestart, ForcedPowerOff };

// The action an exit request with Windows' flags asks for: reboot 2, shutdown 1,
// power off 8, force 4, force-if-hung 0x10. Log-off (no shutdown bit) has none.
std::optional<PowerAction> power_action_from_exit_flags(std::uint32_t flags);

class Power {
  public:
    virtual ~Power() = default;
    // True when the action was accepted.
    virtual bool request(PowerAction action) = 0;
};

// argv of each action. The forced variants default to the plain ones: systemd asks no
// program for permission anyway, and "--force" would skip the orderly stop of services.
struct PowerCommands {
    std::vector<std::string> restart{"systemctl", "reboot"};
    std::vector<std::string> power_off{"systemctl", "poweroff"};
    std::vector<std::string> forced_restart{"systemctl", "reboot"};
    std::vector<std::string> forced_power_off{"systemctl", "poweroff"};

    const std::vector<std::string>& for_action(PowerAction a) const;

    // Defaults, then ROOT/power.conf ("restart = prog arg ...", keys restart, poweroff,
    // forced_restart, forced_poweroff; "#" starts a comment), then the environment
    // (ZORVIK_POWER_CMD_RESTART, _POWEROFF, _FORCED_RESTART, _FORCED_POWEROFF).
    // Commands are split at blanks; no quoting, no shell.
    static PowerCommands load(const StationPaths& paths, const EnvLookup& env = process_env);
};

// Runs the action's program and waits for it; accepted when it exits with 0.
class CommandPower : public Power {
  public:
    explicit CommandPower(PowerCommands commands) : commands_(std::move(commands)) {}
    bool request(PowerAction action) override;

  private:
    PowerCommands commands_;
};

// Command lines of the configuration: words separated by blanks, no shell quoting.
std::vector<std::string> command_words(std::string_view s);

// Calls `each` with the trimmed key and value of every "key = value" line of a configuration
// file ("#" starts a comment; lines without "=" are skipped). A missing file has no lines.
void read_command_config(
    const std::filesystem::path& file,
    const std::function<void(std::string_view key, std::string_view value)>& each);

// Runs argv[0] (looked up in PATH) with the given arguments and waits for it. The exit
// code, or nullopt when it could not be started or died by a signal.
std::optional<int> run_program(const std::vector<std::string>& argv);

}  // namespace zv::platform
