#include "platform/accounts.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>

#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstring>
#include <string>

#include "testing/files.h"
#include "testing/temp_dir.h"

using namespace zv::platform;

namespace {

constexpr uid_t kNobody = 65534;
constexpr const char* kMadeUpGroup = "zvnosuchgroup";

}  // namespace

TEST(Accounts, RootIsAdminEvenWithoutTheGroupOthersNeedIt) {
    ASSERT_EQ(::getgrnam(kMadeUpGroup), nullptr);
    EXPECT_TRUE(is_local_admin(0, 0, kMadeUpGroup));
    EXPECT_TRUE(is_local_admin(0, 12345));
    EXPECT_FALSE(is_local_admin(kNobody, kNobody, kMadeUpGroup));
    EXPECT_FALSE(is_local_admin(4242424, 4242424, kMadeUpGroup));  // no such user either
    EXPECT_FALSE(is_local_admin(kNobody, kNobody, "root"));
}

TEST(Accounts, PrimaryAndSupplementaryGroupsCount) {
    // The primary group, as the kernel reports it for the peer.
    const group* g = ::getgrgid(kNobody);
    if (g) {
        EXPECT_TRUE(is_local_admin(kNobody, kNobody, g->gr_name));
    }
    const group* root = ::getgrgid(0);
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE(is_local_admin(kNobody, 0, root->gr_name));

    // A member listed in the group file, whose primary group is another one.
    std::string member, group_name;
    gid_t primary = 0;
    ::setgrent();
    while (const group* e = ::getgrent()) {
        for (char** m = e->gr_mem; m && *m && member.empty(); ++m) {
            const passwd* pw = ::getpwnam(*m);
            if (pw && pw->pw_uid != 0 && pw->pw_gid != e->gr_gid) {
                member = *m;
                group_name = e->gr_name;
                primary = pw->pw_gid;
            }
        }
        if (!member.empty()) break;
    }
    ::endgrent();
    if (member.empty()) GTEST_SKIP() << "no supplementary membership on this machine";
    EXPECT_TRUE(is_local_admin(::getpwnam(member.c_str())->pw_uid, primary, group_name))
        << member << " in " << group_name;
}

TEST(Accounts, EnsureGroupRunsGroupaddOnlyForAMissingWellFormedName) {
    std::vector<std::vector<std::string>> calls;
    std::optional<int> answer = 0;
    auto recorder = [&](const std::vector<std::string>& argv) {
        calls.push_back(argv);
        return answer;
    };
    struct Case {
        const char* name;
        std::optional<int> rc;
        bool ok;
        bool runs;
    } const cases[] = {
        {"root", 0, true, false},                                 // already there
        {"", 0, false, false},          {"-r", 0, false, false},  // would read as an option
        {"a b", 0, false, false},       {"../x", 0, false, false},
        {"Zorvik", 0, false, false},    {kMadeUpGroup, 0, true, true},
        {kMadeUpGroup, 9, true, true},  // made meanwhile by someone else
        {kMadeUpGroup, 1, false, true}, {kMadeUpGroup, std::nullopt, false, true},
    };
    for (const auto& c : cases) {
        calls.clear();
        answer = c.rc;
        auto r = ensure_group(c.name, recorder);
        EXPECT_EQ(r.has_value(), c.ok) << c.name;
        if (c.runs) {
            ASSERT_EQ(calls.size(), 1u) << c.name;
            EXPECT_EQ(calls[0], (std::vector<std::string>{"groupadd", "--system", c.name}));
        } else {
            EXPECT_TRUE(calls.empty()) << c.name;
        }
    }
}
