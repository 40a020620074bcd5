// The display manager's automatic logon.
#include "policy/autologon.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "testing/files.h"
#include "testing/temp_dir.h"

namespace zv::platform {
namespace {

namespace fs = std::filesystem;

class Autologon : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(dir.path().empty());
        settings.system_root = dir.path();
    }
    zv::test::TempDir dir;
    AutologonSettings settings;
};

TEST_F(Autologon, OffByDefaultWritesNothing) {
    const StationPaths paths{dir.path(), dir.path() / "run"};
    const AutologonSettings loaded = AutologonSettings::load(paths);
    EXPECT_EQ(loaded.manager, DisplayManager::None);
    EXPECT_EQ(loaded.system_root, fs::path("/"));
    EXPECT_TRUE(write_display_autologin(settings, "anna"));
    EXPECT_FALSE(fs::exists(dir.path() / "etc"));
}

TEST_F(Autologon, SettingsFile) {
    const StationPaths paths{dir.path(), dir.path() / "run"};
    ASSERT_TRUE(zv::test::write_text(dir.path() / "autologon.conf",
                                     "display_manager = gdm\nsystem_root = /srv/x\n"));
    const AutologonSettings loaded = AutologonSettings::load(paths);
    EXPECT_EQ(loaded.manager, DisplayManager::Gdm);
    EXPECT_EQ(loaded.gdm_config(), fs::path("/srv/x/etc/gdm3/daemon.conf"));
}

TEST_F(Autologon, LightDmDropInComesAndGoes) {
    settings.manager = DisplayManager::LightDm;
    ASSERT_TRUE(write_display_autologin(settings, "anna"));
    const std::string text = zv::test::read_text(settings.lightdm_drop_in());
    EXPECT_NE(text.find("[Seat:*]\nautologin-user=anna\nautologin-user-timeout=0\n"),
              std::string::npos);
    ASSERT_TRUE(write_display_autologin(settings, ""));
    EXPECT_FALSE(fs::exists(settings.lightdm_drop_in()));
    // A name that would add lines of its own is refused and writes nothing.
    EXPECT_FALSE(write_display_autologin(settings, "anna\n[Seat:*]\ngreeter-session=x"));
    EXPECT_FALSE(fs::exists(settings.lightdm_drop_in()));
}

TEST_F(Autologon, GdmKeepsForeignLines) {
    settings.manager = DisplayManager::Gdm;
    ASSERT_TRUE(zv::test::write_text(settings.gdm_config(),
                                     "# site\n[daemon]\nWaylandEnable=false\nAutomaticLogin=old\n"
                                     "[security]\nAutomaticLogin=untouched\n"));
    ASSERT_TRUE(write_display_autologin(settings, "anna"));
    EXPECT_EQ(zv::test::read_text(settings.gdm_config()),
              "# site\n[daemon]\nAutomaticLoginEnable=true\nAutomaticLogin=anna\n"
              "WaylandEnable=false\n[security]\nAutomaticLogin=untouched\n");
    ASSERT_TRUE(write_display_autologin(settings, ""));
    EXPECT_EQ(zv::test::read_text(settings.gdm_config()),
              "# site\n[daemon]\nAutomaticLoginEnable=false\n"
              "WaylandEnable=false\n[security]\nAutomaticLogin=untouched\n");
    // No file yet: the section is made.
    fs::remove(settings.gdm_config());
    ASSERT_TRUE(write_display_autologin(settings, "bob"));
    EXPECT_EQ(zv::test::read_text(settings.gdm_config()),
              "[daemon]\nAutomaticLoginEnable=true\nAutomaticLogin=bob\n");
}

}  // namespace
}  // namespace zv::platform
