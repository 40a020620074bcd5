#pragma once
// The credential check of a job's or a console's account: whether a user with a password may
// log on here, answered by PAM.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/paths.h"

namespace zv::platform {

// Which PAM configuration answers the check. ROOT/accounts.conf: "pam_service = NAME"
// (default "login"), "pam_confdir = DIR" (default: the system's /etc/pam.d). Only whoever
// may write the station's root sets them.
struct CredentialSettings {
    std::string service = "login";
    std::filesystem::path confdir;

    static CredentialSettings load(const StationPaths& paths);
};

// Whether `user` with `password` may log on here: a full PAM authentication plus the
// account check, in this process, no session opened, nothing kept. The domain must name
// this PC: empty, "." or the host name (any case); any other domain is not ours to check
// and is refused. The error says why in words fit for a log, never with the password.
Result<void, std::string> check_credentials(std::string_view user, std::string_view domain,
                                            std::string_view password,
                                            const CredentialSettings& settings = {});
Result<void, std::string> check_credentials(std::string_view user, std::string_view domain,
                                            std::string_view password, std::string_view service);

// The check as its callers take it, so tests put a fake in its place.
using CredentialChecker = std::function<Result<void, std::string>(
    const std::string& user, const std::string& domain, const std::string& password)>;
// The real check with `settings`.
CredentialChecker pam_credential_checker(CredentialSettings settings);

}  // namespace zv::platform
