#include "console/core/known_passwords.h"

#include "common/md5.h"
#include "common/password.h"

namespace zv::console {

std::string password_digest(const std::string& password_utf8) {
    return md5_hex(Password::from_utf8(password_utf8).windows1252());
}

bool KnownPasswords::digest_known(const std::string& digest) const {
    std::lock_guard g(state_.lock);
    return known_locked(digest);
}

}  // namespace zv::console
