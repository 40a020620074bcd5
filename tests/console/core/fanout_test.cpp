// The fan-out over real sockets inside a network namespace of the test's own: the fixed
// ports 50000 and 50001, PCs on 127.0.0.x, the status poll to 127.255.255.255.
#include "tests/console/console_fixture.h"

namespace zv::console::test {
namespace {

class FanOutTest : public ConsoleTest {
  protected:
    bool needs_network() const override { return true; }
    // A PC reports from its own address; true once the console has it.
    bool report(const std::string& from, const TStatusRecord& r) {
        const auto before = reports();
        return send_tcp_from(from, kConsolePort, status_frame(r)) &&
               zv::test::wait_until([&] { return reports() > before; }, 3s);
    }
    std::size_t reports() {
        std::size_t n = 0;
        for (const auto& e : console->stations()) n += e.record.message.size() + 1;
        return n + view.updated.size() + view.added.size();
    }
};

TEST_F(FanOutTest, OnlyAuthenticatedMarkedPcsReceiveAndHintsNameTheOthers) {
    open_and_show();
    UdpPeer a("127.0.0.2", kCommandPort), b("127.0.0.3", kCommandPort),
        c("127.0.0.4", kCommandPort), d("127.0.0.5", kCommandPort);
    ASSERT_TRUE(a.bound() && b.bound() && c.bound() && d.bound());
    ASSERT_TRUE(report("127.0.0.2", pc("online-fremd", "geheim", 0)));
    ASSERT_TRUE(report("127.0.0.3", pc("offline-fremd", "geheim", 99)));
    ASSERT_TRUE(report("127.0.0.4", pc("eigen-alt", "kilp", 1, "Build-222")));
    ASSERT_TRUE(report("127.0.0.5", pc("eigen-neu", "kilp", 1, "Build-223")));
    // The address the console sends to is the one the PC connected from.
    EXPECT_EQ(console->station("eigen-alt")->record.station_address, "127.0.0.4");

    dialogs.answer(gui::Answer::yes);
    ASSERT_TRUE(
        commands->run(Action::Commit, {"online-fremd", "offline-fremd", "eigen-alt", "eigen-neu"}));
    EXPECT_EQ(dialogs.shown.back().caption, "zorvik Änderungen übernehmen?");
    EXPECT_EQ(dialogs.shown.back().preselected, gui::Answer::no);
    for (auto* peer : {&c, &d}) {
        auto cmd = peer->command();
        ASSERT_TRUE(cmd);
        EXPECT_EQ(cmd->command, "09");
        EXPECT_EQ(cmd->reply_address, "127.0.0.1");
        EXPECT_EQ(cmd->session_id, console->session_id());
    }
    EXPECT_TRUE(a.receive(300).empty());
    EXPECT_TRUE(b.receive(100).empty());
    EXPECT_EQ(view.hints, (std::map<std::string, std::string>{
                              {"online-fremd", "Fehler: Nicht authentifiziert!"},
                              {"eigen-alt",
                               "Diese Version wird nicht unterstützt. Bitte führen Sie ein Update "
                               "durch (> Build 223)."}}));
}

TEST_F(FanOutTest, ActionsAskTheirQuestionAndSendTheirCode) {
    open_and_show();
    UdpPeer peer("127.0.0.2", kCommandPort);
    ASSERT_TRUE(report("127.0.0.2", pc("PC", "kilp", 0, "Build-600")));
    struct Case {
        Action action;
        std::string argument;
        const char* code;
        const char* caption;
        const char* question;
        gui::Icon icon;
    };
    const Case cases[] = {
        {Action::Restart, "", "00", "zorvik Rechner neustarten?",
         "Sollen alle markierten Rechner neugestartet werden?", gui::Icon::question},
        {Action::PowerOff, "", "01", "zorvik Rechner ausschalten",
         "Sollen alle markierten Rechner ausgeschaltet werden?", gui::Icon::question},
        {Action::ProtectionOn, "", "02", "zorvik aktivieren",
         "Soll der zorvik auf allen markierten Rechnern aktiviert werden?", gui::Icon::warning},
        {Action::ProtectionOff, "", "03", "zorvik deaktivieren",
         "Soll der zorvik auf allen markierten Rechnern deaktiviert werden?", gui::Icon::warning},
        {Action::ProtectDrive, "C:", "06", "Laufwerk schützen",
         "Soll das Laufwerk C: auf allen markierten Rechnern geschützt werden?",
         gui::Icon::warning},
        {Action::UnprotectDrive, "C:", "07", "Laufwerk schützen",
         "Soll das Laufwerk C: auf allen markierten Rechnern NICHT geschützt werden?",
         gui::Icon::warning},
        {Action::UsbLevel, "2", "08", "USB-Schutz",
         "Soll der gewählte USB-Schutzlevel-2 auf allen markierten Rechnern gesetzt werden?",
         gui::Icon::warning},
        {Action::Commit, "", "09", "zorvik Änderungen übernehmen?",
         "Sollen die Änderungen aller markierten Rechner übernommen werden?", gui::Icon::question},
        {Action::WindowsUpdate, "", "20", "Windows aktualisieren?",
         "Sollen die Windowsversionen der markierten Rechner aktualisiert werden? Die Remote "
         "Computer sind eventuell für die Dauer der Updates nicht steuerbar.",
         gui::Icon::question},
    };
    for (const auto& c : cases) {
        dialogs.shown.clear();
        // No: nothing goes out.
        dialogs.answer(gui::Answer::no);
        EXPECT_FALSE(commands->run(c.action, {"PC"}, c.argument));
        EXPECT_TRUE(peer.receive(50).empty()) << c.code;
        dialogs.answer(gui::Answer::yes);
        EXPECT_TRUE(commands->run(c.action, {"PC"}, c.argument));
        ASSERT_EQ(dialogs.shown.size(), 2u) << c.code;
        EXPECT_EQ(dialogs.shown[1].caption, c.caption);
        EXPECT_EQ(dialogs.shown[1].text, c.question);
        EXPECT_EQ(dialogs.shown[1].icon, c.icon);
        EXPECT_EQ(dialogs.shown[1].buttons, gui::Buttons::yes_no);
        auto cmd = peer.command();
        ASSERT_TRUE(cmd) << c.code;
        EXPECT_EQ(cmd->command, c.code);
        EXPECT_EQ(cmd->parameter, c.argument);
    }
    EXPECT_EQ(view.selection_clears, 1) << "after the USB level only";
    EXPECT_EQ(view.hints.count("PC"), 0u) << "Build-600 passes both gates";

    // Nothing marked: the selection message, no question (drive actions skip the check).
    dialogs.shown.clear();
    EXPECT_FALSE(commands->run(Action::Restart, {}));
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].caption, "Keine PCs markiert");
    EXPECT_EQ(dialogs.shown[0].text,
              "Es ist kein PC ausgewählt. Markieren Sie erst einen oder mehrere PCs bevor Sie die "
              "gewünschte Änderung durchführen!");
    dialogs.shown.clear();
    dialogs.answer(gui::Answer::yes);
    EXPECT_TRUE(commands->run(Action::ProtectDrive, {}, "D:"));
    EXPECT_EQ(dialogs.shown[0].caption, "Laufwerk schützen");
}

