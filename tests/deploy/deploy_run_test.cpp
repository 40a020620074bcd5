// The deploy run against fake volumes: every failure row, the log, what is applied and
// the finishing worker.
#include <gtest/gtest.h>

#include <set>

#include "deploy_fixture.h"
#include "secure/identity.h"
#include "secure/trust.h"
#include "stores/station_secure_state.h"

namespace zv::deploy {
namespace {

using namespace std::chrono_literals;
using platform::PowerAction;

const std::string kNoConfig =
    "Datei unattended.ini nicht gefunden...\nDiese Datei muß im selben Verzeichnis wie die "
    "deploy.exe liegen!";
const std::string kNotAdmin =
    "Der Angemeldete Benutzer verfügt über unzureichende Rechte.\nBitte melden Sie sich als "
    "Administrator an!";
const std::string kAccess =
    "Unautorisierter Zugriff. Import konnte nicht durchgeführt werden.\nÜberprüfen Sie die "
    "Kennwörter!";
const std::string kProtected = "Der Schutz ist aktiv. Bitte deaktivieren Sie den zorvik!";

UnattendedConfig two_drives() {
    UnattendedConfig c;
    c.version = 4;
    c.active = false;
    c.drive_entries = {"Laufwerk C:", "Laufwerk D:"};
    c.crypt = true;
    c.password = "neu";
    c.current_password = "alt";
    return c;
}

class DeployRunTest : public ::testing::Test {
  protected:
    Outcome run(const UnattendedConfig& c, DeployOptions options = {}) {
        write_config(pc.config_path(), c);
        return run_file(pc.config_path(), options);
    }
    Outcome run_file(const std::filesystem::path& file, DeployOptions options = {}) {
        deploy = std::make_unique<DeployRun>(
            driver, dialogs, clock, view, [this] { return admin; }, options);
        return deploy->start(file, [this](Outcome o) { finished.push_back(o); });
    }

    DeployPc pc;
    DriverCalls driver = pc.driver();
    testing::ScriptedDialogs dialogs;
    testing::ManualClock clock;
    RecordingView view;
    bool admin = true;
    std::unique_ptr<DeployRun> deploy;
    std::vector<Outcome> finished;
};

TEST(BoolText, EveryKind) {
    const struct {
        const char* kind;
        const char* yes;
        const char* no;
    } cases[] = {{"STAT", "AKTIV", "INAKTIV"},
                 {"BOL", "WAHR", "UNWAHR"},
                 {"LAN", "RICHTIG", "FALSCH"},
                 {"JAN", "JA", "NEIN"},
                 {"stat", "TYPE unbekannt", "TYPE unbekannt"},
                 {"", "TYPE unbekannt", "TYPE unbekannt"}};
    for (const auto& c : cases) {
        EXPECT_EQ(bool_text(c.kind, true), c.yes) << c.kind;
        EXPECT_EQ(bool_text(c.kind, false), c.no) << c.kind;
    }
}

// ---- Refused runs: the message(s), the exit status, nothing changed --------------------

enum class Setup {
    missing_file,
    folder_as_file,
    not_admin,
    wrong_password,
    drive_protected,
    both,
    digest_unreadable,
    no_digest_other_password
};

struct Refusal {
    const char* name;
    Setup setup;
    Outcome outcome;
    std::vector<std::string> messages;
    bool logs;  // the setup was read and logged before the refusal
};

class Refused : public DeployRunTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(Refused, ShowsItsMessagesAndChangesNothing) {
    const Refusal& r = GetParam();
    UnattendedConfig c = two_drives();
    c.active = true;
    write_config(pc.config_path(), c);
    std::filesystem::path file = pc.config_path();
    switch (r.setup) {
        case Setup::missing_file:
            file = pc.dir.path() / "nothing.ini";
            break;
        case Setup::folder_as_file:
            file = pc.dir.path();
            break;
        case Setup::not_admin:
            admin = false;
            break;
        case Setup::wrong_password:
            pc.set_digest(digest_of("anders"));
            break;
        case Setup::drive_protected:
            pc.set_state(pc.d, ctl::FilterState::Protected);
            break;
        case Setup::both:
            pc.set_digest(digest_of("anders"));
            pc.set_state(pc.c, ctl::FilterState::Protected);
            break;
        case Setup::digest_unreadable:
            pc.c.stop();
            break;
        case Setup::no_digest_other_password:
            pc.set_digest({});
            break;
    }
    const Md5Digest before = pc.digest();

