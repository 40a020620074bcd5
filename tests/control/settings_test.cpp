#include <gtest/gtest.h>

#include <map>

#include "common/md5.h"
#include "control/tools.h"
#include "control/ufunc.h"
#include "testing/temp_dir.h"

using namespace zv;
using platform::Hive;

namespace {

class SettingsTest : public ::testing::Test {
  protected:
    test::TempDir dir;
    platform::Registry reg{dir.path() / "registry.db"};
};

TEST_F(SettingsTest, MissingValuesGiveTheirDefaults) {
    EXPECT_EQ(TrayIconMode(reg), 0);  // icon shown
    EXPECT_EQ(ShutdownChoice(reg), -1);
    EXPECT_EQ(InstallPath(reg), "");
    EXPECT_EQ(InstalledVersion(reg), "");

    ASSERT_TRUE(SetTrayIconMode(reg, 2));
    ASSERT_TRUE(SetShutdownChoice(reg, 1));
    EXPECT_EQ(TrayIconMode(reg), 2);
    EXPECT_EQ(ShutdownChoice(reg), 1);
    EXPECT_EQ(reg.read_dword(Hive::LocalMachine, "Software\\NV", "ZVTRAY"), 2u);

    ASSERT_TRUE(reg.write_string(Hive::LocalMachine, "\\Software\\nlt-systems\\zorvik", "Path",
                                 "/opt/zorvik"));
    ASSERT_TRUE(reg.write_string(Hive::LocalMachine, "\\Software\\nlt-systems\\zorvik", "Version",
                                 "Build 5.2.1"));
    EXPECT_EQ(InstallPath(reg), "/opt/zorvik");
    EXPECT_EQ(InstalledVersion(reg), "Build 5.2.1");
}

TEST_F(SettingsTest, ShutdownSettingOnlyWhereItExists) {
    const char* key = "\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer";
    EXPECT_FALSE(SetShutdownSetting(reg, 2));
    EXPECT_FALSE(reg.read_value(Hive::CurrentUser, key, "Shutdown Setting"));

    ASSERT_TRUE(reg.write_dword(Hive::CurrentUser, key, "Shutdown Setting", 99));
    const std::map<int, std::uint32_t> mapping{{0, 1}, {1, 0}, {2, 4}};
    for (const auto& [choice, setting] : mapping) {
        EXPECT_TRUE(SetShutdownSetting(reg, choice));
        EXPECT_EQ(reg.read_dword(Hive::CurrentUser, key, "Shutdown Setting"), setting);
    }
    // Nothing chosen: the value stays.
    EXPECT_FALSE(SetShutdownSetting(reg, -1));
    EXPECT_EQ(reg.read_dword(Hive::CurrentUser, key, "Shutdown Setting"), 4u);
}

TEST_F(SettingsTest, UpdateControlOnlyWhenTheProductKeyExists) {
    EXPECT_FALSE(SetUpdateControl(reg, true));
    EXPECT_FALSE(reg.key_exists(Hive::LocalMachine, "Software\\nlt-systems\\zorvik"));
    ASSERT_TRUE(reg.create_key(Hive::LocalMachine, "SOFTWARE\\nlt-systems\\zorvik"));
    EXPECT_TRUE(SetUpdateControl(reg, true));
    EXPECT_EQ(reg.read_dword(Hive::LocalMachine, "Software\\nlt-systems\\zorvik", "wuacontrol"), 1u);
    EXPECT_TRUE(SetUpdateControl(reg, false));
    EXPECT_EQ(reg.read_dword(Hive::LocalMachine, "Software\\nlt-systems\\zorvik", "wuacontrol"), 0u);
}

TEST_F(SettingsTest, WindowsBuildNumber) {
    EXPECT_FALSE(IsWindows10OrLater(reg));
    const std::pair<const char*, bool> cases[] = {
        {"9600", false}, {"9999", false}, {"10000", true}, {"10240", true},
        {"", false},     {"abc", false},  {"10240x", false},
    };
    for (const auto& [text, later] : cases) {
        ASSERT_TRUE(reg.write_string(Hive::LocalMachine, kCurrentVersionKey, "CurrentBuildNumber", text));
        EXPECT_EQ(IsWindows10OrLater(reg), later) << text;
    }
}

TEST_F(SettingsTest, RebootRequiredAndProductKey) {
    EXPECT_FALSE(RebootRequired(reg));
    ASSERT_TRUE(reg.create_key(Hive::LocalMachine, kRebootRequiredKey));
    EXPECT_TRUE(RebootRequired(reg));

    EXPECT_FALSE(ProductKeyExists(reg));
    ASSERT_TRUE(reg.create_key(Hive::LocalMachine, "Software\\nlt-systems\\zorvik"));
    EXPECT_TRUE(ProductKeyExists(reg));
}

TEST(SystemFactsTest, UserAndDomainFromTheEnvironment) {
    auto env = [](const char* name) -> std::optional<std::string> {
        if (std::string(name) == "USER") return "anna";
        if (std::string(name) == "USERDOMAIN") return "SCHULE";
        return std::nullopt;
    };
    EXPECT_EQ(UserName(env), "anna");
    EXPECT_EQ(UserDomain(env), "SCHULE");
}

TEST(PasswordTest, DigestOverWindows1252Bytes) {
    EXPECT_EQ(DigestToHex(PasswordDigest("")), "D41D8CD98F00B204E9800998ECF8427E");
    EXPECT_EQ(DigestToHex(PasswordDigest("kilp")), md5_hex(std::string_view("kilp")));
    EXPECT_EQ(DigestToHex(DefaultPasswordDigest()), md5_hex(std::string_view("kilp")));
    EXPECT_EQ(PasswordDigest("Straße€"), md5(std::string_view("Stra\xDF" "e\x80")));
}

TEST(PasswordTest, Matching) {
    const std::string stored = DigestToHex(PasswordDigest("geheim"));
    EXPECT_TRUE(PasswordMatches("geheim", stored));
    EXPECT_FALSE(PasswordMatches("Geheim", stored));
    // No password set: the default one applies, and only that.
    EXPECT_TRUE(PasswordMatches("kilp", kNoPasswordHex));
    EXPECT_FALSE(PasswordMatches("", kNoPasswordHex));
    // A failed query never lets anybody in.
    EXPECT_FALSE(PasswordMatches("kilp", "Fehler"));
    EXPECT_FALSE(PasswordMatches("", ""));
}

TEST(UsbControlTest, LevelRoundTrip) {
    test::TempDir dir;
    const platform::StationPaths paths{dir.path(), dir.path() / "run"};
    ASSERT_TRUE(platform::UsbDevice::install(paths));
    std::vector<std::string> reports;
    UsbControl usb(paths, [&](const std::string& t) { reports.push_back(t); });
    EXPECT_EQ(usb.UsbFilterText(), "0");  // never set
    const char* texts[] = {"0", "02", "200", "2"};
    for (std::uint32_t level = 0; level < 4; ++level) {
        EXPECT_TRUE(usb.UsbSetLevel(level));
        EXPECT_EQ(usb.UsbFilterText(), texts[level]);
    }
    EXPECT_FALSE(usb.UsbSetLevel(4));
    EXPECT_EQ(usb.UsbFilterText(), "2");
    auto e = usb.UsbQuery(0);
    ASSERT_TRUE(e);
    EXPECT_EQ((*e)[0], 2);
    EXPECT_FALSE(usb.UsbQuery(1));
    EXPECT_TRUE(reports.empty());
}

TEST(UsbControlTest, MissingDeviceIsReportedByTheManagerOnly) {
    test::TempDir dir;
    const platform::StationPaths paths{dir.path(), dir.path() / "run"};
    std::vector<std::string> reports;
    UsbControl manager(paths, [&](const std::string& t) { reports.push_back(t); });
    EXPECT_FALSE(manager.UsbSetLevel(1));
    EXPECT_EQ(reports, (std::vector<std::string>{"error invalid handle resetfilter",
                                                 "error invalid handle applyfilter",
                                                 "error invalid handle resetfilter"}));
    EXPECT_EQ(manager.UsbFilterText(), "");
    UsbControl service(paths);
    EXPECT_FALSE(service.UsbSetLevel(1));
    EXPECT_FALSE(service.UsbQuery(0));
}

}  // namespace
