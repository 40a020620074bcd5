#pragma once
// The built-in keys and passwords, as settings with their historical values as defaults.
// Every use in the code goes through key(); nothing else spells them out.
//
// Overrides are read once from the file named by ZORVIK_KEYS (default
// /etc/zorvik/keys.conf): lines "name=value" (blanks around name and value are dropped),
// a line whose first non-blank character is '#' is a comment ('#' inside a value is kept,
// since passwords may hold it). A missing file or name keeps the default; unknown names
// and lines without '=' are skipped.
#include <array>
#include <cstddef>
#include <filesystem>
#include <string>

namespace zv {

enum class KeyName {
    Command,           // console records on UDP/TCP 50001 and answers on 50000: "bexom84"
    CommandLine,       // command-line records on UDP 50002: "KRW$63"
    JobList,           // stored form of job lists: "KX73RB4"
    StoredPassword,    // command-line tool's stored passwords: "QZB"
    Unattended,        // passwords in "unattended.ini": "pexor"
    FtpUser,           // file-transfer account: "nlt"
    FtpPassword,       // "vumtal"
    DatabasePassword,  // console database: "glimb"
    DefaultPassword,   // access password when none is set: "kilp"
};

// The setting's file name, e.g. "command" for KeyName::Command.
const char* key_setting_name(KeyName name);
// The process-wide value: the file is read once, on first use, thread-safely.
const std::string& key(KeyName name);

inline constexpr std::size_t kKeyCount = 9;

// One complete set of values, indexable by KeyName.
struct KeySet {
    std::array<std::string, kKeyCount> values;
    const std::string& operator[](KeyName name) const {
        return values[static_cast<std::size_t>(name)];
    }
};

KeySet default_keys();
// Defaults overlaid with the file's settings; a missing or unreadable file gives defaults.
KeySet load_keys_from(const std::filesystem::path& path);
// ZORVIK_KEYS when set and not empty, otherwise /etc/zorvik/keys.conf.
std::filesystem::path keys_file_path();

}  // namespace zv
