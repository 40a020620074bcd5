#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>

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
    EXPECT_EQ(reg.read_dword(Hive::LocalMachine, "Software\\NV", "ZVTRAY").value(), 2u);

    ASSERT_TRUE(reg.write_string(Hive::LocalMachine, "\\Software\\nlt-systems\\zorvik", "Path",
                                 "/opt/zorvik"));
    ASSERT_TRUE(reg.write_string(Hive::LocalMachine, "\\Software\\nlt-systems\\zorvik", "Version",
                                 "Build 5.2.1"));
    EXPECT_EQ(InstallPath(reg), "/opt/zorvik");
    EXPECT_EQ(InstalledVersion(reg), "Build 5.2.1");
}

TEST_F(SettingsTest, ServiceInstallFolderIsPathOrRootInstall) {
    const platform::StationPaths paths{dir.path() / "root", dir.path() / "run"};
    struct Case {
        std::optional<std::string> path_value;  // none: not written
        std::filesystem::path want;
        bool from_path_value;
    } const cases[] = {
        {std::nullopt, paths.root / "install", false},
        {"", paths.root / "install", false},
        {"/opt/zorvik", "/opt/zorvik", true},
    };
    for (const auto& c : cases) {
        if (c.path_value) {
            ASSERT_TRUE(reg.write_string(Hive::LocalMachine, kProductKey, "Path", *c.path_value));
        }
        const InstallFolder folder = ServiceInstallFolder(paths, reg);
        EXPECT_EQ(folder.path, c.want);
        EXPECT_EQ(folder.from_path_value, c.from_path_value) << c.want;
        EXPECT_EQ(InstallPath(reg), c.path_value.value_or(""));  // unchanged: empty when missing
    }
}

TEST_F(SettingsTest, ShutdownSettingOnlyWhereItExists) {
    const char* key = "\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer";
    EXPECT_FALSE(SetShutdownSetting(reg, 2));
    EXPECT_FALSE(reg.read_value(Hive::CurrentUser, key, "Shutdown Setting"));

    ASSERT_TRUE(reg.write_dword(Hive::CurrentUser, key, "Shutdown Setting", 99));
    const std::map<int, std::uint32_t> mapping{{0, 1}, {1, 0}, {2, 4}};
    for (const auto& [choice, setting] : mapping) {
        EXPECT_TRUE(SetShutdownSetting(reg, choice));
        EXPECT_EQ(reg.read_dword(Hive::CurrentUser, key, "Shutdown Setting").value(), setting);
    }
    // Nothing chosen: the value stays.
    EXPECT_FALSE(SetShutdownSetting(reg, -1));
    EXPECT_EQ(reg.read_dword(Hive::CurrentUser, key, "Shutdown Setting").value(), 4u);
}

TEST_F(SettingsTest, UpdateControlOnlyWhenTheProductKeyExists) {
    EXPECT_FALSE(SetUpdateControl(reg, true));
    EXPECT_FALSE(reg.key_exists(Hive::LocalMachine, "Software\\nlt-systems\\zorvik"));
    ASSERT_TRUE(reg.create_key(Hive::LocalMachine, "SOFTWARE\\nlt-systems\\zorvik"));
    EXPECT_TRUE(SetUpdateControl(reg, true));
    EXPECT_EQ(
        reg.read_dword(Hive::LocalMachine, "Software\\nlt-systems\\zorvik", "wuacontrol").value(),
        1u);
    EXPECT_TRUE(SetUpdateControl(reg, false));
    EXPECT_EQ(
        reg.read_dword(Hive::LocalMachine, "Software\\nlt-systems\\zorvik", "wuacontrol").value(),
        0u);
}

TEST_F(SettingsTest, WindowsBuildNumber) {
    EXPECT_FALSE(IsWindows10OrLater(reg));
    const std::pair<const char*, bool> cases[] = {
        {"9600", false}, {"9999", false}, {"10000", true},   {"10240", true},
        {"", false},     {"abc", false},  {"10240x", false},
    };
    for (const auto& [text, later] : cases) {
        ASSERT_TRUE(
            reg.write_string(Hive::LocalMachine, kCurrentVersionKey, "CurrentBuildNumber", text));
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
    auto hex = [](std::string_view utf8) {
        return DigestToHex(PasswordDigest(Password::from_utf8(utf8)));
    };
    EXPECT_EQ(hex(""), "D41D8CD98F00B204E9800998ECF8427E");
    EXPECT_EQ(hex("kilp"), md5_hex(std::string_view("kilp")));
    EXPECT_EQ(DigestToHex(DefaultPasswordDigest()), md5_hex(std::string_view("kilp")));
    EXPECT_EQ(PasswordDigest(Password::from_utf8("Straße€")), md5(std::string_view("Stra\xDF"
                                                                                   "e\x80")));
}

// "ö" typed (UTF-8, two bytes) and "ö" from "unattended.ini" (Windows-1252, one byte) are
// the same password and digest as the single byte 0xF6.
TEST(PasswordTest, BothWaysInGiveTheSameBytes) {
    const Password typed = Password::from_utf8("L\xC3\xB6we");  // "Löwe" as UTF-8
    const Password filed = Password::from_windows1252("L\xF6we");
    EXPECT_EQ(typed.windows1252(), "L\xF6we");
    EXPECT_EQ(typed, filed);
    EXPECT_EQ(filed.utf8(), "L\xC3\xB6we");
    EXPECT_EQ(PasswordDigest(typed), md5(std::string_view("L\xF6we")));
    EXPECT_EQ(PasswordDigest(filed), PasswordDigest(typed));
    // Read back from a file, the bytes are taken as they stand, never decoded twice.
    EXPECT_NE(PasswordDigest(Password::from_utf8("L\xF6we")), PasswordDigest(filed));
    EXPECT_TRUE(
        PasswordMatches(ProgramKind::DeployTool, filed, DigestToHex(PasswordDigest(typed))));
}

TEST(PasswordTest, MatchingPerProgram) {
    const std::string stored = DigestToHex(PasswordDigest(Password::from_utf8("geheim")));
    const std::string kilp_hex = DigestToHex(DefaultPasswordDigest());
    struct Case {
        const char* typed;
        std::string stored;
        bool service, others;
    };
    const Case cases[] = {
        {"geheim", stored, true, true},
        {"Geheim", stored, false, false},
        // No password set: only the service lets the default one in, and only that.
        {"kilp", kNoPasswordHex, true, false},
        {"", kNoPasswordHex, false, false},
        {"00000000000000000000000000000000", kNoPasswordHex, false, false},
        // The default password's own digest stored: a password like any other.
        {"kilp", kilp_hex, true, true},
        // A failed query never lets anybody in.
        {"kilp", "Fehler", false, false},
        {"", "", false, false},
    };
    for (const auto& tc : cases) {
        const Password typed = Password::from_utf8(tc.typed);
        for (auto kind : {ProgramKind::Manager, ProgramKind::Service, ProgramKind::InstallManager,
                          ProgramKind::DeployTool}) {
            const bool expected = kind == ProgramKind::Service ? tc.service : tc.others;
            EXPECT_EQ(PasswordMatches(kind, typed, tc.stored), expected)
                << tc.typed << " / " << tc.stored << " / kind " << static_cast<int>(kind);
        }
    }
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
