#pragma once
// Who counts as a local administrator: uid 0, or a member of the station's admin group
// (default "zorvik", the group that owns the queue and control sockets).
#include <sys/types.h>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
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

}  // namespace zv::platform
