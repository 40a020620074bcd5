#include "manager/deactivate_presenter.h"

#include <gtest/gtest.h>

#include "tests/manager/manager_fixture.h"

namespace zv::manager {
namespace {

using FS = ctl::FilterState;
using gui::Answer;
namespace sel = ctl::drive_selection;

TDateTime at(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    return *encode_date_time({y, mo, d, h, mi, s});
}

TEST(DeactivationDatesTest, EndOfDayAndChosenTime) {
    const std::pair<TDateTime, TDateTime> today[] = {
        {at(2026, 12, 13, 23, 59), at(2026, 12, 14)},
        {at(2026, 12, 13), at(2026, 12, 14)},
        {at(2026, 12, 31, 12), at(2027, 1, 1)},
        {at(2028, 2, 28, 8), at(2028, 2, 29)},
    };
    for (const auto& [now, until] : today) EXPECT_EQ(end_of_today(now), until) << now;

    // The date's whole day with the picker's time of day; what the date picker carries as
    // time and what the time picker carries as date count for nothing.
    EXPECT_EQ(until_of(at(2027, 3, 1, 17, 5), at(2020, 1, 1, 6, 30, 15)),
              at(2027, 3, 1, 6, 30, 15));
    EXPECT_EQ(until_of(at(2027, 3, 1), at(2027, 3, 1)), at(2027, 3, 1));

    EXPECT_EQ(until_label(at(2027, 3, 1, 6, 30, 15)),
              "Schutz wird nach dem Neustart\nbis zum 01.03.2027 06:30:15 deaktiviert");
    EXPECT_EQ(until_label(at(2027, 3, 1)),
              "Schutz wird nach dem Neustart\nbis zum 01.03.2027 deaktiviert");
}

class DeactivateTest : public test::ManagerFixture {
  protected:
    void SetUp() override {
        ManagerFixture::SetUp();
        add_d();
        dialog.close = [&] { log.push_back("close"); };
        dialog.show_main = [&] { log.push_back("main"); };
    }
    TDateTime now = at(2026, 12, 13, 23, 59);
    MainPresenter main{env};
    DeactivatePresenter dialog{env, main, [this] { return now; }};
    std::vector<std::string> log;
};

TEST_F(DeactivateTest, OptionTextsAndFields) {
    dialog.show(false);
    EXPECT_EQ(dialog.option_text(),
              "Der Schutz wird bis zur nächsten \nmanuellen Aktivierung ausgeschaltet.");
    EXPECT_FALSE(dialog.count_visible() || dialog.date_visible());
    dialog.choose(DeactivateOption::Until);
    EXPECT_TRUE(dialog.date_visible());
    EXPECT_EQ(dialog.date(), now);
    EXPECT_EQ(dialog.time(), now);
    dialog.choose(DeactivateOption::Permanent);
    EXPECT_EQ(dialog.option_text(),
              "Schutz wird bis zum nächsten \nmanuellen Aktivieren ausgeschaltet!");
    dialog.set_count(0);
    EXPECT_EQ(dialog.count(), 1);
    dialog.set_count(150);
    EXPECT_EQ(dialog.count(), 99);
}

TEST_F(DeactivateTest, EachOptionPreparesTheDriver) {
    struct Case {
        DeactivateOption option;
        ctl::ProtectionMode c_mode;
        std::uint64_t c_argument;
        ctl::ProtectionMode d_mode;  // D: is not protected
        const char* label;
    };
    const auto midnight = *filetime_from_tdatetime(at(2026, 12, 14));
    const auto chosen = *filetime_from_tdatetime(at(2027, 1, 2, 7, 45));
    const Case cases[] = {
        {DeactivateOption::Permanent, ctl::ProtectionMode::Off, 0, ctl::ProtectionMode::Off,
         "Schutz wird nach dem Neustart dauerhaft deaktiviert"},
        {DeactivateOption::Restarts, ctl::ProtectionMode::OffForRestarts, 2,
         ctl::ProtectionMode::On, "Schutz wird nach dem Neustart für 2 Neustart(s) deaktiviert"},
        {DeactivateOption::Today, ctl::ProtectionMode::OffUntilDate, midnight,
         ctl::ProtectionMode::On, "Schutz wird nach dem Neustart für einen Tag deaktiviert"},
        {DeactivateOption::Until, ctl::ProtectionMode::OffUntilDate, chosen,
         ctl::ProtectionMode::On,
         "Schutz wird nach dem Neustart\nbis zum 02.01.2027 07:45:00 deaktiviert"},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.label);
        for (auto* v : {&c, &d}) {
            auto g = v->lock();
            v->data().mode = raw(ctl::ProtectionMode::On);
            v->data().argument = 0;
        }
        set(c, FS::Protected, sel::kProtected);
        set(d, FS::Passthrough, sel::kUnconfigured);
        log.clear();
        dialog.show(false);
        dialog.choose(tc.option);
        dialog.set_count(2);
        dialog.set_date(at(2027, 1, 2, 13));
        dialog.set_time(at(2001, 5, 5, 7, 45));
        dialogs.answer(Answer::no);
        EXPECT_TRUE(dialog.execute());
        EXPECT_EQ(mode_of(c), raw(tc.c_mode));
        EXPECT_EQ(argument_of(c), tc.c_argument);
        EXPECT_EQ(mode_of(d), raw(tc.d_mode));
        EXPECT_EQ(main.view().status_label, tc.label);
        EXPECT_EQ(main.view().picture, Picture::pending);
        EXPECT_TRUE(main.view().can_activate);
        EXPECT_FALSE(main.view().can_deactivate);
        EXPECT_EQ(log, (std::vector<std::string>{"close", "main"}));
    }
    EXPECT_TRUE(power.calls().empty());
    dialogs.answer(Answer::yes);
    dialog.execute();
    EXPECT_EQ(power.calls().size(), 1u);
}

TEST_F(DeactivateTest, RestartsWithNothingProtectedStillOffersTheRestart) {
    set(c, FS::Passthrough, sel::kProtected);
    set(d, FS::Passthrough, sel::kProtected);
    dialog.show(true);
    dialog.choose(DeactivateOption::Restarts);
    EXPECT_TRUE(dialog.execute());
    EXPECT_EQ(count_of(c, ctl::kUnprotectForRestarts) + count_of(d, ctl::kUnprotectForRestarts),
              0u);
    EXPECT_EQ(dialogs.shown.size(), 1u);
    // Opened from the sign-in window: the main window stays hidden.
    EXPECT_EQ(log, std::vector<std::string>{"close"});
    dialog.cancel();
    EXPECT_EQ(log, (std::vector<std::string>{"close", "close"}));
}

TEST_F(DeactivateTest, RefusalIsNotReportedAsDone) {
    set(c, FS::Protected, sel::kProtected);
    set(d, FS::Failed, sel::kProtected);  // refuses every change
    dialog.show(false);
    EXPECT_FALSE(dialog.execute());
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].icon, gui::Icon::error);
    EXPECT_EQ(main.view().picture, Picture::protected_on);
    EXPECT_TRUE(log.empty());  // the dialog stays open
}

}  // namespace
}  // namespace zv::manager