    EXPECT_EQ(run_file(file), r.outcome);

    EXPECT_EQ(dialogs.texts(), r.messages);
    for (const auto& m : dialogs.shown) {
        EXPECT_EQ(m.icon, gui::Icon::error);
        EXPECT_EQ(m.caption, "Fehler");
    }
    EXPECT_EQ(view.log.empty(), !r.logs);
    EXPECT_TRUE(pc.changes(pc.c).empty());
    EXPECT_TRUE(pc.changes(pc.d).empty());
    EXPECT_EQ(pc.digest(), before);
    EXPECT_TRUE(pc.power.calls().empty());
    EXPECT_TRUE(finished.empty());
    EXPECT_FALSE(deploy->worker_running());
}

INSTANTIATE_TEST_SUITE_P(
    Rows, Refused,
    ::testing::Values(
        Refusal{"MissingFile", Setup::missing_file, Outcome::no_config, {kNoConfig}, false},
        Refusal{
            "FolderInsteadOfFile", Setup::folder_as_file, Outcome::no_config, {kNoConfig}, false},
        Refusal{"NotAdmin", Setup::not_admin, Outcome::not_admin, {kNotAdmin}, false},
        Refusal{
            "WrongCurrentPassword", Setup::wrong_password, Outcome::access_denied, {kAccess}, true},
        Refusal{"UnlistedDriveProtected",
                Setup::drive_protected,
                Outcome::protection_active,
                {kProtected},
                true},
        Refusal{"BothAccessFirst",
                Setup::both,
                Outcome::access_denied_and_protection_active,
                {kAccess, kProtected},
                true},
        Refusal{
            "DigestUnreadable", Setup::digest_unreadable, Outcome::access_denied, {kAccess}, true},
        Refusal{"NoDigestSetAndNotTheDefaultPassword",
                Setup::no_digest_other_password,
                Outcome::access_denied,
                {kAccess},
                true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ExitStatus, DistinctPerRow) {
    std::set<int> seen;
    for (Outcome o : {Outcome::applied, Outcome::no_config, Outcome::not_admin,
                      Outcome::access_denied, Outcome::protection_active,
                      Outcome::access_denied_and_protection_active, Outcome::restart_failed})
        EXPECT_TRUE(seen.insert(exit_status(o)).second);
    EXPECT_EQ(exit_status(Outcome::applied), 0);
}

// ---- Applied runs ---------------------------------------------------------------------

TEST_F(DeployRunTest, LogsTheSetupLineByLine) {
    UnattendedConfig c = two_drives();
    c.drive_entries = {"Laufwerk D:", "Laufwerk C:", "C:"};  // file order; short entry: no name
    c.version = 2;
    c.usb_level = 3;
    c.active = true;
    c.reboot = false;
    c.summary = true;
    EXPECT_EQ(run(c), Outcome::applied);
    EXPECT_EQ(view.log, (std::vector<std::string>{
                            "Lade Konfiguration...", "zorvik Version: 2", "Status: AKTIV",
                            "Geschützte(s) Laufwerk(e):", "Laufwerk D:", "Laufwerk C:", "Laufwerk ",
                            "USB-Level: 3", "Neustart :NEIN", "Zusammenfassung anzeigen: JA"}));
    EXPECT_TRUE(dialogs.shown.empty());  // the empty name fails quietly
}

// The file's site key reaches ROOT/secure/site, where the service takes it at its next start;
// only when the run applies the setup, and never a key that does not read.
TEST_F(DeployRunTest, TheSiteKeyGoesWhereTheServiceReadsIt) {
    const auto site = secure::KeyPair::generate();
    const auto earlier = secure::KeyPair::generate();
    const std::string good = secure::site_key_text(site.public_key());
    std::string flipped = good;
    flipped[12] = flipped[12] == 'A' ? 'B' : 'A';
    struct Case {
        const char* what;
        std::string key;
        const char* current_password;
        Outcome outcome;
        bool pinned_now;     // the new key, else the earlier one stays
        std::string logged;  // the run's last log line; empty: none about the key
        std::vector<std::string> boxes;
    };
    const Case cases[] = {
        {"a site key",
         good,
         "alt",
         Outcome::applied,
         true,
         "Site-Schlüssel: " + secure::fingerprint(site.public_key()),
         {}},
        {"none in the file", "", "alt", Outcome::applied, false, "", {}},
        // Put before the user too, not only in the log.
        {"a damaged one",
         flipped,
         "alt",
         Outcome::applied,
         false,
         "Site-Schlüssel ungültig, nicht übernommen",
         {"Der Site-Schlüssel der Datei ist ungültig."}},
        {"not the PC's password", good, "falsch", Outcome::access_denied, false, "", {kAccess}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DeployPc fresh;
        const auto folder = stores::station_secure_folder(fresh.paths().root);
        ASSERT_TRUE(stores::write_pinned_site(folder, earlier.public_key(), ""));
        DriverCalls calls = fresh.driver();
        testing::ScriptedDialogs boxes;
        RecordingView log;
        UnattendedConfig config = two_drives();
        config.site_key = c.key;
        config.current_password = c.current_password;
        write_config(fresh.config_path(), config);
        DeployOptions options;
        options.station_root = fresh.paths().root;
        DeployRun deploy_run(
            calls, boxes, clock, log, [] { return true; }, options);
        EXPECT_EQ(deploy_run.start(fresh.config_path(), {}), c.outcome);

        const auto state = stores::read_station_secure_state(folder);
        ASSERT_TRUE(state) << state.error();
        EXPECT_EQ(state->pinned, c.pinned_now ? site.public_key() : earlier.public_key());
        const bool about_key = log.log.back().starts_with("Site-Schlüssel");
        EXPECT_EQ(about_key ? log.log.back() : "", c.logged);
        EXPECT_EQ(boxes.texts(), c.boxes);
    }
}

TEST_F(DeployRunTest, InactiveWithTwoDrivesSelectsBothAndLeavesThemUnprotected) {
    EXPECT_EQ(run(two_drives()), Outcome::applied);
    for (auto* v : {&pc.c, &pc.d}) {
        EXPECT_EQ(pc.selection(*v), ctl::drive_selection::kProtected);
        EXPECT_EQ(pc.mode(*v), raw(ctl::ProtectionMode::Off));
    }
    EXPECT_EQ(pc.changes(pc.c),
              (std::vector<std::uint32_t>{ctl::kSetPasswordDigest, ctl::kSetDriveSelection,
                                          ctl::kUnprotect}));
    EXPECT_EQ(pc.digest(), digest_of("neu"));
    EXPECT_EQ(finished, std::vector<Outcome>{Outcome::applied});
    EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(DeployRunTest, ActiveProtectsOnlyTheListedDrives) {
    UnattendedConfig c = two_drives();
    c.active = true;
    c.drive_entries = {"Laufwerk D:"};
    EXPECT_EQ(run(c), Outcome::applied);
    EXPECT_EQ(pc.mode(pc.d), raw(ctl::ProtectionMode::On));
    EXPECT_EQ(pc.selection(pc.d), ctl::drive_selection::kProtected);
    EXPECT_EQ(pc.changes(pc.c), std::vector<std::uint32_t>{ctl::kSetPasswordDigest});
    EXPECT_EQ(pc.mode(pc.c), raw(ctl::ProtectionMode::Off));
    EXPECT_EQ(pc.selection(pc.c), ctl::drive_selection::kUnconfigured);
}

TEST_F(DeployRunTest, PasswordsAreWindows1252WhateverTheirForm) {
    // "ö" is one byte, 0xF6, in the file and in the digest.
    for (bool crypt : {false, true}) {
        for (int version : {1, 4}) {
            DeployPc fresh;
            DriverCalls d = fresh.driver();
            fresh.set_digest(digest_of("alt\xF6"));
            UnattendedConfig c = two_drives();
            c.version = version;
            c.crypt = crypt;
            c.current_password = "alt\xF6";
            c.password = "Schl\xFCssel\xF6";
            write_config(fresh.config_path(), c);
            DeployRun r(d, dialogs, clock, view, [] { return true; });
            EXPECT_EQ(r.start(fresh.config_path(), nullptr), Outcome::applied) << crypt << version;
            EXPECT_EQ(fresh.digest(), md5(std::string("Schl\xFCssel\xF6"))) << crypt << version;
        }
    }
}

TEST_F(DeployRunTest, EmptyNewPasswordStoresTheDigestOfTheEmptyText) {
    UnattendedConfig c = two_drives();
    c.password.clear();
    EXPECT_EQ(run(c), Outcome::applied);
    EXPECT_EQ(pc.digest(), md5(std::string()));
}

TEST_F(DeployRunTest, PcWithoutPasswordTakesTheDefaultPassword) {
    pc.set_digest({});
    UnattendedConfig c = two_drives();
    c.current_password = DefaultPassword().windows1252();
    EXPECT_EQ(run(c), Outcome::applied);
    EXPECT_EQ(pc.digest(), digest_of("neu"));
}

// ---- The finishing worker -------------------------------------------------------------

TEST_F(DeployRunTest, SummaryRunsTheBarForFifteenSecondsThenRestarts) {
    UnattendedConfig c = two_drives();
    c.summary = true;
    c.reboot = true;
    EXPECT_EQ(run(c), Outcome::applied);
    EXPECT_TRUE(deploy->worker_running());
    EXPECT_EQ(view.progress, std::vector<int>{0});
    clock.advance(150ms * 99);
    EXPECT_EQ(view.progress.back(), 99);
    EXPECT_TRUE(finished.empty());
    EXPECT_TRUE(pc.power.calls().empty());
    clock.advance(150ms);
    EXPECT_EQ(view.progress.size(), 101u);
    EXPECT_EQ(view.progress.back(), 100);
    EXPECT_EQ(pc.power.calls(), std::vector<PowerAction>{PowerAction::ForcedRestart});
    EXPECT_EQ(finished, std::vector<Outcome>{Outcome::applied});
    clock.advance(10s);
    EXPECT_EQ(view.progress.size(), 101u);
}

struct Finish {
    const char* name;
    bool summary, reboot, refuse;
    std::vector<PowerAction> power;
    Outcome outcome;
    std::size_t messages;
};

class Finishing : public DeployRunTest, public ::testing::WithParamInterface<Finish> {};

TEST_P(Finishing, EndsAtOnceWithoutTheBar) {
    const Finish& f = GetParam();
    DeployPc other;
    other.refuse_restart = f.refuse;
    DriverCalls d = other.driver();
    UnattendedConfig c = two_drives();
    c.summary = f.summary;
    c.reboot = f.reboot;
    write_config(other.config_path(), c);
    DeployOptions options;
    options.summary_pause = false;  // the terminal form
    DeployRun r(
        d, dialogs, clock, view, [] { return true; }, options);
    EXPECT_EQ(r.start(other.config_path(), [this](Outcome o) { finished.push_back(o); }),
              Outcome::applied);
    EXPECT_EQ(finished, std::vector<Outcome>{f.outcome});
    EXPECT_EQ((f.refuse ? other.refusing_power : other.power).calls(), f.power);
    EXPECT_EQ(dialogs.shown.size(), f.messages);
    EXPECT_TRUE(view.progress.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Rows, Finishing,
    ::testing::Values(
        Finish{"NoRestart", false, false, false, {}, Outcome::applied, 0},
        Finish{
            "RestartAtOnce", false, true, false, {PowerAction::ForcedRestart}, Outcome::applied, 0},
        Finish{"SummaryWithoutPause",
               true,
               true,
               false,
               {PowerAction::ForcedRestart},
               Outcome::applied,
               0},
        Finish{"RestartRefused",
               false,
               true,
               true,
               {PowerAction::ForcedRestart},
               Outcome::restart_failed,
               1}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zv::deploy
