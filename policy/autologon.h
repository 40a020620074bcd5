#pragma once
// The automatic logon of the display manager, for a job that logs a user on at the next start.
#include <filesystem>
#include <string>

#include "base/result.h"
#include "platform/paths.h"

namespace zv::platform {

enum class DisplayManager { None, LightDm, Gdm };

struct AutologonSettings {
    DisplayManager manager = DisplayManager::None;  // off unless configured
    std::filesystem::path system_root = "/";        // where /etc is

    // ROOT/autologon.conf: "display_manager = lightdm|gdm|none", "system_root = DIR".
    static AutologonSettings load(const StationPaths& paths);

    std::filesystem::path lightdm_drop_in()
        const;  // etc/lightdm/lightdm.conf.d/50-zorvik-autologin.conf
    std::filesystem::path gdm_config() const;  // etc/gdm3/daemon.conf
};

// Logs `user` on automatically at the next start of the display manager; an empty user
// switches the automatic logon off again. Nothing happens with no manager configured. The
// GDM file keeps every line that is not ours.
Result<void, std::string> write_display_autologin(const AutologonSettings& settings,
                                                  const std::string& user);

}  // namespace zv::platform
