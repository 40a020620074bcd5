#include "control/ufunc.h"

#include "common/keys.h"

namespace zv {

using platform::Hive;

namespace {

std::int32_t read_int(const platform::Registry& reg, Hive hive, const char* key, const char* name,
                      std::int32_t fallback) {
    const auto v = reg.read_dword(hive, key, name);
    return v ? static_cast<std::int32_t>(*v) : fallback;
}

bool write_int(const platform::Registry& reg, Hive hive, const char* key, const char* name,
               std::int32_t value) {
    return reg.write_dword(hive, key, name, static_cast<std::uint32_t>(value)).has_value();
}

}  // namespace

std::int32_t TrayIconMode(const platform::Registry& reg) {
    return read_int(reg, Hive::LocalMachine, kSettingsKey, "zvtray", 0);
}

bool SetTrayIconMode(const platform::Registry& reg, std::int32_t mode) {
    return write_int(reg, Hive::LocalMachine, kSettingsKey, "zvtray", mode);
}

std::int32_t ShutdownChoice(const platform::Registry& reg) {
    return read_int(reg, Hive::LocalMachine, kSettingsKey, "shutdown", kNoShutdownChoice);
}

bool SetShutdownChoice(const platform::Registry& reg, std::int32_t choice) {
    return write_int(reg, Hive::LocalMachine, kSettingsKey, "shutdown", choice);
}

std::int32_t ShutdownSettingFor(std::int32_t choice) {
    switch (choice) {
        case 0:
            return 1;
        case 1:
            return 0;
        case 2:
            return 4;
        default:
            return -1;
    }
}

bool SetShutdownSetting(const platform::Registry& reg, std::int32_t choice) {
    const std::int32_t setting = ShutdownSettingFor(choice);
    if (setting < 0) return false;
    // Windows versions without the value ignore it; creating it there would change nothing
    // but leave a stray value behind.
    if (!reg.read_value(Hive::CurrentUser, kExplorerKey, "Shutdown Setting")) return false;
    return write_int(reg, Hive::CurrentUser, kExplorerKey, "Shutdown Setting", setting);
}

std::string InstallPath(const platform::Registry& reg) {
    return reg.read_string(Hive::LocalMachine, kProductKey, "Path").value_or(std::string());
}

InstallFolder ServiceInstallFolder(const platform::StationPaths& paths,
                                   const platform::Registry& reg) {
    std::string path = InstallPath(reg);
    if (path.empty()) return {DefaultInstallFolder(paths), false};
    return {std::move(path), true};
}

std::filesystem::path DefaultInstallFolder(const platform::StationPaths& paths) {
    return paths.root / "install";
}

std::string InstalledVersion(const platform::Registry& reg) {
    return reg.read_string(Hive::LocalMachine, kProductKey, "Version").value_or(std::string());
}

bool SetUpdateControl(const platform::Registry& reg, bool on) {
    return reg
        .write_value(Hive::LocalMachine, kProductKey, "wuacontrol",
                     platform::RegValue{platform::RegType::Dword,
                                        {static_cast<std::uint8_t>(on ? 1 : 0), 0, 0, 0}},
                     platform::KeyCreation::MustExist)
        .has_value();
}

Md5Digest PasswordDigest(const Password& password) { return md5(password.windows1252()); }

std::string DigestToHex(const Md5Digest& digest) { return md5_hex(digest); }

Password DefaultPassword() { return Password::from_utf8(key(KeyName::DefaultPassword)); }

Md5Digest DefaultPasswordDigest() { return PasswordDigest(DefaultPassword()); }

bool PasswordMatches(ProgramKind kind, const Password& typed, std::string_view stored_hex) {
    if (stored_hex.size() != 32) return false;
    if (stored_hex == kNoPasswordHex)
        return kind == ProgramKind::Service && typed == DefaultPassword();
    return DigestToHex(PasswordDigest(typed)) == stored_hex;
}

}  // namespace zv
