// The status display's logic: the look for the service, the visibility modes, the status
// records and commit notices, the about box's 15 s, starting the Manager and the
// "Shutdown Setting" at start.
#include <gtest/gtest.h>

#include "control/ufunc.h"
#include "statusdisplay/status_presenter.h"
#include "testing/scripted_dialogs.h"
#include "testing/temp_dir.h"

namespace zv::statusdisplay {
namespace {

using namespace std::chrono_literals;
using platform::Hive;

class FakeStation : public StationLink {
  public:
    bool service_running() override { return running; }
    void request_status() override {
        ++requests;
        if (answer) answer();
    }
    bool start_program(const std::filesystem::path& program,
                       const std::filesystem::path& folder) override {
        started.emplace_back(program, folder);
        return true;
    }
    bool running = false;
    int requests = 0;
    std::function<void()> answer;  // what the service does on "zvk"
    std::vector<std::pair<std::filesystem::path, std::filesystem::path>> started;
};

TrayStatusRecord record(const std::string& status, const std::string& driver = "4.0.1.7") {
    TrayStatusRecord r;
    r.driver_version = driver;
    r.overall_status = status;
    return r;
}

class StatusPresenterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(dir.path().empty());
        presenter.on_change = [this] { ++changes; };
    }
    // The service runs and answers every "zvk" with a record of `status`.
    void service_answers(const std::string& status) {
        station.running = true;
        station.answer = [this, status] { presenter.status_record(record(status)); };
    }
    void set_tray_mode(std::int32_t mode) { ASSERT_TRUE(SetTrayIconMode(registry, mode)); }

    test::TempDir dir;
    platform::Registry registry{dir.path() / "registry.db"};
    FakeStation station;
    testing::ManualClock clock;
    StatusPresenter presenter{registry, station, clock};
    int changes = 0;
};

TEST_F(StatusPresenterTest, StartsHiddenWithProtectionOffImageAndLooksForTheService) {
    presenter.start();
    EXPECT_EQ(presenter.tray(), (TrayState{false, TrayImage::ProtectionOff, ""}));
    EXPECT_TRUE(presenter.looking_for_service());
    // No service: every tick only looks, nothing is sent and the icon stays hidden.
    clock.advance(5s);
    EXPECT_EQ(station.requests, 0);
    EXPECT_FALSE(presenter.tray().visible);
    EXPECT_TRUE(presenter.looking_for_service());
}

TEST_F(StatusPresenterTest, AskingEverySecondUntilARecordArrivesThenStopsForGood) {
    presenter.start();
    station.running = true;  // the service runs but its record does not come
    clock.advance(3s + 100ms);
    EXPECT_EQ(station.requests, 3);
    EXPECT_TRUE(presenter.looking_for_service());
    EXPECT_FALSE(presenter.tray().visible);

    // A record that arrives after the 100 ms look counts at the next tick.
    presenter.status_record(record("Aktiviert"));
    EXPECT_FALSE(presenter.tray().visible);
    clock.advance(950ms);
    EXPECT_EQ(station.requests, 4);
    EXPECT_TRUE(presenter.looking_for_service());  // the 100 ms have not passed yet
    clock.advance(50ms);
    EXPECT_FALSE(presenter.looking_for_service());
    EXPECT_EQ(presenter.tray(), (TrayState{true, TrayImage::ProtectionOn, "Schutz ist aktiviert"}));
    clock.advance(10s);
    EXPECT_EQ(station.requests, 4);
}

// "zvtray" against the status at the service's first answer.
struct VisibilityCase {
    const char* name;
    std::optional<std::int32_t> mode;  // nullopt: no value stored
    const char* status;
    TrayState expected;
};

class TrayVisibilityTest : public StatusPresenterTest,
                           public ::testing::WithParamInterface<VisibilityCase> {};

TEST_P(TrayVisibilityTest, FirstAnswerAppliesTheMode) {
    const auto& c = GetParam();
    if (c.mode) set_tray_mode(*c.mode);
    presenter.start();
    service_answers(c.status);
    clock.advance(1100ms);
    EXPECT_FALSE(presenter.looking_for_service());
    EXPECT_EQ(presenter.tray(), c.expected);
}

