#pragma once
// "unattended.ini": one protection setup carried from the install manager to the deploy
// tool. Sections, keys and defaults:
//   [zv]       Version  (0)       [Status] Active (0)
//   [Drives]   Count    (0), HD0 .. HD<Count-1> ("C:"), each "Laufwerk " + drive name
//   [Password] Crypt    (0), Encoded (0, only with Crypt=1), Pass, Pass1 (empty)
//   [USB]      Level    (0, read only when Version > 1)
//   [Misc]     Reboot   (0), Summary (0)
//   [Secure]   SiteKey  (none; optional) the site's public key in its text form
//              ("zvsite1:..."), which the station then trusts without asking
// Passwords are ANSI byte strings. With Crypt=1 they are padded and enciphered under
// key(Unattended); with Encoded=1 the enciphered bytes are written as Base64, with
// Encoded=0 as the bytes themselves.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "common/ini_file.h"
#include "common/password.h"

namespace zv {

inline constexpr std::string_view kUnattendedFileName = "unattended.ini";
inline constexpr std::string_view kDriveEntryPrefix = "Laufwerk ";

struct UnattendedConfig {
    std::int32_t version = 0;
    bool active = false;
    // The "HD" values as they stand, e.g. "Laufwerk C:".
    std::vector<std::string> drive_entries;
    bool crypt = false;
    // Windows-1252 bytes, as the file holds them.
    std::string password;          // "Pass": the new access password
    std::string current_password;  // "Pass1": the PC's password now
    std::int32_t usb_level = 0;
    bool reboot = false;
    bool summary = false;
    // As the file holds it; checked where it is used. Empty: the file carries none.
    std::string site_key;

    // The passwords as the driver's digest takes them.
    Password new_access_password() const { return Password::from_windows1252(password); }
    Password pc_password() const { return Password::from_windows1252(current_password); }

    // The drive names: each entry without its first 9 characters ("Laufwerk "); an entry
    // shorter than 10 characters gives an empty name.
    std::vector<std::string> drive_names() const;

    bool operator==(const UnattendedConfig&) const = default;
};

// Reads the keys by name; missing or non-numeric values give the defaults. "Encoded" is
// honoured only together with "Crypt" = 1, where a writer puts it.
UnattendedConfig read_unattended(const IniFile& ini);

enum class UnattendedWriteError {
    // With Crypt = 0 a password that a line cannot hold unchanged (line break, zero byte,
    // leading or trailing blank, enclosing quotes): the file would carry another password.
    PlainPasswordNotStorable,
    // A drive entry that a line cannot hold unchanged.
    DriveEntryNotStorable,
    // A site key that a line cannot hold unchanged.
    SiteKeyNotStorable,
};

// Writes the keys in their order into `ini`, replacing them and keeping every other line.
// "Encoded" is 1 for versions 3 and 4 and 0 for 1 and 2; with Crypt = 0 the key is removed,
// so none left by an earlier save can make a reader decode a plain password. Should an
// enciphered value of a version 1 or 2 setup hold bytes a line cannot carry, the file
// gets "Encoded" = 1 instead, which every reader decodes. "SiteKey" is written only when
// there is one and removed otherwise. On an error `ini` is unchanged.
Result<void, UnattendedWriteError> write_unattended(IniFile& ini, const UnattendedConfig& config);

// The password forms, for the value of "Pass"/"Pass1".
std::string encode_unattended_password(std::string_view password, bool crypt, bool encoded);
std::string decode_unattended_password(std::string_view value, bool crypt, bool encoded);

}  // namespace zv