TEST_F(FanOutTest, AddressTargetsAndTheUpdateGate) {
    open_and_show();
    UdpPeer peer("127.0.0.20", kCommandPort);
    ASSERT_TRUE(console->send_command("100", "127.0.0.20;setup.exe", Target::Address));
    auto cmd = peer.command();
    ASSERT_TRUE(cmd);
    EXPECT_EQ(cmd->command, "100");
    EXPECT_EQ(cmd->parameter, "setup.exe");
    ASSERT_TRUE(console->send_command("96", "127.0.0.20", Target::Address));
    cmd = peer.command();
    ASSERT_TRUE(cmd);
    EXPECT_EQ(cmd->parameter, "127.0.0.20");

    ASSERT_TRUE(report("127.0.0.20", pc("alt", "kilp", 0, "Build-499")));
    dialogs.answer(gui::Answer::yes);
    ASSERT_TRUE(commands->run(Action::WindowsUpdate, {"alt"}));
    EXPECT_TRUE(peer.command()) << "a version below the gate still receives the command";
    EXPECT_EQ(
        view.hints["alt"],
        "Diese Version wird nicht unterstützt. Bitte führen Sie ein Update durch (>= Build 500).");
}

TEST_F(FanOutTest, VersionGates) {
    struct Case {
        const char* version;
        bool commit;
        bool update;
    };
    const Case cases[] = {
        {"Build-222", false, false}, {"Build-223", true, false}, {"Build-499", true, false},
        {"Build-500", true, true},   {"Build-999", true, true},  {"Build-5x0", false, false},
        {"3.2.1.40", false, false},  {"", false, false},         {"Build-22", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(passes_commit_gate(c.version), c.commit) << c.version;
        EXPECT_EQ(passes_update_gate(c.version), c.update) << c.version;
    }
    EXPECT_EQ(version_column("3.2.1"), "Build-3.2.1");
    EXPECT_EQ(version_column("Build-510"), "Build-510");
}

TEST_F(FanOutTest, PollEveryFiveSecondsAndANewRoundOnRefresh) {
    UdpPeer all("0.0.0.0", kCommandPort);
    ASSERT_TRUE(all.bound());
    open_and_show();
    clock.advance(4999ms);
    EXPECT_TRUE(all.receive(100).empty());
    clock.advance(1ms);
    auto first = all.command();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->command, "sendconf");
    EXPECT_EQ(first->parameter, "nix");
    EXPECT_LE(first->session_id, 999u);
    clock.advance(5000ms);
    auto second = all.command();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->session_id, first->session_id);
    for (int i = 0; i < 20; ++i) {
        const auto before = console->session_id();
        console->refresh();
        EXPECT_NE(console->session_id(), before) << "a new round must make every PC report";
    }
    // A command in between restarts the wait.
    clock.advance(3000ms);
    ASSERT_TRUE(console->send_command("99", "127.0.0.30", Target::Address));
    auto cmd = all.command();  // the command itself, to nobody's own address
    ASSERT_TRUE(cmd);
    EXPECT_EQ(cmd->command, "99");
    clock.advance(4000ms);
    EXPECT_TRUE(all.receive(100).empty());
    clock.advance(1000ms);
    EXPECT_TRUE(all.command());
}

