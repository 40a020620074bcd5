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

TEST(FillIn, PlacesEachArgumentWhereTheTextSays) {
    struct Case {
        const char* text;
        std::initializer_list<std::string_view> args;
        const char* filled;
    };
    const Case cases[] = {
        {"Soll das Laufwerk %1 geschützt werden?",
         {"D:"},
         "Soll das Laufwerk D: geschützt werden?"},
        {"%2 before %1", {"a", "b"}, "b before a"},
        {"Datei: %1\n%2", {"/tmp/x.db", "kaputt"}, "Datei: /tmp/x.db\nkaputt"},
        {"100 %% voll, %1", {"%2"}, "100 % voll, %2"},  // an argument is never read again
        {"ohne %3 und am Ende %", {"a"}, "ohne %3 und am Ende %"},
        {"Level-%1", {""}, "Level-"},
    };
    for (const auto& c : cases) EXPECT_EQ(fill_in(c.text, c.args), c.filled) << c.text;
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
