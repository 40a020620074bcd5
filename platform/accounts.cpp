#include "platform/accounts.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace zv::platform {

namespace {

std::optional<std::string> user_name(uid_t uid) {
    std::vector<char> buf(16 * 1024);
    passwd pw{};
    passwd* found = nullptr;
    if (::getpwuid_r(uid, &pw, buf.data(), buf.size(), &found) != 0 || !found) return std::nullopt;
    return std::string(found->pw_name);
}

// What groupadd accepts, and never anything it could read as an option.
bool is_group_name(std::string_view s) {
    if (s.empty() || s.size() > 32) return false;
    auto lower = [](char c) { return (c >= 'a' && c <= 'z') || c == '_'; };
    if (!lower(s[0])) return false;
    return std::all_of(s.begin() + 1, s.end(),
                       [&](char c) { return lower(c) || (c >= '0' && c <= '9') || c == '-'; });
}

}  // namespace

std::optional<gid_t> group_id(std::string_view name) {
    std::vector<char> buf(16 * 1024);
    group g{};
    group* found = nullptr;
    if (::getgrnam_r(std::string(name).c_str(), &g, buf.data(), buf.size(), &found) != 0 || !found)
        return std::nullopt;
    return found->gr_gid;
}

bool is_local_admin(uid_t uid, gid_t gid, std::string_view group) {
    if (uid == 0) return true;
    auto admin_gid = group_id(group);
    if (!admin_gid) return false;
    if (gid == *admin_gid) return true;
    auto name = user_name(uid);
    if (!name) return false;
    int count = 64;
    std::vector<gid_t> groups;
    for (int tries = 0; tries < 4; ++tries) {
        groups.resize(static_cast<std::size_t>(count));
        int n = count;
        if (::getgrouplist(name->c_str(), gid, groups.data(), &n) >= 0) {
            groups.resize(static_cast<std::size_t>(n));
            return std::find(groups.begin(), groups.end(), *admin_gid) != groups.end();
        }
        count = std::max(n, count * 2);  // n tells how many there are
    }
    return false;
}

Result<void, AccountError> ensure_group(std::string_view group, const ProgramRunner& run) {
    if (!is_group_name(group)) return Unexpected(AccountError::Failed);
    if (group_id(group)) return {};
    auto rc = run ? run({"groupadd", "--system", std::string(group)}) : std::nullopt;
    // 9: it appeared meanwhile.
    if (rc && (*rc == 0 || *rc == 9)) return {};
    return Unexpected(AccountError::Failed);
}

}  // namespace zv::platform
