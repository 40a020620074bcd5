#include "policy/credentials.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <string>

#include "testing/files.h"
#include "testing/temp_dir.h"

using namespace zv::platform;

// ---- Credential check through the machine's own PAM configuration --------------------------
// No account or PAM file is made: only answers that must be "not valid" are asked for.

TEST(CredentialCheck, WrongPasswordsUnknownUsersAndUnknownServicesAreNotValid) {
    const char* const kMadeUpUser = "zvnosuchuser";
    ASSERT_EQ(::getpwnam(kMadeUpUser), nullptr);
    const struct {
        const char* what;
        const char* user;
        const char* password;
        const char* service;
    } cases[] = {
        {"root, wrong password", "root", "zv-not-the-password", "login"},
        {"root, empty password", "root", "", "login"},
        {"no such user", kMadeUpUser, "zv-not-the-password", "login"},
        {"no such PAM service", "root", "zv-not-the-password", "zvnosuchservice"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto r = check_credentials(c.user, "", c.password, c.service);
        ASSERT_FALSE(r.has_value());
        EXPECT_FALSE(r.error().empty());
        EXPECT_EQ(r.error().find("zv-not-the-password"), std::string::npos);
    }
}

TEST(CredentialCheck, RefusedBeforePamIsAsked) {
    char host[256] = {};
    ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
    // None of these reach PAM, so none waits out its failure delay.
    const struct {
        const char* what;
        std::string user, domain, password, service;
    } cases[] = {
        {"another domain", "root", "ZVNOSUCHDOMAIN", "x", "login"},
        {"a name with a slash", "../root", "", "x", "login"},
        {"an empty name", "", "", "x", "login"},
        {"a NUL in the password", "root", "", std::string("x\0y", 3), "login"},
        {"a path for a service", "root", "", "x", "../../tmp/zv"},
        {"no service", "root", "", "x", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(check_credentials(c.user, c.domain, c.password, c.service).has_value());
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    }
}

TEST(CredentialCheck, ThisPcCountsAsTheDomainInAnySpelling) {
    char host[256] = {};
    ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
    std::string upper(host);
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    zv::test::TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    // A PAM configuration of the test's own that lets everyone in: the domain rule alone
    // decides, and the machine's configuration is not touched.
    ASSERT_TRUE(zv::test::write_text(
        dir.path() / "zvpermit", "auth required pam_permit.so\naccount required pam_permit.so\n"));
    CredentialSettings permit;
    permit.service = "zvpermit";
    permit.confdir = dir.path();
    for (const std::string& domain : {std::string(), std::string("."), std::string(host), upper}) {
        SCOPED_TRACE(domain);
        EXPECT_TRUE(check_credentials("root", domain, "anything", permit).has_value());
    }
    EXPECT_FALSE(
        check_credentials("root", std::string(host) + "x", "anything", permit).has_value());
    // The checker callers get answers as the function does.
    EXPECT_TRUE(pam_credential_checker(permit)("root", "", "anything").has_value());
    EXPECT_FALSE(pam_credential_checker(permit)("root", "ZVNOSUCHDOMAIN", "anything").has_value());
}

TEST(CredentialSettingsFile, ServiceAndConfigurationFolder) {
    zv::test::TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    StationPaths paths;
    paths.root = dir.path();
    EXPECT_EQ(CredentialSettings::load(paths).service, "login");
    EXPECT_TRUE(CredentialSettings::load(paths).confdir.empty());
    ASSERT_TRUE(
        zv::test::write_text(dir.path() / "accounts.conf",
                             "# job accounts\npam_service = zvjobs\npam_confdir = /etc/zvpam\n"));
    const auto s = CredentialSettings::load(paths);
    EXPECT_EQ(s.service, "zvjobs");
    EXPECT_EQ(s.confdir, "/etc/zvpam");
}
