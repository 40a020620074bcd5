// The automatic logon's values: the auto-logon panel's settings, a job's logon and the
// list's auto-logon record, each with the display manager's automatic logon.
#include "control/autologon.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "control/tools.h"
#include "testing/files.h"
#include "testing/temp_dir.h"

namespace zv {
namespace {

using platform::Hive;

class LogonValues : public ::testing::Test {
  protected:
    test::TempDir dir;
    platform::Registry reg{dir.path() / "registry.db"};
    platform::AutologonSettings dm = [this] {
        platform::AutologonSettings s;
        s.manager = platform::DisplayManager::LightDm;
        s.system_root = dir.path() / "sys";
        return s;
    }();

    std::string text(const char* name, Hive hive = Hive::LocalMachine,
                     const char* key = kWinlogonKey) const {
        return text_of(reg, name, hive, key);
    }
    static std::string text_of(const platform::Registry& r, const char* name,
                               Hive hive = Hive::LocalMachine, const char* key = kWinlogonKey) {
        return r.read_string(hive, key, name).value_or("<none>");
    }
    std::optional<std::uint32_t> dword(const char* key, const char* name) const {
        return dword_of(reg, key, name);
    }
    static std::optional<std::uint32_t> dword_of(const platform::Registry& r, const char* key,
                                                 const char* name) {
        auto v = r.read_dword(Hive::LocalMachine, key, name);
        return v ? std::optional<std::uint32_t>(*v) : std::nullopt;
    }
    std::string display_user() const {
        if (!std::filesystem::exists(dm.lightdm_drop_in())) return "<none>";
        const std::string conf = test::read_text(dm.lightdm_drop_in());
        const auto at = conf.find("autologin-user=");
        return at == std::string::npos ? "<none>"
                                       : conf.substr(at + 15, conf.find('\n', at) - at - 15);
    }
};

TEST_F(LogonValues, PanelSettingsFollowTheOptionBits) {
    struct Case {
        const char* what;
        std::uint8_t bits;
        std::string auto_admin, user, alt_user;
        std::uint32_t show_options, disable_cad, dont_display_last;
        std::string screen_saver;
    };
    const Case cases[] = {
        {"on", kAlogonOn, "1", "kiosk", "<none>", 1, 0, 0, "1"},
        {"on hides options, no CAD", kAlogonOn | kAlogonHideOptions | kAlogonNoCad, "1", "kiosk",
         "<none>", 0, 1, 0, "1"},
        {"on wins over hiding the last user", kAlogonOn | kAlogonHideLastUser, "1", "kiosk",
         "<none>", 1, 0, 0, "1"},
        {"off hides the last user", kAlogonHideLastUser, "<none>", "<none>", "<none>", 1, 0, 1,
         "1"},
        {"off shows a user, no screen saver", kAlogonShowUser | kAlogonNoScreenSaver, "<none>",
         "gast", "gast", 1, 0, 0, "0"},
        {"on with a shown user keeps the account", kAlogonOn | kAlogonShowUser, "1", "kiosk",
         "<none>", 1, 0, 0, "1"},
    };
    for (const auto& c : cases) {
        test::TempDir fresh;
        const platform::Registry own{fresh.path() / "registry.db"};
        AutologonForm a;
        a.enabled = c.bits & kAlogonOn;
        a.hide_options = c.bits & kAlogonHideOptions;
        a.no_cad = c.bits & kAlogonNoCad;
        a.no_screen_saver = c.bits & kAlogonNoScreenSaver;
        a.hide_last_user = c.bits & kAlogonHideLastUser;
        a.show_user = c.bits & kAlogonShowUser;
        a.shown_user = "gast";
        a.user = "kiosk";
        a.password = "Geheim";
        a.domain = "pc01";
        ASSERT_TRUE(write_logon_settings(own, a)) << c.what;
        SCOPED_TRACE(c.what);
        EXPECT_EQ(text_of(own, "AutoAdminLogon"), c.auto_admin);
        EXPECT_EQ(text_of(own, "DefaultUserName"), c.user);
        EXPECT_EQ(text_of(own, "AltDefaultUserName"), c.alt_user);
        EXPECT_EQ(text_of(own, "DefaultPassword"), "");  // never the password itself
        EXPECT_EQ(dword_of(own, kWinlogonKey, "ShowLogonOptions"), c.show_options);
        EXPECT_EQ(dword_of(own, kWinlogonKey, "DisableCAD"), c.disable_cad);
        EXPECT_EQ(dword_of(own, kPoliciesSystemKey, "DontDisplayLastUserName"),
                  c.dont_display_last);
        EXPECT_EQ(text_of(own, "ScreenSaveActive", Hive::Users, kDesktopKey), c.screen_saver);
    }
}

TEST_F(LogonValues, JobLogonWritesTheAccountAndTheDisplayManager) {
    const LogonWrite w = write_job_logon(reg, dm, "RAUM1\\lehrer");
    EXPECT_TRUE(w.ok());
    EXPECT_EQ(text("AutoAdminLogon"), "1");
    EXPECT_EQ(text("DefaultDomainName"), "RAUM1");
    EXPECT_EQ(text("DefaultUserName"), "lehrer");
    EXPECT_EQ(text("DefaultPassword"), "");
    EXPECT_EQ(dword(kWinlogonKey, "AutoLogonCount"), 99u);
    EXPECT_EQ(display_user(), "lehrer");

    const LogonWrite refused = write_job_logon(reg, dm, "bad user;rm");
    EXPECT_TRUE(refused.values_written);
    EXPECT_TRUE(refused.display_error.has_value());
    EXPECT_FALSE(refused.ok());
}

TEST_F(LogonValues, RecordSwitchesTheLogonOnOrOff) {
    TSched r;
    r.name = std::string(kAutologinJobName);
    r.usrname = "schueler";
    r.runparas = "RAUM1";
    r.passwd = "pw";
    r.rundays = kAlogonOn;
    ASSERT_TRUE(apply_logon_record(reg, dm, Tda({r})).ok());
    EXPECT_EQ(text("AutoAdminLogon"), "1");
    EXPECT_EQ(text("ForceAutoLogon"), "1");
    EXPECT_EQ(text("DefaultUsername"), "schueler");
    EXPECT_EQ(text("DefaultPassword"), "");
    EXPECT_EQ(text("DefaultDomainName"), "RAUM1");
    EXPECT_EQ(text("nlt"), "YesLogin");
    EXPECT_EQ(dword(kPoliciesSystemKey, "DontDisplayLastUserName"), 0u);
    EXPECT_EQ(display_user(), "schueler");

    ASSERT_TRUE(write_job_logon(reg, dm, "lehrer").ok());
    r.rundays = kAlogonHideOptions;  // the logon bit clear: off, whatever else is set
    ASSERT_TRUE(apply_logon_record(reg, dm, Tda({r})).ok());
    EXPECT_EQ(text("AutoAdminLogon"), "<none>");
    EXPECT_FALSE(dword(kWinlogonKey, "AutoLogonCount"));
    EXPECT_EQ(text("nlt"), "NoLogin");
    EXPECT_EQ(display_user(), "<none>");
    ASSERT_TRUE(apply_logon_record(reg, dm, Tda()).ok());  // no record: off as well
    EXPECT_EQ(text("nlt"), "NoLogin");
}

TEST(LogonAccount, SplitAtTheFirstBackslash) {
    struct Case {
        const char* text;
        const char* domain;
        const char* user;
    };
    const Case cases[] = {
        {"PC01\\bob", "PC01", "bob"}, {"bob", "", "bob"}, {"a\\b\\c", "a", "b\\c"}, {"", "", ""}};
    for (const auto& c : cases) {
        const Account a = split_account(c.text);
        EXPECT_EQ(a.domain, c.domain) << c.text;
        EXPECT_EQ(a.user, c.user) << c.text;
    }
}

}  // namespace
}  // namespace zv
