#include "common/keys.h"

#include <cstdlib>
#include <fstream>
#include <string_view>

namespace zv {

namespace {

struct KeyInfo {
    const char* setting;
    const char* default_value;
};

constexpr KeyInfo kKeys[kKeyCount] = {
    {"command", "bexom84"},     {"command_line", "KRW$63"},     {"job_list", "KX73RB4"},
    {"stored_password", "QZB"}, {"unattended", "pexor"},        {"ftp_user", "nlt"},
    {"ftp_password", "vumtal"}, {"database_password", "glimb"}, {"default_password", "kilp"},
};

std::string_view trim(std::string_view s) {
    constexpr std::string_view kBlank = " \t\r\n";
    const auto b = s.find_first_not_of(kBlank);
    if (b == std::string_view::npos) return {};
    const auto e = s.find_last_not_of(kBlank);
    return s.substr(b, e - b + 1);
}

}  // namespace

const char* key_setting_name(KeyName name) {
    const auto i = static_cast<std::size_t>(name);
    return i < kKeyCount ? kKeys[i].setting : "";
}

KeySet default_keys() {
    KeySet set;
    for (std::size_t i = 0; i < kKeyCount; ++i) set.values[i] = kKeys[i].default_value;
    return set;
}

KeySet load_keys_from(const std::filesystem::path& path) {
    KeySet set = default_keys();
    std::ifstream in(path);
    std::string line;
    while (in && std::getline(in, line)) {
        const std::string_view text = trim(line);
        if (text.empty() || text.front() == '#') continue;
        const auto eq = text.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string_view name = trim(text.substr(0, eq));
        const std::string_view value = trim(text.substr(eq + 1));
        for (std::size_t i = 0; i < kKeyCount; ++i)
            if (name == kKeys[i].setting) set.values[i] = std::string(value);
    }
    return set;
}

std::filesystem::path keys_file_path() {
    const char* env = std::getenv("ZORVIK_KEYS");
    if (env && *env) return env;
    return "/etc/zorvik/keys.conf";
}

const std::string& key(KeyName name) {
    static const KeySet keys = load_keys_from(keys_file_path());
    return keys[name];
}

}  // namespace zv
