// The credential check behind "Anmeldedaten prüfen" against a real PAM stack: a throw-away
// configuration and user database written by the test into its own folder (the test module
// pam_matrix checks "user:password:service" lines). No account of this machine is asked and
// no file outside the folder changes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>

#include <filesystem>
#include <string>
#include <vector>

#include "policy/credentials.h"
#include "testing/files.h"
#include "testing/process.h"
#include "testing/temp_dir.h"

namespace zv::manager {
namespace {

namespace fs = std::filesystem;

const fs::path kMatrix = "/usr/lib/x86_64-linux-gnu/pam_wrapper/pam_matrix.so";
const fs::path kWrapper = "/usr/lib/x86_64-linux-gnu/libpam_wrapper.so";

std::string host_name() {
    char buf[256] = {};
    ::gethostname(buf, sizeof buf - 1);
    return buf;
}

struct Case {
    const char* what;
    std::string user, domain, password;
    bool valid;
};

std::vector<Case> cases() {
    return {
        {"right password", "zvlehrer", "", "Richtig-1", true},
        {"right password, this PC as domain", "zvlehrer", host_name(), "Richtig-1", true},
        {"wrong password", "zvlehrer", "", "richtig-1", false},
        {"empty password", "zvlehrer", "", "", false},
        {"unknown user", "zvniemand", "", "Richtig-1", false},
        {"user of another service", "zvgast", "", "Gast-2", false},
        {"another domain", "zvlehrer", "ANDERSWO", "Richtig-1", false},
    };
}

class PamCredentials : public ::testing::Test {
  protected:
    test::TempDir dir;
    fs::path services() const { return dir.path() / "pam.d"; }

    void SetUp() override {
        if (!fs::exists(kMatrix)) GTEST_SKIP() << "no pam_matrix module";
        const fs::path passdb = dir.path() / "passdb";
        ASSERT_TRUE(test::write_text(passdb, "zvlehrer:Richtig-1:login\nzvgast:Gast-2:sshd\n"));
        const std::string module = kMatrix.string() + " passdb=" + passdb.string();
        ASSERT_TRUE(
            test::write_text(services() / "login",
                             "auth required " + module + "\naccount required " + module + "\n"));
    }
};

// In this process, with the configuration folder as a setting.
TEST_F(PamCredentials, InProcessWithOwnConfigurationFolder) {
    platform::CredentialSettings settings;
    settings.confdir = services();
    const auto check = platform::pam_credential_checker(settings);
    for (const auto& c : cases())
        EXPECT_EQ(check(c.user, c.domain, c.password).has_value(), c.valid) << c.what;
}

// The default settings (service "login", the system's folder) with the PAM wrapper showing
// the test's folder in place of the system's; it must be preloaded, so a helper runs each check.
TEST_F(PamCredentials, DefaultSettingsUnderThePamWrapper) {
    if (!fs::exists(kWrapper)) GTEST_SKIP() << "no PAM wrapper";
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::vector<std::string> env = {
        "LD_PRELOAD=" + kWrapper.string(), "PAM_WRAPPER=1",
        "PAM_WRAPPER_SERVICE_DIR=" + services().string(),
        // Sanitized builds: the wrapper comes first and loads PAM without RTLD_DEEPBIND (this
        // wrapper version reads the second name).
        "PAM_WRAPPER_DISABLE_DEEPBIND=1", "UID_WRAPPER_DISABLE_DEEPBIND=1",
        "ASAN_OPTIONS=" + std::string(asan ? asan : "") + (asan ? ":" : "") +
            "verify_asan_link_order=0"};
    for (const auto& c : cases()) {
        std::string out;
        const int rc = test::run({ZV_PAM_HELPER, c.user, c.domain, c.password}, &out,
                                 std::chrono::seconds(30), true, env);
        EXPECT_EQ(rc, c.valid ? 0 : 1) << c.what << ": " << out;
    }
}

}  // namespace
}  // namespace zv::manager
