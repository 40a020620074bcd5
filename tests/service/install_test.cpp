// Installing and removing the service: the unit as systemd reads it, the packaged copy of
// it, the registry value, and the command line.
#include "service/install.h"

#include <gtest/gtest.h>

#include "service_station.h"
#include "testing/files.h"

namespace zv::service {
namespace {

namespace fs = std::filesystem;
using test_support::ServiceStation;

TEST(ServiceUnit, ExecStartWordsAreQuotedForSystemd) {
    struct Case {
        std::string word, want;
    } const cases[] = {
        {"/usr/sbin/nltzvsrv", "/usr/sbin/nltzvsrv"},
        {"/srv/lab one", "\"/srv/lab one\""},
        {"/srv/100%", "/srv/100%"},
        {"/srv/a\"b\\c", "\"/srv/a\\\"b\\\\c\""},
        {"/srv/a;b", "\"/srv/a;b\""},
        {"", "\"\""},
    };
    for (const auto& c : cases) EXPECT_EQ(unit_word(c.word), c.want) << c.word;
    // The unit's text keeps systemd from expanding "%".
    const auto text = service_unit("/opt/100%/nltzvsrv", {"/srv/a b", std::nullopt}).text();
    EXPECT_NE(text.find("\nExecStart=/opt/100%%/nltzvsrv --root \"/srv/a b\"\n"), std::string::npos)
        << text;
}

TEST(ServiceUnit, PackagedUnitIsTheInstalledOne) {
    const auto packaged = test::read_text(fs::path(ZV_SOURCE_DIR) / "packaging" / kServiceUnit);
    EXPECT_EQ(packaged, service_unit(kInstalledProgram).text());
    for (const char* line : {"Description=nlt-systems dserver\n", "Type=notify\n",
                             "Restart=on-failure\n", "ExecStart=/usr/sbin/nltzvsrv\n"})
        EXPECT_NE(packaged.find(line), std::string::npos) << line;
}

TEST(ServiceInstall, InstallAndUninstallWithoutTheSystem) {
    ServiceStation station;
    const fs::path units = station.dir.path() / "units";
    fs::create_directories(units);
    const fs::path root = station.dir.path();

    EXPECT_EQ(install_command(
                  true, {"--root", root.string(), "--unit-dir", units.string(), "--no-system"},
                  "/opt/zv bin/nltzvsrv", station.log),
              0);
    const std::string unit = test::read_text(units / kServiceUnit);
    EXPECT_NE(unit.find("ExecStart=\"/opt/zv bin/nltzvsrv\" --root " + root.string() + "\n"),
              std::string::npos)
        << unit;
    EXPECT_NE(unit.find("Type=notify\n"), std::string::npos);
    EXPECT_EQ(station.registry
                  .read_string(platform::Hive::LocalMachine,
                               "\\SYSTEM\\CurrentControlSet\\Services\\nltdserver", "Description")
                  .value_or(""),
              "zorvik Service");
    EXPECT_TRUE(station.log_lines.contains("--no-system"));

    EXPECT_EQ(install_command(
                  false, {"--root", root.string(), "--unit-dir", units.string(), "--no-system"},
                  "/opt/zv bin/nltzvsrv", station.log),
              0);
    EXPECT_FALSE(fs::exists(units / kServiceUnit));
    EXPECT_FALSE(station.registry.key_exists(platform::Hive::LocalMachine, kServiceKey));
    // Removing what is gone already is no error.
    EXPECT_EQ(install_command(
                  false, {"--root", root.string(), "--unit-dir", units.string(), "--no-system"},
                  "/usr/sbin/nltzvsrv", station.log),
              0);
}

TEST(ServiceInstall, BadCommandLines) {
    ServiceStation station;
    struct Case {
        std::vector<std::string> args;
        fs::path program;
        int exit_code;
    } const cases[] = {
        {{"--bogus"}, "/usr/sbin/nltzvsrv", 64},
        {{"--root"}, "/usr/sbin/nltzvsrv", 64},
        {{"--unit-dir"}, "/usr/sbin/nltzvsrv", 64},
        {{"--root", station.dir.path().string(), "--no-system", "--unit-dir",
          station.dir.path().string()},
         "nltzvsrv",
         1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(install_command(true, c.args, c.program, station.log), c.exit_code);
    EXPECT_FALSE(fs::exists(station.dir.path() / kServiceUnit));
}

}  // namespace
}  // namespace zv::service
