// The auto-logon panel, the logon values it writes, and the two credential buttons.
#include <gtest/gtest.h>

#include "testing/files.h"
#include "tests/manager/job_fixture.h"

namespace zv::manager {
namespace {

using platform::Hive;

class JobLogon : public ::testing::Test {
  protected:
    JobPc pc;
    JobEditorPresenter ed{pc.deps()};
    void SetUp() override { ed.open(); }
    std::optional<std::string> winlogon(const char* name) const {
        auto v = pc.registry.read_string(Hive::LocalMachine, kWinlogonKey, name);
        return v ? std::optional<std::string>(*v) : std::nullopt;
    }
    std::optional<std::uint32_t> dword(const char* key, const char* name) const {
        auto v = pc.registry.read_dword(Hive::LocalMachine, key, name);
        return v ? std::optional<std::uint32_t>(*v) : std::nullopt;
    }
    std::filesystem::path lightdm() { return pc.deps().autologon.lightdm_drop_in(); }
};

TEST_F(JobLogon, PanelShowsTheRecordOrNothing) {
    ed.show_alogon();
    EXPECT_EQ(ed.state().front, Front::alogon);
    EXPECT_FALSE(ed.state().alogon.enabled);
    EXPECT_TRUE(ed.state().alogon.user.empty());
    ed.cancel_alogon();
    EXPECT_EQ(ed.state().front, Front::jobs);

    TSched r = JobPc::alogon("kiosk");
    r.rundays = kAlogonOn | kAlogonNoCad | kAlogonShowUser;
    r.timetxt = "gast";
    pc.store(Tda({JobPc::job("Eins"), r}));
    ed.open();
    ed.show_alogon();
    const AlogonFields& a = ed.state().alogon;
    EXPECT_TRUE(a.enabled);
    EXPECT_TRUE(a.no_cad);
    EXPECT_TRUE(a.show_user);
    EXPECT_FALSE(a.hide_options || a.no_screen_saver || a.hide_last_user);
    EXPECT_EQ(a.shown_user, "gast");
    EXPECT_EQ(a.user, "kiosk");
    EXPECT_EQ(a.password, "pw");
    EXPECT_EQ(a.domain, "pc01");
}

TEST_F(JobLogon, SaveStoresTheRecordAndTheLogonValues) {
    pc.store(Tda({JobPc::job("Eins")}));
    ed.open();
    ed.show_alogon();
    AlogonFields& a = ed.alogon_fields();
    a.enabled = true;
    a.hide_options = true;
    a.hide_last_user = true;
    a.user = "kiosk";
    a.password = "Geheim";
    a.domain = "pc01";
    ASSERT_TRUE(ed.save_alogon());
    EXPECT_EQ(ed.state().front, Front::jobs);
    EXPECT_FALSE(ed.reload_pending());

    const Tda list = pc.stored();
    ASSERT_EQ(list.size(), 2u);
    const TSched& r = list[1];
    EXPECT_EQ(r.name, "##Autologin##");
    EXPECT_EQ(r.rundays, kAlogonOn | kAlogonHideOptions | kAlogonHideLastUser);
    EXPECT_FALSE(r.activ);
    EXPECT_EQ(r.lastacdate, 0);
    EXPECT_EQ(r.usrname, "kiosk");
    EXPECT_EQ(r.passwd, "Geheim");
    EXPECT_EQ(r.runparas, "pc01");
    EXPECT_TRUE(ed.state().nodes[1].hidden());

    EXPECT_EQ(winlogon("AutoAdminLogon"), "1");
    EXPECT_EQ(winlogon("DefaultUserName"), "kiosk");
    EXPECT_EQ(winlogon("DefaultDomainName"), "pc01");
    EXPECT_EQ(winlogon("DefaultPassword"), "");  // never the password itself
    EXPECT_EQ(dword(kWinlogonKey, "ShowLogonOptions"), 0u);
    EXPECT_EQ(dword(kWinlogonKey, "DisableCAD"), 0u);
    EXPECT_EQ(dword(kPoliciesSystemKey, "DontDisplayLastUserName"), 0u);  // logon on wins
    EXPECT_EQ(pc.registry.read_string(Hive::Users, kDesktopKey, "ScreenSaveActive").value_or("?"),
              "1");
    const std::string dm = test::read_text(lightdm());
    EXPECT_NE(dm.find("autologin-user=kiosk\n"), std::string::npos);

    // Saved again: changed in place, still one record.
    ed.show_alogon();
    ed.alogon_fields().enabled = false;
    ed.alogon_fields().hide_options = false;
    ed.alogon_fields().show_user = true;
    ed.alogon_fields().no_screen_saver = true;
    ed.alogon_fields().no_cad = true;
    ed.alogon_fields().shown_user = "gast";
    ASSERT_TRUE(ed.save_alogon());
    EXPECT_EQ(pc.stored().size(), 2u);
    EXPECT_EQ(pc.stored()[1].timetxt, "gast");
    EXPECT_FALSE(winlogon("AutoAdminLogon"));
    EXPECT_EQ(winlogon("DefaultUserName"), "gast");
    EXPECT_EQ(winlogon("AltDefaultUserName"), "gast");
    EXPECT_EQ(dword(kWinlogonKey, "ShowLogonOptions"), 1u);
    EXPECT_EQ(dword(kWinlogonKey, "DisableCAD"), 1u);
    EXPECT_EQ(dword(kPoliciesSystemKey, "DontDisplayLastUserName"), 1u);
    EXPECT_EQ(pc.registry.read_string(Hive::Users, kDesktopKey, "ScreenSaveActive").value_or("?"),
              "0");
    EXPECT_FALSE(std::filesystem::exists(lightdm()));  // automatic logon off again
}

TEST_F(JobLogon, NoLoginNameIsRefusedForTheDisplayManager) {
    ed.show_alogon();
    ed.alogon_fields().enabled = true;
    ed.alogon_fields().user = "bad user;rm";
    EXPECT_FALSE(ed.save_alogon());
    ASSERT_EQ(pc.dialogs.shown.size(), 1u);
    EXPECT_EQ(pc.dialogs.shown[0].text.rfind("Error in SaveAloginAsJob: EAutologon - ", 0), 0u);
    EXPECT_FALSE(std::filesystem::exists(lightdm()));
}

TEST_F(JobLogon, CredentialButtons) {
    const std::string incomplete =
        "Anmeldeinformationen sind unvollständig.\nEs konnte keine Prüfung durchgeführt werden!";
    const std::string failed =
        "Benutzerdaten sind fehlerhaft. \nÜberprüfen nocheinmal den Benutzernamen, Kennwort und "
        "die Anmeldedomain!";
    struct Case {
        const char* what;
        bool panel;
        std::string user, password, domain;
        bool accept;
        std::optional<JobPc::Check> asked;
        std::string caption, text;
        gui::Icon icon;
    };
    const Case cases[] = {
        {"run-as with domain", false, "PC01\\bob", "pw", "", true,
         JobPc::Check{"bob", "PC01", "pw"}, "Prüfung erfolgreich", "Benutzerdaten sind korrekt!",
         gui::Icon::information},
        {"run-as without backslash", false, "bob", "pw", "", false, JobPc::Check{"bob", "", "pw"},
         "Prüfung fehlgeschlagen", failed, gui::Icon::error},
        {"run-as split at the first backslash", false, "a\\b\\c", "pw", "", true,
         JobPc::Check{"b\\c", "a", "pw"}, "Prüfung erfolgreich", "Benutzerdaten sind korrekt!",
         gui::Icon::information},
        {"run-as without password", false, "bob", "", "", true, std::nullopt, "Fehler", incomplete,
         gui::Icon::error},
        {"panel", true, "kiosk", "pw", "pc01", true, JobPc::Check{"kiosk", "pc01", "pw"},
         "Prüfung erfolgreich", "Benutzerdaten sind korrekt!", gui::Icon::information},
        {"panel needs the domain", true, "kiosk", "pw", "", true, std::nullopt, "Fehler",
         incomplete, gui::Icon::error},
        {"panel refused", true, "kiosk", "nope", "pc01", false,
         JobPc::Check{"kiosk", "pc01", "nope"}, "Prüfung fehlgeschlagen", failed, gui::Icon::error},
    };
    for (const auto& c : cases) {
        pc.dialogs.shown.clear();
        pc.checks.clear();
        pc.accept_credentials = c.accept;
        if (c.panel) {
            ed.show_alogon();
            ed.alogon_fields().user = c.user;
            ed.alogon_fields().password = c.password;
            ed.alogon_fields().domain = c.domain;
            ed.check_alogon_account();
        } else {
            ed.new_job();
            ed.set_user(c.user);
            ed.set_password(c.password);
            ed.check_job_account();
        }
        if (c.asked) {
            ASSERT_EQ(pc.checks.size(), 1u) << c.what;
            EXPECT_EQ(pc.checks[0], *c.asked) << c.what;
        } else {
            EXPECT_TRUE(pc.checks.empty()) << c.what;
        }
        ASSERT_EQ(pc.dialogs.shown.size(), 1u) << c.what;
        EXPECT_EQ(pc.dialogs.shown[0].caption, c.caption) << c.what;
        EXPECT_EQ(pc.dialogs.shown[0].text, c.text) << c.what;
        EXPECT_EQ(pc.dialogs.shown[0].icon, c.icon) << c.what;
    }
}

}  // namespace
}  // namespace zv::manager
