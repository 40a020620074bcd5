// The update run against the scripted agent: every stage message in order, the result
// codes, the refusals, and the silent command-line path.
#include <gtest/gtest.h>

#include "control/ufunc.h"
#include "service/lifecycle.h"
#include "service/update_runner.h"
#include "testing/scripted_update_agent.h"
#include "tests/service/service_station.h"

namespace zv::service {
namespace {

using namespace std::chrono_literals;
using platform::Hive;
using platform::PendingUpdate;
using platform::ScriptedUpdateAgent;
using test_support::ServiceStation;

PendingUpdate update(const std::string& name, bool restart = false, bool input = false) {
    PendingUpdate u;
    u.name = name;
    u.restart_needed = restart;
    u.needs_input = input;
    return u;
}

class UpdateRunnerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ServiceStation::set(st.c, ctl::FilterState::Passthrough, ctl::ProtectionMode::Off);
        ServiceStation::set(st.d, ctl::FilterState::Passthrough, ctl::ProtectionMode::Off);
        ASSERT_TRUE(st.registry.write_string(Hive::LocalMachine, kCurrentVersionKey,
                                             "CurrentBuildNumber", "19045"));
        ASSERT_TRUE(st.registry.write_dword(Hive::LocalMachine, kProductKey, "wuacontrol", 1));
    }

    // The messages answered (or, without answers, none) and the agent's calls.
    std::vector<std::string> run(ScriptedUpdateAgent& agent, bool answers = true) {
        UpdateRunSettings s;
        s.enable_update_service = [this] { events.push_back("enable"); };
        s.sleep = [this](std::chrono::milliseconds ms) {
            events.push_back(std::to_string(ms.count()));
        };
        UpdateRunner runner(*st.ctx, agent, s);
        std::vector<std::string> messages;
        const UpdateRunner::Answer answer = [&](const std::string& m) {
            messages.push_back(m);
            events.push_back("answer");
        };
        runner.run(answers ? &answer : nullptr);
        return messages;
    }
    std::uint32_t wuacontrol() {
        return st.registry.read_dword(Hive::LocalMachine, kProductKey, "wuacontrol").value_or(77);
    }

    ServiceStation st;
    std::vector<std::string> events;
};

TEST_F(UpdateRunnerTest, EveryStageInOrder) {
    ScriptedUpdateAgent::Script script;
    script.found = {update("bash"), update("linux-image-amd64", true), update("held", false, true)};
    ScriptedUpdateAgent agent(script);
    const auto messages = run(agent);
    const std::vector<std::string> expected = {
        "Starte...",
        "Suche Updates...",
        "Es wurden 3 Update(s) gefunden.",
        "Updates erfordern Ihre Eingabe. Sie müssen diese Updates über Windows installieren.",
        "Updates zum Download bereitgestellt",
        "Herunterladen...",
        "Installiere...",
        "Installation erfolgreich, Neustart erforderlich."};
    EXPECT_EQ(messages, expected);
    EXPECT_EQ(agent.calls(), (std::vector<std::string>{"search", "download bash linux-image-amd64",
                                                       "install bash linux-image-amd64"}));
    // The update service goes on before the pause of 5 s; each counting stage pauses 3 s.
    const std::vector<std::string> order = {"answer", "enable", "5000",  "answer", "answer",
                                            "3000",   "answer", "3000",  "answer", "3000",
                                            "answer", "answer", "answer"};
    EXPECT_EQ(events, order);
    EXPECT_EQ(wuacontrol(), 0u);
}

TEST_F(UpdateRunnerTest, ResultCodes) {
    struct Case {
        int code;
        bool restart_after;
        const char* last;
    } const cases[] = {{2, false, "Installation erfolgreich."},
                       {3, false, "Installation erfolgreich."},  // succeeded with errors
                       {2, true, "Installation erfolgreich, Neustart erforderlich."},
                       {4, true, "Installation beendet mit Errorcode: 4"},
                       {5, false, "Installation beendet mit Errorcode: 5"}};
    for (const auto& c : cases) {
        ScriptedUpdateAgent::Script script;
        script.found = {update("bash")};
        script.outcome = {c.code, c.restart_after};
        ScriptedUpdateAgent agent(script);
        const auto messages = run(agent);
        ASSERT_FALSE(messages.empty());
        EXPECT_EQ(messages.back(), c.last) << c.code;
    }
}