TEST_F(FanOutTest, BadTransfersChangeNothing) {
    open_and_show();
    const auto good = status_frame(pc("PC"));
    std::vector<std::uint8_t> long_frame = {0, 0, 0x04, 0x09};
    long_frame.insert(long_frame.end(), good.begin() + 4, good.end());
    long_frame.push_back(0);
    std::vector<std::uint8_t> short_frame(good.begin(), good.begin() + 500);
    std::vector<std::uint8_t> negative = {0xFF, 0xFF, 0xFF, 0xFF};
    for (const auto& bad : {long_frame, short_frame, negative, std::vector<std::uint8_t>{0, 0}})
        ASSERT_TRUE(send_tcp_from("127.0.0.2", kConsolePort, bad));
    ASSERT_TRUE(report("127.0.0.3", pc("danach")));
    EXPECT_EQ(console->stations().size(), 1u);
    EXPECT_EQ(console->find_station("PC"), -1);
}

TEST_F(FanOutTest, AuthenticationQuestionsAndTheDigestList) {
    open_and_show();
    ASSERT_TRUE(report("127.0.0.2", pc("A", "geheim")));
    ASSERT_TRUE(report("127.0.0.3", pc("B", "geheim")));
    ASSERT_TRUE(report("127.0.0.4", pc("C", "anders")));
    ASSERT_TRUE(report("127.0.0.5", pc("D", "geheim", 99)));
    ASSERT_TRUE(report("127.0.0.6", pc("E", "kilp")));

    ScriptedPrompt prompt;
    // An offline or authenticated row asks nothing.
    EXPECT_FALSE(authentication->row_selected("D", {"D"}, prompt));
    EXPECT_FALSE(authentication->row_selected("E", {"E"}, prompt));
    EXPECT_TRUE(dialogs.shown.empty());

    // A: Yes and the right password; B is then authenticated too and not asked; C: No.
    prompt.answers = {std::string("geheim")};
    dialogs.answer(gui::Answer::yes);
    dialogs.answer(gui::Answer::no);
    EXPECT_TRUE(authentication->row_selected("A", {"A", "B", "C", "E"}, prompt));
    ASSERT_EQ(dialogs.shown.size(), 2u);
    EXPECT_EQ(dialogs.shown[0].text,
              "ZvCons ist an PC A nicht authentifiziert. \nMöchten Sie nun eine "
              "Authentifizerung durchführen?");
    EXPECT_EQ(dialogs.shown[0].icon, gui::Icon::warning);
    EXPECT_NE(dialogs.shown[1].text.find("PC C "), std::string::npos);
    EXPECT_EQ(prompt.asked, 1);
    for (const char* n : {"A", "B", "D"})
        EXPECT_EQ(console->station(n)->record.authenticated, 1) << n;
    EXPECT_EQ(console->station("C")->record.authenticated, 0);

    // Sign-in, "Authentifizieren" and "05" all add digests; none is ever removed.
    EXPECT_TRUE(console->digest_known(md5_hex("kilp")));
    EXPECT_TRUE(console->digest_known(md5_hex("geheim")));
    // A later record with an unknown digest clears only that entry's flag.
    ASSERT_TRUE(report("127.0.0.2", pc("A", "neu")));
    EXPECT_EQ(console->station("A")->record.authenticated, 0);
    EXPECT_EQ(console->station("B")->record.authenticated, 1);
}

TEST_F(FanOutTest, StationsReportingTogetherAreAllApplied) {
    open_and_show();
    constexpr int kPcs = 200;
    std::vector<std::thread> senders;
    for (int t = 0; t < 4; ++t)
        senders.emplace_back([t] {
            for (int i = t; i < kPcs; i += 4)
                send_tcp_from("127.0.1." + std::to_string(i + 1), kConsolePort,
                              status_frame(pc("PC-" + std::to_string(i))));
        });
    for (auto& s : senders) s.join();
    ASSERT_TRUE(zv::test::wait_until([&] { return console->stations().size() == kPcs; }, 5s))
        << console->stations().size();
    EXPECT_EQ(console->station("PC-7")->record.station_address, "127.0.1.8");
    console->close();
}

}  // namespace
}  // namespace zv::console::test
