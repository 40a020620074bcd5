// The plain seams: translate() hook, scripted boxes and the manual clock the presenters rely on.
#include <gtest/gtest.h>

#include "gui/translate.h"
#include "testing/scripted_dialogs.h"

namespace zv::gui {
namespace {

std::string shout(const char*, const char* text) { return std::string(text) + "!"; }

TEST(Translate, IdentityUntilAProgramInstallsAHook) {
    EXPECT_EQ(translate("Deploy", "Lade Konfiguration..."), "Lade Konfiguration...");
    set_translator(shout);
    EXPECT_EQ(translate("Deploy", "Übersicht"), "Übersicht!");
    set_translator(nullptr);
    EXPECT_EQ(translate("Deploy", "Übersicht"), "Übersicht");
}

TEST(ManualClock, RepeatingTimerFiresOncePerIntervalAndStops) {
    testing::ManualClock clock;
    int fired = 0;
    auto timer = clock.make_timer([&] { ++fired; });
    timer->start(std::chrono::milliseconds(150), true);
    clock.advance(std::chrono::milliseconds(449));
    EXPECT_EQ(fired, 2);
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(fired, 3);
    timer->stop();
    clock.advance(std::chrono::seconds(5));
    EXPECT_EQ(fired, 3);
}

TEST(ScriptedDialogs, UnscriptedBoxGetsItsPreselectedButton) {
    testing::ScriptedDialogs d;
    d.answer(Answer::no);
    EXPECT_FALSE(d.ask_yes_no("c", "first"));
    EXPECT_EQ(d.ask_yes_no_cancel("c", "second", Answer::cancel), Answer::cancel);
    EXPECT_EQ(d.texts(), (std::vector<std::string>{"first", "second"}));
}

}  // namespace
}  // namespace zv::gui
