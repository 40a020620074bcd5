#include "common/unattended.h"

#include <algorithm>

#include "common/base64.h"
#include "common/keys.h"
#include "common/text_cipher.h"

namespace zv {

namespace {

constexpr std::string_view kSecZv = "zv";
constexpr std::string_view kSecStatus = "Status";
constexpr std::string_view kSecDrives = "Drives";
constexpr std::string_view kSecPassword = "Password";
constexpr std::string_view kSecUsb = "USB";
constexpr std::string_view kSecMisc = "Misc";
constexpr std::string_view kSecSecure = "Secure";
constexpr std::string_view kDriveDefault = "C:";
constexpr std::int32_t kMaxDriveEntries = 1024;

std::string drive_key(std::size_t i) { return "HD" + std::to_string(i); }

bool encoded_for_version(std::int32_t version) { return version != 1 && version != 2; }

}  // namespace

std::vector<std::string> UnattendedConfig::drive_names() const {
    std::vector<std::string> names;
    names.reserve(drive_entries.size());
    for (const std::string& e : drive_entries) {
        names.push_back(e.size() > kDriveEntryPrefix.size() ? e.substr(kDriveEntryPrefix.size())
                                                            : std::string());
    }
    return names;
}

std::string encode_unattended_password(std::string_view password, bool crypt, bool encoded) {
    if (!crypt) return std::string(password);
    const std::string text = encipher_text(password, key(KeyName::Unattended));
    if (encoded) return text;
    const std::vector<std::uint8_t> raw = base64_decode(text);
    return std::string(raw.begin(), raw.end());
}

std::string decode_unattended_password(std::string_view value, bool crypt, bool encoded) {
    if (!crypt) return std::string(value);
    if (encoded) return decipher_text(value, key(KeyName::Unattended));
    // Raw bytes take the same steps once written as Base64.
    return decipher_text(base64_encode(value), key(KeyName::Unattended));
}

UnattendedConfig read_unattended(const IniFile& ini) {
    UnattendedConfig c;
    c.version = ini.get_int(kSecZv, "Version", 0);
    c.active = ini.get_bool(kSecStatus, "Active", false);
    const std::int32_t count = ini.get_int(kSecDrives, "Count", 0);
    // A damaged Count must not make the reader build a huge list of defaults; no real
    // setup lists more drives than there are letters.
    const std::int32_t listed = std::min(count, kMaxDriveEntries);
    for (std::int32_t i = 0; i < listed; ++i) {
        c.drive_entries.push_back(
            ini.get_string(kSecDrives, drive_key(static_cast<std::size_t>(i)), kDriveDefault));
    }
    c.crypt = ini.get_bool(kSecPassword, "Crypt", false);
    // "Encoded" without "Crypt" can only be left over from an earlier save.
    const bool encoded = c.crypt && ini.get_bool(kSecPassword, "Encoded", false);
    c.password = decode_unattended_password(ini.get_string(kSecPassword, "Pass"), c.crypt, encoded);
    c.current_password =
        decode_unattended_password(ini.get_string(kSecPassword, "Pass1"), c.crypt, encoded);
    c.usb_level = c.version > 1 ? ini.get_int(kSecUsb, "Level", 0) : 0;
    c.reboot = ini.get_bool(kSecMisc, "Reboot", false);
    c.summary = ini.get_bool(kSecMisc, "Summary", false);
    c.site_key = ini.get_string(kSecSecure, "SiteKey");
    return c;
}

Result<void, UnattendedWriteError> write_unattended(IniFile& ini, const UnattendedConfig& config) {
    bool encoded = config.crypt && encoded_for_version(config.version);
    std::string pass = encode_unattended_password(config.password, config.crypt, encoded);
    std::string pass1 = encode_unattended_password(config.current_password, config.crypt, encoded);
    if (config.crypt && !encoded && !(IniFile::value_fits(pass) && IniFile::value_fits(pass1))) {
        encoded = true;
        pass = encode_unattended_password(config.password, true, true);
        pass1 = encode_unattended_password(config.current_password, true, true);
    }
    if (!config.crypt &&
        !(IniFile::value_fits(config.password) && IniFile::value_fits(config.current_password))) {
        return Unexpected(UnattendedWriteError::PlainPasswordNotStorable);
    }
    for (const std::string& e : config.drive_entries) {
        if (!IniFile::value_fits(e)) return Unexpected(UnattendedWriteError::DriveEntryNotStorable);
    }

    if (!IniFile::value_fits(config.site_key))
        return Unexpected(UnattendedWriteError::SiteKeyNotStorable);

    // Every value is known to fit now, so the writes below cannot fail half-way.
    IniFile out = ini;
    out.set_int(kSecZv, "Version", config.version);
    out.set_bool(kSecStatus, "Active", config.active);
    out.set_int(kSecDrives, "Count", static_cast<std::int32_t>(config.drive_entries.size()));
    for (std::size_t i = 0; i < config.drive_entries.size(); ++i) {
        out.set_string(kSecDrives, drive_key(i), config.drive_entries[i]);
    }
    out.set_bool(kSecPassword, "Crypt", config.crypt);
    if (config.crypt) {
        out.set_bool(kSecPassword, "Encoded", encoded);
    } else {
        out.erase(kSecPassword, "Encoded");
    }
    out.set_string(kSecPassword, "Pass", pass);
    out.set_string(kSecPassword, "Pass1", pass1);
    out.set_int(kSecUsb, "Level", config.usb_level);
    out.set_bool(kSecMisc, "Reboot", config.reboot);
    out.set_bool(kSecMisc, "Summary", config.summary);
    if (config.site_key.empty()) {
        out.erase(kSecSecure, "SiteKey");
    } else {
        out.set_string(kSecSecure, "SiteKey", config.site_key);
    }
    ini = std::move(out);
    return {};
}

}  // namespace zv
