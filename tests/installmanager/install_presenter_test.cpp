// The install manager's logic: navigation, status, passwords, save, open and import, with
// every message.
#include <gtest/gtest.h>

#include "common/ini_file.h"
#include "install_fixture.h"

namespace zv::installmanager {
namespace {

class InstallTest : public ::testing::Test {
  protected:
    InstallPc pc;
    DriverCalls driver = pc.driver();
    InstallPresenter p{pc.environment(driver)};
    std::filesystem::path own_file() const { return pc.folder() / "unattended.ini"; }
    UnattendedConfig saved(const std::filesystem::path& file) {
        return read_unattended(*IniFile::load(file));
    }
};

TEST(InstallTexts, VersionFromInstalledValue) {
    const std::pair<const char*, int> cases[] = {
        {"zorvik199", 1}, {"zorvik200", 2},  {"zorvik250", 2},  {"zorvik399", 3},
        {"zorvik400", 4}, {"zorvik9999", 4}, {"zorvik-5", 1},   {"zorvik2x0", 4},
        {"zorvik", 4},    {"", 4},           {"zorvik 100", 1}, {"zv 4.0 1x0", 4}};
    for (const auto& [value, version] : cases)
        EXPECT_EQ(version_from_installed(value), version) << value;
}

TEST(InstallTexts, UsbLevelFromFilterText) {
    EXPECT_EQ(usb_level_from_filter("0"), 0);
    EXPECT_EQ(usb_level_from_filter("02"), 1);
    EXPECT_EQ(usb_level_from_filter("200"), 2);
    EXPECT_EQ(usb_level_from_filter("2"), 3);
    EXPECT_EQ(usb_level_from_filter(""), std::nullopt);
    EXPECT_EQ(usb_level_from_filter("20"), std::nullopt);
}

TEST(InstallTexts, DriveItemsCToZ) {
    EXPECT_EQ(drive_item(0), "Laufwerk C:");
    EXPECT_EQ(drive_item(kDriveCount - 1), "Laufwerk Z:");
}

TEST_F(InstallTest, StartsOnTheWelcomePanelWithVersionFourAndStatusUndefined) {
    const InstallState& s = p.state();
    EXPECT_EQ(s.panel, Node::setup);
    EXPECT_EQ(s.version, 4);
    EXPECT_EQ(s.version_button(), 4);
    EXPECT_EQ(s.status_label(), "Schutz nicht definiert.");
    EXPECT_TRUE(s.activate_enabled());
    EXPECT_TRUE(s.deactivate_enabled());
    EXPECT_TRUE(s.crypt);
    EXPECT_EQ(s.usb_level, 0);
    for (bool v : s.visited) EXPECT_FALSE(v);
    // What the window shows is what a save writes.
    ASSERT_TRUE(p.save());
    EXPECT_EQ(saved(own_file()).version, 4);
}

TEST_F(InstallTest, ClickingANodeShowsItsPanelAndMarksItVisited) {
    int changes = 0;
    p.on_change = [&] { ++changes; };
    p.select_node(Node::usb);
    EXPECT_EQ(p.state().panel, Node::usb);
    EXPECT_TRUE(p.state().was_visited(Node::usb));
    EXPECT_FALSE(p.state().was_visited(Node::setup));
    EXPECT_EQ(changes, 1);
}

TEST_F(InstallTest, StatusButtonsToggleEachOtherAndTheLabel) {
    p.activate();
    EXPECT_EQ(p.state().status, 1);
    EXPECT_FALSE(p.state().activate_enabled());
    EXPECT_TRUE(p.state().deactivate_enabled());
    EXPECT_EQ(p.state().status_label(), "Schutz ist auf dem Zielrechner nach dem Import AKTIV!");
    p.deactivate();
    EXPECT_EQ(p.state().status, 0);
    EXPECT_TRUE(p.state().activate_enabled());
    EXPECT_FALSE(p.state().deactivate_enabled());
    EXPECT_EQ(p.state().status_label(), "Schutz ist auf dem Zielrechner nach dem Import INAKTIV!");
}

TEST_F(InstallTest, LeavingAPasswordFieldRefusesTwoEqualPasswords) {
    const struct {
        const char* now;
        const char* current;
        bool refused;
    } cases[] = {{"geheim", "geheim", true},
                 {"geheim", "anders", false},
                 {"", "", false},
                 {"", "alt", false},
                 {"Kennwört", "Kennwört", true}};
    for (const auto& c : cases) {
        InstallPresenter fresh(pc.environment(driver));
        pc.dialogs.shown.clear();
        fresh.set_new_password(c.now);
        fresh.set_current_password(c.current);
        fresh.leave_password_field();
        EXPECT_EQ(fresh.state().new_password, c.refused ? "" : c.now) << c.now;
        EXPECT_EQ(fresh.state().current_password, c.current);
        EXPECT_EQ(
            pc.dialogs.texts(),
            c.refused
                ? std::vector<std::string>{"Fehler: Die Kennwörter dürfen nicht identisch sein!"}
                : std::vector<std::string>{})
            << c.now;
    }
}

TEST_F(InstallTest, SaveWritesTheKeysInOrder) {
    p.choose_version(2);
    p.activate();
    p.set_drive(1, true);
    p.set_drive(0, true);
    p.set_crypt(false);
    p.set_new_password("neu");
    p.set_current_password("alt");
    p.set_usb_level(3);
    p.set_reboot(true);
    ASSERT_TRUE(p.save());
    EXPECT_EQ(
        InstallPc::read(own_file()),
        "[zv]\r\nVersion=2\r\n[Status]\r\nActive=1\r\n[Drives]\r\nCount=2\r\nHD0=Laufwerk C:\r\n"
        "HD1=Laufwerk D:\r\n[Password]\r\nCrypt=0\r\nPass=neu\r\nPass1=alt\r\n[USB]\r\nLevel=3\r\n"
        "[Misc]\r\nReboot=1\r\nSummary=0\r\n");
    EXPECT_TRUE(pc.dialogs.shown.empty());
}

TEST_F(InstallTest, EmptyPasswordsAreSavedEmpty) {
    ASSERT_TRUE(p.save());
    const auto ini = *IniFile::load(own_file());
    EXPECT_EQ(ini.get("Password", "Pass"), "");
    EXPECT_EQ(ini.get("Password", "Pass1"), "");
}

TEST_F(InstallTest, SaveIntoAnExistingFileKeepsForeignLinesAndDropsAStaleEncoded) {
    InstallPc::write(
        own_file(),
        "; Vorlage Raum 12\r\n[Password]\r\nCrypt=1\r\nEncoded=1\r\n[Eigenes]\r\nX=1\r\n");
    p.set_crypt(false);
    p.set_new_password("klar");
    ASSERT_TRUE(p.save());
    const std::string text = InstallPc::read(own_file());
    EXPECT_NE(text.find("; Vorlage Raum 12"), std::string::npos);
    EXPECT_NE(text.find("[Eigenes]\r\nX=1"), std::string::npos);
    EXPECT_EQ(text.find("Encoded"), std::string::npos);
    EXPECT_EQ(saved(own_file()).password, "klar");
}

// The window shows no site key, but carries the one of the file it opened or saves into.
TEST_F(InstallTest, TheSiteKeyOfAFileIsKeptThroughOpenAndSave) {
    const std::string key = "zvsite1:AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIj";
    const std::string other = "zvsite1:ISIjJCUmJygpKissLS4vMDEyMzQ1Njc4OTo7PD0+P0BBQkND";
    const auto elsewhere = pc.folder() / "raum12.ini";
    InstallPc::write(own_file(), "[Secure]\r\nSiteKey=" + key + "\r\n");
    InstallPc::write(elsewhere, "[Secure]\r\nSiteKey=" + other + "\r\n");
    // Saved over a file that has one, by a window that opened none.
    p.set_new_password("neu");
    ASSERT_TRUE(p.save());
    EXPECT_EQ(saved(own_file()).site_key, key);
    EXPECT_EQ(saved(own_file()).password, "neu");
    // Opened, then saved into another file: the opened one's key goes along.
    InstallPresenter b(pc.environment(driver));
    ASSERT_TRUE(b.open_file(own_file()));
    EXPECT_EQ(b.state().site_key, key);
    ASSERT_TRUE(b.save_file(elsewhere));
    EXPECT_EQ(saved(elsewhere).site_key, key);
    // A file without one stays without one.
    const auto plain = pc.folder() / "ohne.ini";
    ASSERT_TRUE(p.save_file(plain));
    EXPECT_EQ(InstallPc::read(plain).find("Secure"), std::string::npos);
    EXPECT_TRUE(pc.dialogs.shown.empty());
}

TEST_F(InstallTest, SaveAsAsksForAFileAndNeedsAName) {
    EXPECT_FALSE(p.save_as());  // the dialog was cancelled
    EXPECT_EQ(pc.dialogs.texts(), std::vector<std::string>{"Geben Sie einen Dateinamen an!"});
    ASSERT_EQ(pc.files.calls.size(), 1u);
    EXPECT_EQ(pc.files.calls[0].kind, "save");
    EXPECT_EQ(pc.files.calls[0].request.suggested_name, "unattended.ini");
    EXPECT_NE(pc.files.calls[0].request.filter.find("*.ini"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(own_file()));

    const auto elsewhere = pc.dir.path() / "raum12.ini";
    pc.files.answer(elsewhere.string());
    EXPECT_TRUE(p.save_as());
    EXPECT_TRUE(std::filesystem::exists(elsewhere));
    EXPECT_EQ(pc.dialogs.shown.size(), 1u);
}

TEST_F(InstallTest, VersionOneDisablesUsbButTheFileKeepsTheLevelShown) {
    p.set_usb_level(2);
    p.choose_version(1);
    EXPECT_FALSE(p.state().usb_enabled());
    ASSERT_TRUE(p.save());
    EXPECT_EQ(IniFile::load(own_file())->get_int("USB", "Level", -1), 2);
}

TEST_F(InstallTest, PasswordOutsideTheFilesCodePageIsRefused) {
    p.set_new_password("Zał");  // "ł" has no Windows-1252 byte
    EXPECT_FALSE(p.save());
    EXPECT_EQ(pc.dialogs.texts(),
              std::vector<std::string>{
                  "Das Kennwort enthält Zeichen, die nicht gespeichert werden können."});
    EXPECT_FALSE(std::filesystem::exists(own_file()));
}

TEST_F(InstallTest, SaveThenOpenGivesTheSameSetupBack) {
    for (int version : {1, 2, 3, 4}) {
        for (bool crypt : {false, true}) {
            InstallPresenter a(pc.environment(driver));
            a.choose_version(version);
            a.deactivate();
            a.set_drive(3, true);
            a.set_drive(23, true);
            a.set_crypt(crypt);
            a.set_new_password("Schlüssel ö");
            a.set_current_password("Straße");
            a.set_usb_level(version > 1 ? 2 : 0);
            a.set_summary(true);
            ASSERT_TRUE(a.save());
            InstallPresenter b(pc.environment(driver));
            ASSERT_TRUE(b.open_file(own_file()));
            InstallState want = a.state();
            want.visited = b.state().visited;
            want.status_chosen = true;
            EXPECT_EQ(b.state().version, version);
            EXPECT_EQ(b.state().drives, want.drives);
            EXPECT_EQ(b.state().new_password, "Schlüssel ö") << version << crypt;
            EXPECT_EQ(b.state().current_password, "Straße");
            EXPECT_EQ(b.state().crypt, crypt);
            EXPECT_EQ(b.state().usb_level, want.usb_level);
            EXPECT_EQ(b.state().summary, true);
            EXPECT_EQ(b.state().status_label(),
                      "Schutz ist auf dem Zielrechner nach dem Import INAKTIV!");
            std::filesystem::remove(own_file());
        }
    }
    EXPECT_TRUE(pc.dialogs.shown.empty());
}

TEST_F(InstallTest, OpenChecksExactlyTheListedDrivesAndMarksTheAreas) {
    p.set_drive(10, true);  // cleared by the open
    const auto file = pc.dir.path() / "two.ini";
    InstallPc::write(
        file,
        "[zv]\nVersion=3\n[Status]\nActive=1\n[Drives]\nCount=2\nHD0=Laufwerk E:\nHD1=Laufwerk G:\n"
        "HD2=Laufwerk H:\n[USB]\nLevel=1\n");
    pc.files.answer(file.string());
    ASSERT_TRUE(p.open());
    std::array<bool, kDriveCount> want{};
    want[2] = want[4] = true;
    EXPECT_EQ(p.state().drives, want);
    EXPECT_EQ(p.state().version_button(), 3);
    EXPECT_EQ(p.state().status, 1);
    EXPECT_EQ(p.state().usb_level, 1);
    for (Node n :
         {Node::version, Node::status, Node::drives, Node::passwords, Node::usb, Node::misc})
        EXPECT_TRUE(p.state().was_visited(n));
    EXPECT_FALSE(p.state().was_visited(Node::setup));
}

TEST_F(InstallTest, OpenKeepsAnyVersionNumberAndReadsUsbOnlyAboveOne) {
    const struct {
        const char* version_line;
        int version;
        int button;
        int usb;
    } cases[] = {
        {"Version=1", 1, 1, 2}, {"Version=2", 2, 2, 3}, {"Version=7", 7, 0, 3}, {"", 0, 0, 2}};
    for (const auto& c : cases) {
        InstallPresenter fresh(pc.environment(driver));
        fresh.set_usb_level(2);
        const auto file = pc.dir.path() / "v.ini";
        InstallPc::write(file, std::string("[zv]\n") + c.version_line + "\n[USB]\nLevel=3\n");
        ASSERT_TRUE(fresh.open_file(file));
        EXPECT_EQ(fresh.state().version, c.version) << c.version_line;
        EXPECT_EQ(fresh.state().version_button(), c.button) << c.version_line;
        EXPECT_EQ(fresh.state().usb_level, c.usb) << c.version_line;
    }
}

TEST_F(InstallTest, OpenOfAnUnreadableFileSaysSoAndKeepsTheWindow) {
    p.set_drive(0, true);
    EXPECT_FALSE(p.open_file(pc.dir.path() / "fehlt.ini"));
    EXPECT_FALSE(p.open_file(pc.dir.path()));
    EXPECT_EQ(pc.dialogs.texts(),
              (std::vector<std::string>{"Die Datei kann nicht gelesen werden.",
                                        "Die Datei kann nicht gelesen werden."}));
    EXPECT_TRUE(p.state().drives[0]);
    EXPECT_FALSE(p.open());  // cancelled: nothing at all
    EXPECT_EQ(pc.dialogs.shown.size(), 2u);
}

TEST_F(InstallTest, SignInWithAWrongPasswordImportsNothing) {
    EXPECT_FALSE(p.sign_in("falsch"));
    EXPECT_EQ(pc.dialogs.texts(), std::vector<std::string>{"Fehler: Kennwort nicht korrekt!"});
    EXPECT_EQ(pc.dialogs.shown[0].icon, gui::Icon::error);
    EXPECT_EQ(p.state().new_password, "");
    EXPECT_EQ(p.state().status_label(), "Schutz nicht definiert.");
}

TEST_F(InstallTest, ImportTakesThisPcsSetup) {
    ASSERT_TRUE(pc.registry.write_string(platform::Hive::LocalMachine, kProductKey, "Version",
                                         "zorvik250"));
    pc.set_volume(pc.d, ctl::FilterState::Protected, ctl::drive_selection::kProtected);
    ASSERT_TRUE(platform::UsbDevice::install(pc.paths()));
    ASSERT_TRUE(platform::UsbDevice::open(pc.paths())->set_level(2));
    p.set_drive(5, true);  // other items keep their state

    ASSERT_TRUE(p.sign_in(InstallPc::kPcPassword));

    const InstallState& s = p.state();
    EXPECT_EQ(s.new_password, InstallPc::kPcPassword);
    EXPECT_EQ(s.version, 2);
    std::array<bool, kDriveCount> want{};
    want[1] = want[5] = true;
    EXPECT_EQ(s.drives, want);
    EXPECT_EQ(s.status, 1);
    EXPECT_EQ(s.status_label(), "Schutz ist auf dem Zielrechner nach dem Import AKTIV!");
    EXPECT_EQ(s.usb_level, 2);
    ASSERT_EQ(pc.dialogs.shown.size(), 1u);
    EXPECT_EQ(pc.dialogs.shown[0].icon, gui::Icon::information);
    EXPECT_EQ(pc.dialogs.shown[0].text,
              "Daten wurden importiert. Sie können nun diese Einstellung verändern\nund als "
              "Vorlage speichern!");
}

TEST_F(InstallTest, ImportOfAVersionOneSetupLeavesTheUsbLevel) {
    ASSERT_TRUE(pc.registry.write_string(platform::Hive::LocalMachine, kProductKey, "Version",
                                         "zorvik150"));
    ASSERT_TRUE(platform::UsbDevice::install(pc.paths()));
    ASSERT_TRUE(platform::UsbDevice::open(pc.paths())->set_level(3));
    p.set_usb_level(1);
    ASSERT_TRUE(p.sign_in(InstallPc::kPcPassword));
    EXPECT_EQ(p.state().version, 1);
    EXPECT_EQ(p.state().usb_level, 1);
    EXPECT_EQ(p.state().status, 0);
    EXPECT_EQ(p.state().status_label(), "Schutz ist auf dem Zielrechner nach dem Import INAKTIV!");
}

TEST_F(InstallTest, PcWithoutPasswordCannotBeImported) {
    {
        auto g = pc.c.lock();
        pc.c.data().digest.fill(0);
    }
    EXPECT_FALSE(p.sign_in(""));
    EXPECT_FALSE(p.sign_in(DefaultPassword().utf8()));
    EXPECT_EQ(pc.dialogs.shown.size(), 2u);
}

}  // namespace
}  // namespace zv::installmanager
