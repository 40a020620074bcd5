#include "policy/autologon.h"

#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

#include "platform/interactive.h"
#include "platform/power.h"

namespace zv::platform {

namespace fs = std::filesystem;

AutologonSettings AutologonSettings::load(const StationPaths& paths) {
    AutologonSettings s;
    read_command_config(paths.root / "autologon.conf",
                        [&](std::string_view key, std::string_view v) {
                            if (key == "display_manager") {
                                if (v == "lightdm")
                                    s.manager = DisplayManager::LightDm;
                                else if (v == "gdm")
                                    s.manager = DisplayManager::Gdm;
                                else
                                    s.manager = DisplayManager::None;
                            } else if (key == "system_root" && !v.empty()) {
                                s.system_root = std::string(v);
                            }
                        });
    return s;
}

fs::path AutologonSettings::lightdm_drop_in() const {
    return system_root / "etc/lightdm/lightdm.conf.d/50-zorvik-autologin.conf";
}
fs::path AutologonSettings::gdm_config() const { return system_root / "etc/gdm3/daemon.conf"; }

namespace {

// Replaces the file in one step: a display manager starting meanwhile reads old or new.
Result<void, std::string> replace_file(const fs::path& file, const std::string& text) {
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    if (ec) return Unexpected(file.parent_path().string() + ": " + ec.message());
    const fs::path tmp = file.string() + ".zvtmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << text;
        out.close();
        if (!out) return Unexpected(tmp.string() + ": not written");
    }
    fs::rename(tmp, file, ec);
    if (ec) return Unexpected(file.string() + ": " + ec.message());
    return {};
}

bool starts_key(std::string_view line, std::string_view key) {
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (line.substr(0, key.size()) != key) return false;
    line.remove_prefix(key.size());
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    return !line.empty() && line.front() == '=';
}

std::string gdm_text(const std::string& old, const std::string& user) {
    std::vector<std::string> lines;
    std::istringstream in(old);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    std::vector<std::string> ours{user.empty() ? "AutomaticLoginEnable=false"
                                               : "AutomaticLoginEnable=true"};
    if (!user.empty()) ours.push_back("AutomaticLogin=" + user);

    std::vector<std::string> out;
    bool in_daemon = false, placed = false;
    for (const auto& l : lines) {
        const bool header = !l.empty() && l.front() == '[';
        if (header) in_daemon = l.rfind("[daemon]", 0) == 0;
        if (in_daemon && (starts_key(l, "AutomaticLoginEnable") || starts_key(l, "AutomaticLogin")))
            continue;
        out.push_back(l);
        if (header && in_daemon && !placed) {
            out.insert(out.end(), ours.begin(), ours.end());
            placed = true;
        }
    }
    if (!placed) {
        out.push_back("[daemon]");
        out.insert(out.end(), ours.begin(), ours.end());
    }
    std::string text;
    for (const auto& l : out) text += l + "\n";
    return text;
}

}  // namespace

Result<void, std::string> write_display_autologin(const AutologonSettings& settings,
                                                  const std::string& user) {
    if (!user.empty() && !is_login_name(user)) return Unexpected("no login name: " + user);
    switch (settings.manager) {
        case DisplayManager::None:
            return {};
        case DisplayManager::LightDm: {
            if (user.empty()) {
                std::error_code ec;
                fs::remove(settings.lightdm_drop_in(), ec);
                if (ec)
                    return Unexpected(settings.lightdm_drop_in().string() + ": " + ec.message());
                return {};
            }
            return replace_file(settings.lightdm_drop_in(),
                                "# Written by nltzvsrv for a maintenance job.\n[Seat:*]\n"
                                "autologin-user=" +
                                    user + "\nautologin-user-timeout=0\n");
        }
        case DisplayManager::Gdm: {
            std::string old;
            {
                std::ifstream in(settings.gdm_config(), std::ios::binary);
                std::ostringstream s;
                s << in.rdbuf();
                old = s.str();
            }
            return replace_file(settings.gdm_config(), gdm_text(old, user));
        }
    }
    return {};
}

}  // namespace zv::platform
