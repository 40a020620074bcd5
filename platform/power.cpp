#include "platform/power.h"

#include "base/text.h"
#include "platform/child_files.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <fstream>

extern char** environ;

namespace zv::platform {

namespace {

std::vector<std::string>* slot(PowerCommands& c, std::string_view key) {
    if (key == "restart") return &c.restart;
    if (key == "poweroff") return &c.power_off;
    if (key == "forced_restart") return &c.forced_restart;
    if (key == "forced_poweroff") return &c.forced_power_off;
    return nullptr;
}

}  // namespace

std::vector<std::string> command_words(std::string_view s) {
    auto words = split_blanks(s);
    return std::vector<std::string>(words.begin(), words.end());
}

void read_command_config(const std::filesystem::path& file,
                         const std::function<void(std::string_view, std::string_view)>& each) {
    auto trim = [](std::string_view s) {
        while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
        while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
            s.remove_suffix(1);
        return s;
    };
    std::ifstream in(file);
    std::string line;
    while (in && std::getline(in, line)) {
        std::string_view l = line;
        if (auto hash = l.find('#'); hash != std::string_view::npos) l = l.substr(0, hash);
        auto eq = l.find('=');
        if (eq == std::string_view::npos) continue;
        each(trim(l.substr(0, eq)), trim(l.substr(eq + 1)));
    }
}

std::optional<PowerAction> power_action_from_exit_flags(std::uint32_t flags) {
    constexpr std::uint32_t kShutdown = 1, kReboot = 2, kForce = 4, kPowerOff = 8,
                            kForceIfHung = 0x10;
    bool forced = (flags & (kForce | kForceIfHung)) != 0;
    if (flags & kReboot) return forced ? PowerAction::ForcedRestart : PowerAction::Restart;
    if (flags & (kShutdown | kPowerOff))
        return forced ? PowerAction::ForcedPowerOff : PowerAction::PowerOff;
    return std::nullopt;
}

const std::vector<std::string>& PowerCommands::for_action(PowerAction a) const {
    switch (a) {
        case PowerAction::Restart:
            return restart;
        case PowerAction::PowerOff:
            return power_off;
        case PowerAction::ForcedRestart:
            return forced_restart;
        case PowerAction::ForcedPowerOff:
            return forced_power_off;
    }
    return restart;
}

PowerCommands PowerCommands::load(const StationPaths& paths, const EnvLookup& env) {
    PowerCommands c;
    read_command_config(paths.root / "power.conf", [&](std::string_view key, std::string_view v) {
        auto* s = slot(c, key);
        auto argv = command_words(v);
        if (s && !argv.empty()) *s = std::move(argv);
    });
    struct {
        const char* var;
        const char* key;
    } const vars[] = {{"ZORVIK_POWER_CMD_RESTART", "restart"},
                      {"ZORVIK_POWER_CMD_POWEROFF", "poweroff"},
                      {"ZORVIK_POWER_CMD_FORCED_RESTART", "forced_restart"},
                      {"ZORVIK_POWER_CMD_FORCED_POWEROFF", "forced_poweroff"}};
    for (const auto& v : vars) {
        auto value = env ? env(v.var) : std::nullopt;
        if (!value) continue;
        auto argv = command_words(*value);
        if (!argv.empty()) *slot(c, v.key) = std::move(argv);
    }
    return c;
}

std::optional<int> run_program(const std::vector<std::string>& argv) {
    if (argv.empty() || argv[0].empty()) return std::nullopt;
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid;
    ChildFiles files;
    if (::posix_spawnp(&pid, args[0], files.get(), nullptr, args.data(), environ) != 0)
        return std::nullopt;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return std::nullopt;
    }
    if (!WIFEXITED(status)) return std::nullopt;
    // posix_spawnp may report a missing program only through the child's exit code 127.
    return WEXITSTATUS(status);
}

bool CommandPower::request(PowerAction action) {
    auto rc = run_program(commands_.for_action(action));
    return rc && *rc == 0;
}

}  // namespace zv::platform
