#include "policy/system_actions.h"

#include <optional>
#include <string_view>
#include <thread>

#include "platform/power.h"

namespace zv::platform {

namespace {

std::string join_words(const std::vector<std::string>& words) {
    std::string out;
    for (const auto& w : words) {
        if (!out.empty()) out += ' ';
        out += w;
    }
    return out;
}

// A configured action: commands separated by ";", each split at blanks. An empty value
// configures "nothing to do".
std::vector<std::vector<std::string>> action_commands(std::string_view value) {
    std::vector<std::vector<std::string>> out;
    for (;;) {
        auto semi = value.find(';');
        auto argv = command_words(value.substr(0, semi));
        if (!argv.empty()) out.push_back(std::move(argv));
        if (semi == std::string_view::npos) break;
        value.remove_prefix(semi + 1);
    }
    return out;
}

std::vector<std::vector<std::string>>* action_slot(SystemActions& a, std::string_view key) {
    if (key == "disable_updates") return &a.disable_updates;
    if (key == "enable_updates") return &a.enable_updates;
    if (key == "boot_status_policy") return &a.boot_status_policy;
    if (key == "start_companion") return &a.start_companion;
    return nullptr;
}

}  // namespace

SystemActions SystemActions::load(const StationPaths& paths, const EnvLookup& env) {
    const std::vector<std::string> units{"apt-daily.timer", "apt-daily-upgrade.timer",
                                         "unattended-upgrades.service"};
    auto systemctl = [&](const char* verb) {
        std::vector<std::string> argv{"systemctl", verb};
        argv.insert(argv.end(), units.begin(), units.end());
        return argv;
    };
    SystemActions a;
    a.disable_updates = {systemctl("stop"), systemctl("disable")};
    a.enable_updates = {systemctl("enable"), systemctl("start")};
    a.start_companion = {{"systemctl", "start", "zvadd.service"}};

    read_command_config(paths.root / "actions.conf", [&](std::string_view key, std::string_view v) {
        if (auto* s = action_slot(a, key)) *s = action_commands(v);
    });
    struct {
        const char* var;
        const char* key;
    } const vars[] = {{"ZORVIK_ACTION_DISABLE_UPDATES", "disable_updates"},
                      {"ZORVIK_ACTION_ENABLE_UPDATES", "enable_updates"},
                      {"ZORVIK_ACTION_BOOT_STATUS_POLICY", "boot_status_policy"},
                      {"ZORVIK_ACTION_START_COMPANION", "start_companion"}};
    for (const auto& v : vars) {
        auto value = env ? env(v.var) : std::nullopt;
        if (value) *action_slot(a, v.key) = action_commands(*value);
    }
    return a;
}

const std::vector<std::vector<std::string>>& SystemActions::for_action(SystemAction a) const {
    switch (a) {
        case SystemAction::DisableUpdateService:
            return disable_updates;
        case SystemAction::EnableUpdateService:
            return enable_updates;
        case SystemAction::BootStatusPolicy:
            return boot_status_policy;
        case SystemAction::StartCompanionService:
            return start_companion;
    }
    return boot_status_policy;
}

std::string run_system_action(const SystemActions& actions, SystemAction action) {
    const auto& commands = actions.for_action(action);
    if (commands.empty()) return "nothing to do";
    std::string text;
    for (const auto& argv : commands) {
        if (!text.empty()) text += "; ";
        text += join_words(argv);
    }
    // One after another, in the background: "stop" before "disable", "enable" before
    // "start", and the caller never waits for systemd.
    std::thread([commands] {
        for (const auto& argv : commands) run_program(argv);
    }).detach();
    return text;
}

}  // namespace zv::platform