TEST_F(UpdateRunnerTest, Refusals) {
    ScriptedUpdateAgent agent({});
    ASSERT_TRUE(st.registry.write_string(Hive::LocalMachine, kCurrentVersionKey,
                                         "CurrentBuildNumber", "9600"));
    EXPECT_EQ(run(agent), std::vector<std::string>{
                              "Fehler! Es wird nur Windows 10 in dieser Funktion unterstützt."});
    ASSERT_TRUE(st.registry.write_string(Hive::LocalMachine, kCurrentVersionKey,
                                         "CurrentBuildNumber", "19045"));

    ServiceStation::set(st.c, ctl::FilterState::Protected, ctl::ProtectionMode::On);
    EXPECT_EQ(run(agent), std::vector<std::string>{"Fehler! Bitte erst den Zorvik deaktivieren"});
    ServiceStation::set(st.c, ctl::FilterState::Passthrough, ctl::ProtectionMode::Off);

    // A restart pending, marked in the registry or by apt after an earlier install.
    ScriptedUpdateAgent::Script pending;
    pending.restart_pending = true;
    ScriptedUpdateAgent after_install(pending);
    EXPECT_EQ(run(after_install),
              std::vector<std::string>{"Fehler! Ein Neustart blockiert die Ausführung"});
    ASSERT_TRUE(st.registry.create_key(Hive::LocalMachine, kRebootRequiredKey));
    EXPECT_EQ(run(agent),
              std::vector<std::string>{"Fehler! Ein Neustart blockiert die Ausführung"});

    // None of them touched the update service or asked the agent.
    EXPECT_EQ(events, (std::vector<std::string>{"answer", "answer", "answer", "answer"}));
    EXPECT_TRUE(agent.calls().empty());
    EXPECT_TRUE(after_install.calls().empty());
    EXPECT_EQ(wuacontrol(), 1u);
}

TEST_F(UpdateRunnerTest, EarlyEnds) {
    struct Case {
        const char* what;
        ScriptedUpdateAgent::Script script;
        const char* last;
    };
    ScriptedUpdateAgent::Script none, sorted, lost, search_error, install_error;
    sorted.found = {update("held", false, true)};
    lost.found = {update("bash")};
    lost.not_downloaded = {"bash"};
    search_error.search_error = platform::UpdateError{"EAptError", "apt list --upgradable failed"};
    install_error.found = {update("bash")};
    install_error.install_error =
        platform::UpdateError{"EAptError", "apt-get could not be started"};
    const Case cases[] = {
        {"nothing found", none, "Es wurden keine Updates gefunden."},
        {"all need input", sorted, "Alles Updates wurden aussortiert. Beende."},
        {"nothing arrived", lost, "Es konnten keine Updates heruntergeladen werden. Beende."},
        {"search failed", search_error,
         "EAptErrorerror raised, with message: apt list --upgradable failed"},
        {"install failed", install_error,
         "EAptErrorerror raised, with message: apt-get could not be started"},
    };
    for (const auto& c : cases) {
        ScriptedUpdateAgent agent(c.script);
        const auto messages = run(agent);
        ASSERT_FALSE(messages.empty());
        EXPECT_EQ(messages.back(), c.last) << c.what;
    }
}

TEST_F(UpdateRunnerTest, CommandLinePathRunsSilently) {
    ScriptedUpdateAgent::Script script;
    script.found = {update("bash")};
    ScriptedUpdateAgent agent(script);
    EXPECT_TRUE(run(agent, false).empty());
    EXPECT_EQ(agent.calls(), (std::vector<std::string>{"search", "download bash", "install bash"}));
    EXPECT_EQ(events, (std::vector<std::string>{"enable", "5000", "3000", "3000"}));
    EXPECT_EQ(wuacontrol(), 0u);
}

TEST(UpdateBuildNumber, TextOrDword) {
    zv::test::TempDir dir;
    platform::Registry reg(dir.path() / "r.db");
    EXPECT_EQ(WindowsBuildNumber(reg), 0u);
    ASSERT_TRUE(
        reg.write_string(Hive::LocalMachine, kCurrentVersionKey, "CurrentBuildNumber", "19045x"));
    EXPECT_EQ(WindowsBuildNumber(reg), 0u);
    ASSERT_TRUE(
        reg.write_dword(Hive::LocalMachine, kCurrentVersionKey, "CurrentBuildNumber", 22631));
    EXPECT_EQ(WindowsBuildNumber(reg), 22631u);
}

}  // namespace
}  // namespace zv::service
