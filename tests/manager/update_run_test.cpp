#include "manager/update_run.h"

#include <gtest/gtest.h>

#include <future>

#include "testing/scripted_update_agent.h"
#include "tests/manager/manager_fixture.h"

namespace zv::manager {
namespace {

using platform::PendingUpdate;
using Script = platform::ScriptedUpdateAgent::Script;

PendingUpdate update(const char* name, bool restart = false, bool input = false) {
    return PendingUpdate{name, "1.0", restart, input, false};
}

Script found(std::vector<PendingUpdate> updates, std::vector<std::string> not_downloaded = {}) {
    Script s;
    s.found = std::move(updates);
    s.not_downloaded = std::move(not_downloaded);
    return s;
}

class UpdateRunTest : public test::ManagerFixture {
  protected:
    struct Seen {
        std::vector<std::string> labels;
        std::vector<bool> button;
        std::vector<std::string> boxes;
        std::vector<std::string> calls;
        std::size_t restarts = 0;
    };
    Seen play(const Script& script, std::vector<gui::Answer> answers = {}) {
        platform::ScriptedUpdateAgent agent(script);
        Seen seen;
        dialogs.shown.clear();
        for (auto a : answers) dialogs.answer(a);
        const auto restarts_before = power.calls().size();
        UpdateRun run(env, agent,
                      {[&](const std::string& t) { seen.labels.push_back(t); },
                       [&](bool on) { seen.button.push_back(on); }});
        run.pause = std::chrono::milliseconds(0);
        EXPECT_TRUE(run.start());
        run.join();
        EXPECT_TRUE(run.finished());
        seen.boxes = dialogs.texts();
        seen.calls = agent.calls();
        seen.restarts = power.calls().size() - restarts_before;
        EXPECT_EQ(seen.button, (std::vector<bool>{false, true}));
        return seen;
    }
};

TEST_F(UpdateRunTest, EndsWhereTheRunHasNothingLeft) {
    struct Case {
        const char* name;
        Script script;
        std::vector<std::string> boxes;
        std::string last_label;
        std::vector<std::string> calls;
    };
    const std::string input =
        "Updates erfordern Ihre Eingabe. Sie müssen diese Updates über Windows installieren.";
    Script all_input = found({update("a", false, true), update("b", true, true)});
    Script none_arrive = found({update("a"), update("b")}, {"a", "b"});
    Script failing = found({update("a")});
    failing.outcome.result_code = 4;
    Script broken;
    broken.search_error = platform::UpdateError{"EOleException", "Suche abgelehnt"};
    Script refused_download = found({update("a")});
    refused_download.download_error = platform::UpdateError{"EOleException", "kein Netz"};
    const Case cases[] = {
        {"none", {}, {}, "Es wurden keine Updates gefunden.", {"search"}},
        {"all need input",
         all_input,
         {input},
         "Alles Updates wurden aussortiert. Beende.",
         {"search"}},
        {"none arrive",
         none_arrive,
         {},
         "Es konnten keine Updates heruntergeladen werden. Beende.",
         {"search", "download a b"}},
        {"error code 4",
         failing,
         {},
         "Installation beendet mit Errorcode: 4",
         {"search", "download a", "install a"}},
        {"search fails",
         broken,
         {"EOleException: Suche abgelehnt"},
         "Suche Updates...",
         {"search"}},
        {"download fails",
         refused_download,
         {"EOleException: kein Netz"},
         "Herunterladen...",
         {"search", "download a"}},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        const auto seen = play(tc.script);
        EXPECT_EQ(seen.boxes, tc.boxes);
        ASSERT_FALSE(seen.labels.empty());
        EXPECT_EQ(seen.labels.back(), tc.last_label);
        EXPECT_EQ(seen.calls, tc.calls);
        EXPECT_EQ(seen.restarts, 0u);
    }
}

TEST_F(UpdateRunTest, SuccessAsksForTheRestartOnlyWhenNeeded) {
    Script plain = found({update("a"), update("b", false, true)});
    plain.outcome.result_code = 3;  // succeeded with errors counts as success
    auto seen = play(plain);
    EXPECT_EQ(seen.labels, (std::vector<std::string>{
                               "Starte...", "Suche Updates...", "Es wurden 2 Update(s) gefunden.",
                               "Updates zum Download bereitgestellt", "Herunterladen...",
                               "Installiere...", "Installation erfolgreich."}));
    EXPECT_EQ(seen.calls, (std::vector<std::string>{"search", "download a", "install a"}));
    EXPECT_EQ(seen.boxes.size(), 1u);  // only the one about the skipped update

    Script restart = found({update("kernel", true)});
    seen = play(restart, {gui::Answer::yes});
    EXPECT_EQ(seen.boxes, std::vector<std::string>{
                              "Ein Neustart ist erforderlich. Wollen Sie jetzt Neustarten?"});
    EXPECT_EQ(seen.restarts, 1u);

    // apt learns of the restart only from the install.
    Script late = found({update("libc")});
    late.outcome.restart_needed = true;
    seen = play(late, {gui::Answer::no});
    EXPECT_EQ(seen.boxes.size(), 1u);
    EXPECT_EQ(seen.restarts, 0u);
}

TEST_F(UpdateRunTest, OneRunAtATime) {
    Script s = found({update("a")});
    platform::ScriptedUpdateAgent agent(s);
    std::promise<void> gate;
    auto opened = gate.get_future().share();
    env.sleep = [opened](std::chrono::milliseconds) { opened.wait(); };
    UpdateRun run(env, agent, {});
    EXPECT_TRUE(run.start());
    EXPECT_FALSE(run.finished());
    EXPECT_FALSE(run.start());
    gate.set_value();
    run.join();
    EXPECT_TRUE(run.finished());
}

}  // namespace
}  // namespace zv::manager
