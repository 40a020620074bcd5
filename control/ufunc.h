#pragma once
// ufunc: the registry values the programs share and the administrator password digest.
// Every helper reads or writes the store afresh; a missing value gives its default and a
// key that cannot be opened the same default or an empty text.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/md5.h"
#include "common/password.h"
#include "control/program_kind.h"
#include "platform/paths.h"
#include "stores/registry.h"

namespace zv {

inline constexpr const char* kSettingsKey = "\\Software\\nv";
// The job list under kSettingsKey, in its stored form (the service loads it, the Manager edits it).
inline constexpr const char* kJobsValue = "Jobs";
inline constexpr const char* kProductKey = "\\Software\\nlt-systems\\zorvik";
inline constexpr const char* kExplorerKey =
    "\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer";

// "zvtray": 0 icon always shown, 1 never, 2 only while protection is off. Missing: 0.
std::int32_t TrayIconMode(const platform::Registry& reg);
bool SetTrayIconMode(const platform::Registry& reg, std::int32_t mode);

// "shutdown": 0 log off, 1 shut down, 2 restart. Missing: -1 (nothing chosen).
inline constexpr std::int32_t kNoShutdownChoice = -1;
std::int32_t ShutdownChoice(const platform::Registry& reg);
bool SetShutdownChoice(const platform::Registry& reg, std::int32_t choice);

// Windows' own "Shutdown Setting" for a choice: 0 -> 1, 1 -> 0, 2 -> 4; -1 for others.
std::int32_t ShutdownSettingFor(std::int32_t choice);
// Writes "Shutdown Setting" of the current user only where the value already exists.
// True when it was written.
bool SetShutdownSetting(const platform::Registry& reg, std::int32_t choice);

// "Path" and "Version" of the product key; empty when missing.
std::string InstallPath(const platform::Registry& reg);
std::string InstalledVersion(const platform::Registry& reg);

// The folder the service works in: "Path" when it is set, else ROOT/install, so that a
// service started by hand, before any installation wrote "Path", still has its log, files
// and job list.
struct InstallFolder {
    std::filesystem::path path;
    bool from_path_value = false;  // false: the default
};
InstallFolder ServiceInstallFolder(const platform::StationPaths& paths,
                                   const platform::Registry& reg);
// ROOT/install: the install folder while "Path" is not set.
std::filesystem::path DefaultInstallFolder(const platform::StationPaths& paths);

// "wuacontrol" 1 or 0, only when the product key exists. True when it was written.
bool SetUpdateControl(const platform::Registry& reg, bool on);

// ---- Password digest ----------------------------------------------------------------------

inline constexpr const char* kNoPasswordHex = "00000000000000000000000000000000";

// MD5 over the password's Windows-1252 bytes.
Md5Digest PasswordDigest(const Password& password);
// 32 upper-case hexadecimal digits, two per byte in byte order.
std::string DigestToHex(const Md5Digest& digest);
// The password that applies while none is set.
Password DefaultPassword();
Md5Digest DefaultPasswordDigest();
// The typed password matches a stored digest text. "Fehler" or any other text that is no
// digest never matches. An all-zero digest (none set) stands for the default password for
// the service only; the other programs match nothing against it, as no password has it.
bool PasswordMatches(ProgramKind kind, const Password& typed, std::string_view stored_hex);

}  // namespace zv
