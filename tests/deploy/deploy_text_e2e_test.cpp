// The deploy program in its terminal form against two real zorvikdv volumes.
#include <gtest/gtest.h>

#include "station_pc.h"
#include "testing/files.h"

namespace zv::deploy {
namespace {

class DeployText : public StationPc {
  protected:
    // deploy --text on this station; its exit status, output in `out`.
    int deploy(const std::filesystem::path& config, std::string* out) {
        const auto p = paths();
        return test::run({ZV_DEPLOY_PATH, "--text", "--config", config.string(), "--root",
                          p.root.string(), "--run", p.run.string()},
                         out, std::chrono::seconds(30), true,
                         {"ZORVIK_POWER_CMD_FORCED_RESTART=touch " + restarted().string()});
    }
    std::filesystem::path restarted() { return tmp.path() / "restarted"; }
};

TEST_F(DeployText, WrongCurrentPasswordChangesNothing) {
    std::string out;
    EXPECT_EQ(deploy(write(two_drives("falsch")), &out), 4) << out;
    EXPECT_NE(out.find("Lade Konfiguration..."), std::string::npos) << out;
    EXPECT_NE(out.find("Unautorisierter Zugriff. Import konnte nicht durchgeführt werden.\n"
                       "Überprüfen Sie die Kennwörter!"),
              std::string::npos)
        << out;
    EXPECT_EQ(stored_digest(), digest_bytes(kOldPassword));
    for (auto* s : {&c(), &d()}) {
        EXPECT_EQ(selection(*s), ctl::drive_selection::kUnconfigured);
        EXPECT_EQ(mode(*s), raw(ctl::ProtectionMode::Off));
    }
    EXPECT_FALSE(std::filesystem::exists(restarted()));
}

TEST_F(DeployText, InactiveTwoDrivesAreSelectedUnprotectedAndThePcRestarts) {
    std::string out;
    ASSERT_EQ(deploy(write(two_drives()), &out), 0) << out;
    EXPECT_NE(out.find("Laufwerk C:\nLaufwerk D:\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Neustart :JA\n"), std::string::npos) << out;
    // The digest of the file's new password, "ö" as its one Windows-1252 byte.
    EXPECT_EQ(stored_digest(), digest_bytes("Sch\xF6n-neu"));
    for (auto* s : {&c(), &d()}) {
        EXPECT_EQ(selection(*s), ctl::drive_selection::kProtected);
        EXPECT_EQ(mode(*s), raw(ctl::ProtectionMode::Off));
        EXPECT_EQ(s->state(), raw(ctl::FilterState::Passthrough));
    }
    EXPECT_TRUE(std::filesystem::exists(restarted()));
}

TEST_F(DeployText, ProtectedDriveStopsTheRun) {
    // Protection on, then a restart of C:: the volume comes up Protected.
    ASSERT_TRUE(c().call(ctl::kProtectAtNextStart).ok());
    c().stop();
    std::string error;
    ASSERT_TRUE(c().start(&error)) << error;
    ASSERT_EQ(c().state(), raw(ctl::FilterState::Protected));
    std::string out;
    EXPECT_EQ(deploy(write(two_drives()), &out), 5) << out;
    EXPECT_NE(out.find("Der Schutz ist aktiv. Bitte deaktivieren Sie den zorvik!"),
              std::string::npos)
        << out;
    EXPECT_EQ(stored_digest(), digest_bytes(kOldPassword));
    EXPECT_EQ(selection(d()), ctl::drive_selection::kUnconfigured);
}

TEST_F(DeployText, UserWithoutRightsChangesNothing) {
    ZV_REQUIRE_TOOLS("setpriv", "root");
    // The user "nobody", in no admin group, must still be able to read the file.
    const auto file = write(two_drives());
    std::filesystem::permissions(
        tmp.path(), std::filesystem::perms::others_read | std::filesystem::perms::others_exec,
        std::filesystem::perm_options::add);
    const auto p = paths();
    std::string out;
    EXPECT_EQ(test::run({"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups",
                         ZV_DEPLOY_PATH, "--text", "--config", file.string(), "--root",
                         p.root.string(), "--run", p.run.string()},
                        &out),
              3)
        << out;
    EXPECT_NE(out.find("Bitte melden Sie sich als Administrator an!"), std::string::npos) << out;
    EXPECT_EQ(out.find("Lade Konfiguration"), std::string::npos) << out;
    EXPECT_EQ(stored_digest(), digest_bytes(kOldPassword));
}

TEST_F(DeployText, MissingFileAndBadArguments) {
    std::string out;
    EXPECT_EQ(deploy(tmp.path() / "fehlt.ini", &out), 2);
    EXPECT_NE(out.find("Datei unattended.ini nicht gefunden..."), std::string::npos) << out;
    EXPECT_EQ(test::run({ZV_DEPLOY_PATH, "--text", "--bogus"}, &out), 64);
}

// The program itself in its window (offscreen): the bar runs to its end, then the restart.
TEST_F(DeployText, TheProgramInItsWindowAppliesTheFileAndRestarts) {
    const auto p = paths();
    std::string out;
    ASSERT_EQ(test::run({ZV_DEPLOY_PATH, "--config", write(two_drives()).string(), "--root",
                         p.root.string(), "--run", p.run.string()},
                        &out, std::chrono::seconds(90), true,
                        {"QT_QPA_PLATFORM=offscreen",
                         "ZORVIK_POWER_CMD_FORCED_RESTART=touch " + restarted().string()}),
              0)
        << out;
    EXPECT_EQ(stored_digest(), digest_bytes("Sch\xF6n-neu"));
    for (auto* s : {&c(), &d()}) EXPECT_EQ(selection(*s), ctl::drive_selection::kProtected);
    EXPECT_TRUE(std::filesystem::exists(restarted()));
}

}  // namespace
}  // namespace zv::deploy
