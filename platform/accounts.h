#pragma once
// Who counts as a local administrator: uid 0, or a member of the station's admin group
// (default "zorvik", the group that owns the queue and control sockets).
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

#include "base/result.h"
#include "platform/paths.h"
#include "platform/process.h"

namespace zv::platform {

inline constexpr const char* kAdminGroup = "zorvik";

// The id of a group by name; nullopt when there is no such group.
std::optional<gid_t> group_id(std::string_view name);

// True for uid 0, or when the user `uid` (primary group `gid`) belongs to `group`.
bool is_local_admin(uid_t uid, gid_t gid, std::string_view group = kAdminGroup);

enum class AccountError { Failed };
// Creates the system group when it is missing ("groupadd --system NAME" through `run`);
// success when it exists. Names groupadd would not take are refused unrun.
Result<void, AccountError> ensure_group(std::string_view group = kAdminGroup,
                                        const ProgramRunner& run = run_program);

// ---- Credential check ------------------------------------------------------------------------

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