const TrayState kOnShown{true, TrayImage::ProtectionOn, "Schutz ist aktiviert"};
const TrayState kOffShown{true, TrayImage::ProtectionOff, "Schutz ist deaktiviert"};
const TrayState kOnHidden{false, TrayImage::ProtectionOn, "Schutz ist aktiviert"};
const TrayState kOffHidden{false, TrayImage::ProtectionOff, "Schutz ist deaktiviert"};

INSTANTIATE_TEST_SUITE_P(
    Modes, TrayVisibilityTest,
    ::testing::Values(VisibilityCase{"NoValueOn", std::nullopt, "Aktiviert", kOnShown},
                      VisibilityCase{"AlwaysOn", 0, "Aktiviert", kOnShown},
                      VisibilityCase{"AlwaysOff", 0, "Deaktiviert", kOffShown},
                      VisibilityCase{"NeverOn", 1, "Aktiviert", kOnHidden},
                      VisibilityCase{"NeverOff", 1, "Deaktiviert", kOffHidden},
                      VisibilityCase{"WhileOffOn", 2, "Aktiviert", kOnHidden},
                      VisibilityCase{"WhileOffOff", 2, "Deaktiviert", kOffShown},
                      VisibilityCase{"UnknownModeShown", 7, "Deaktiviert", kOffShown},
                      VisibilityCase{"UnknownStatusKeepsImage", 0, "kaputt",
                                     TrayState{true, TrayImage::ProtectionOff, ""}},
                      VisibilityCase{"UnknownStatusWhileOffHidden", 2, "kaputt",
                                     TrayState{false, TrayImage::ProtectionOff, ""}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StatusPresenterTest, CommitThenZvoffShowsCommittingThenProtectionOff) {
    presenter.start();
    service_answers("Aktiviert");
    clock.advance(1100ms);
    ASSERT_EQ(presenter.tray(), kOnShown);

    presenter.notice("commit");
    EXPECT_EQ(presenter.tray(),
              (TrayState{true, TrayImage::Committing, "Änderungen werden übernommen"}));
    presenter.notice("zvoff");
    EXPECT_EQ(presenter.tray(), kOffShown);
    presenter.notice("zvon");
    EXPECT_EQ(presenter.tray(), kOnShown);
}

TEST_F(StatusPresenterTest, OtherNoticesChangeNothing) {
    presenter.start();
    service_answers("Aktiviert");
    clock.advance(1100ms);
    const int before = changes;
    for (const char* text : {"", "Commit", "commit ", "zvof", "zvoffx", "reload"})
        presenter.notice(text);
    EXPECT_EQ(presenter.tray(), kOnShown);
    EXPECT_EQ(changes, before);
}

TEST_F(StatusPresenterTest, NoticesBeforeTheFirstAnswerChangeTheImageButNotTheVisibility) {
    presenter.start();
    presenter.notice("commit");
    EXPECT_EQ(presenter.tray().image, TrayImage::Committing);
    EXPECT_FALSE(presenter.tray().visible);
    presenter.notice("zvoff");
    EXPECT_EQ(presenter.tray(), kOffHidden);
    EXPECT_TRUE(presenter.looking_for_service());
}

TEST_F(StatusPresenterTest, LaterRecordsFollowTheStatus) {
    presenter.start();
    service_answers("Deaktiviert");
    clock.advance(1100ms);
    ASSERT_EQ(presenter.tray(), kOffShown);
    presenter.status_record(record("Aktiviert", "4.0.2.0"));
    EXPECT_EQ(presenter.tray(), kOnShown);
    EXPECT_EQ(presenter.driver_version(), "4.0.2.0");
    presenter.status_record(record("Deaktiviert"));
    EXPECT_EQ(presenter.tray(), kOffShown);
}

// "Only while protection is off" means it: a commit turns protection off for the rest
// of the session, so the icon appears; a later "Aktiviert" hides it again.
TEST_F(StatusPresenterTest, WhileOffModeFollowsEveryChange) {
    set_tray_mode(2);
    presenter.start();
    service_answers("Aktiviert");
    clock.advance(1100ms);
    ASSERT_EQ(presenter.tray(), kOnHidden);
    presenter.notice("commit");
    EXPECT_FALSE(presenter.tray().visible);
    presenter.notice("zvoff");
    EXPECT_EQ(presenter.tray(), kOffShown);
    presenter.status_record(record("Aktiviert"));
    EXPECT_EQ(presenter.tray(), kOnHidden);
}

TEST_F(StatusPresenterTest, TrayModeIsReadOnceAtTheFirstAnswer) {
    presenter.start();
    service_answers("Deaktiviert");
    clock.advance(1100ms);
    ASSERT_EQ(presenter.tray(), kOffShown);
    set_tray_mode(1);  // takes effect at the next start only
    presenter.status_record(record("Aktiviert"));
    EXPECT_EQ(presenter.tray(), kOnShown);
}

TEST_F(StatusPresenterTest, AboutBoxShowsVersionsAndClosesAfter15Seconds) {
    ASSERT_TRUE(
        registry.write_string(Hive::LocalMachine, kProductKey, "Version", "zorvik4.0.0.12"));
    presenter.start();
    service_answers("Aktiviert");
    clock.advance(1100ms);

    presenter.show_about();
    EXPECT_TRUE(presenter.about().open);
    EXPECT_EQ(presenter.about().version, "zorvik4.0.0.12");
    EXPECT_EQ(presenter.about().driver, "4.0.1.7");
    clock.advance(14999ms);
    EXPECT_TRUE(presenter.about().open);
    clock.advance(1ms);
    EXPECT_FALSE(presenter.about().open);
}

TEST_F(StatusPresenterTest, AboutBoxOpenedAgainGetsAFresh15Seconds) {
    presenter.start();
    presenter.show_about();
    EXPECT_EQ(presenter.about().driver, "");  // no record yet: nothing to show
    clock.advance(10s);
    presenter.close_about();  // "Schließen"
    EXPECT_FALSE(presenter.about().open);
    presenter.show_about();
    clock.advance(10s);
    EXPECT_TRUE(presenter.about().open);  // the old timer does not close the new box
    clock.advance(5s);
    EXPECT_FALSE(presenter.about().open);
}

TEST_F(StatusPresenterTest, ConfigureStartsTheManagerInItsFolder) {
    presenter.start();
    presenter.configure();
    EXPECT_TRUE(station.started.empty());  // no "Path": nothing to start

    ASSERT_TRUE(registry.write_string(Hive::LocalMachine, kProductKey, "Path", "/opt/zorvik"));
    presenter.configure();
    ASSERT_EQ(station.started.size(), 1u);
    EXPECT_EQ(station.started[0].first, std::filesystem::path("/opt/zorvik/zvkm"));
    EXPECT_EQ(station.started[0].second, std::filesystem::path("/opt/zorvik"));
}

// "shutdown" -> "Shutdown Setting" at start: 0, 1, 2 become 1, 0, 4, only where the
// value exists; no choice or an unknown one leaves it alone.
struct ShutdownCase {
    const char* name;
    std::optional<std::int32_t> choice;
    bool setting_exists;
    std::optional<std::uint32_t> expected;
};

class ShutdownSettingTest : public StatusPresenterTest,
                            public ::testing::WithParamInterface<ShutdownCase> {};

TEST_P(ShutdownSettingTest, AppliedAtStart) {
    const auto& c = GetParam();
    if (c.choice) {
        ASSERT_TRUE(SetShutdownChoice(registry, *c.choice));
    }
    if (c.setting_exists) {
        ASSERT_TRUE(registry.write_dword(Hive::CurrentUser, kExplorerKey, "Shutdown Setting", 99));
    }
    presenter.start();
    auto value = registry.read_dword(Hive::CurrentUser, kExplorerKey, "Shutdown Setting");
    if (c.expected) {
        ASSERT_TRUE(value);
        EXPECT_EQ(*value, *c.expected);
    } else {
        EXPECT_FALSE(value);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Choices, ShutdownSettingTest,
    ::testing::Values(ShutdownCase{"LogOff", 0, true, 1u}, ShutdownCase{"PowerOff", 1, true, 0u},
                      ShutdownCase{"Restart", 2, true, 4u},
                      ShutdownCase{"NoChoiceLeavesIt", std::nullopt, true, 99u},
                      ShutdownCase{"UnknownChoiceLeavesIt", 5, true, 99u},
                      ShutdownCase{"NoSettingNotCreated", 2, false, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zv::statusdisplay
