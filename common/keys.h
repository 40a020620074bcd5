#pragma once
// The built-in keys and passwords, as settings with their historical values as defaults.
// Every use in the code goes through key(); nothing else spells them out.
//
// Overrides are read once from the file named by ZORVIK_KEYS (default
// /etc/zorvik/keys.conf): lines "name=value", '#' starts a comment. A missing file or
// name keeps the default.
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
const std::string& key(KeyName name);

}  // namespace zv
