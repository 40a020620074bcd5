#include <gtest/gtest.h>

#include <map>

#include "cmdtool/cmdmain.h"
#include "cmdtool/msg.h"
#include "common/keys.h"
#include "common/text_cipher.h"

namespace zv::cmdtool {
namespace {

using Lines = std::vector<std::string>;

const std::string kStoredKilp = encipher_text("kilp", key(KeyName::StoredPassword));

Inputs fake_inputs() {
    Inputs in;
    in.version = [] { return std::string("zorvik410"); };
    in.host_file = [](const std::string& path) -> std::optional<Lines> {
        static const std::map<std::string, Lines> files = {
            {"raum107.txt", {"10.0.0.7", "\\\\10.0.0.7", "\\\\pc-b"}},
            {"one.txt", {"10.0.0.9"}},
        };
        const auto it = files.find(path);
        if (it == files.end()) return std::nullopt;
        return it->second;
    };
    return in;
}

Plan plan(const Lines& args) { return plan_command(args, fake_inputs()); }

Lines concat(Lines a, const Lines& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const Lines kGeneral = general_help("zorvik410");

TEST(ZvcmdHelp, GeneralHelpTexts) {
    ASSERT_EQ(kGeneral.size(), 22u);
    EXPECT_EQ(kGeneral[0], "zorvik Kommandozeilensteuerung, Version 1.1 zorvik410");
    EXPECT_EQ(kGeneral[6],
              "  ZVCMD [ REBOOT|SHUTDOWN ] [ \\\\IP-ADRESSE | @HOSTLIST.TXT ] PW:PASSWORT");
    EXPECT_EQ(kGeneral[21], "  ZVCMD SETUSB L:2 \\\\192.168.0.10 \\\\192.168.0.11 PW:Lq3VbYtr0Hw=");
    EXPECT_EQ(general_help("")[0], "zorvik Kommandozeilensteuerung, Version 1.1 ");
    // The example in the help is the real text form of "kilp".
    EXPECT_EQ(kGeneral[17], "  ZVCMD PWENC kilp");
}

// Help orders: which blocks appear, in which order, and that nothing is sent.
TEST(ZvcmdHelp, Orders) {
    struct Case {
        Lines args;
        Lines expected;
    };
    const Case cases[] = {
        {{}, kGeneral},
        {{"-?"}, concat(kGeneral, {"Befehl nicht gefunden"})},
        {{"--help"}, concat(kGeneral, {"Befehl nicht gefunden"})},
        {{"REBOOT", "--help"}, concat(kGeneral, command_help("REBOOT"))},
        {{"rb", "-HELP"}, concat(kGeneral, command_help("REBOOT"))},
        {{"REBOOT", "-?"}, command_help("REBOOT")},  // "-?" is general help only alone
        {{"ZVON", "--?", "-help"}, concat(concat(kGeneral, kGeneral), command_help("ZVON"))},
        {{"PWENC", "-?"}, command_help("PWENC")},
        {{"WUA", "-?"}, {}},
        {{"SD", "-?"}, {}},  // SD shuts down but has no help of its own
        {{"SH"}, {"Befehl nicht gefunden"}},
        {{"SH", "-?"}, {"Befehl nicht gefunden"}},
        {{"NOCRYPT", "REBOOT"}, {"Befehl nicht gefunden"}},
        {{"XYZ", "REBOOT", "PW:x"}, {"Befehl nicht gefunden"}},
    };
    for (const auto& c : cases) {
        const Plan p = plan(c.args);
        EXPECT_EQ(p.lines, c.expected) << ::testing::PrintToString(c.args);
        EXPECT_TRUE(p.deliveries.empty());
    }
    EXPECT_EQ(command_help("ZVON").size(), 6u);  // no blank line after its first line
    EXPECT_EQ(command_help("PWENC").size(), 13u);
    EXPECT_TRUE(command_help("WUA").empty());
}

struct SendCase {
    Lines args;
    std::uint32_t code;
    std::string parameter;
    std::string password;  // ANSI
    std::vector<std::string> hosts;
};

TEST(ZvcmdPlan, CommandsParametersPasswordsAndDestinations) {
    const std::string pw = "PW:" + kStoredKilp;
    const SendCase cases[] = {
        {{"REBOOT", pw}, 0, "", "kilp", {"localhost"}},
        {{"sd", pw}, 1, "", "kilp", {"localhost"}},
        {{"SHUTDOWN", "\\\\10.1.1.1", pw}, 1, "", "kilp", {"10.1.1.1"}},
        {{"ZVON", "/noreboot", pw}, 2, "NOREBOOT", "kilp", {"localhost"}},
        {{"ZVOFF", pw}, 3, "", "kilp", {"localhost"}},
        {{"REBOOT", "/NOREBOOT", pw}, 0, "", "kilp", {"localhost"}},
        {{"WUA", pw}, 20, "", "kilp", {"localhost"}},
        // A later command word wins.
        {{"REBOOT", "ZVOFF", pw}, 3, "", "kilp", {"localhost"}},
        // L:7 is refused, L:2x accepted as it stands; the last accepted one counts.
        {{"SETUSB", "L:2x", pw}, 4, "2x", "kilp", {"localhost"}},
        {{"SETUSB", "l:1", "L:7", pw}, 4, "1", "kilp", {"localhost"}},
        // Two PW: arguments: the last counts; NOCRYPT in any case sends the text as written.
        {{"REBOOT", "PW:first", "pw:second", "nocrypt"}, 0, "", "second", {"localhost"}},
        {{"REBOOT", "PW:k\xc3\xa4lp", "NOCRYPT"}, 0, "", "k\xe4lp", {"localhost"}},
        {{"REBOOT", pw, "PW:" + encipher_text("tovrek", key(KeyName::StoredPassword))},
         0,
         "",
         "tovrek",
         {"localhost"}},
        // Host files first (in "@" order), then the "\\" arguments; a line with and one
        // without "\\" give the same destination.
        {{"REBOOT", "\\\\10.0.0.1", "@raum107.txt", "@\"one.txt\"", pw},
         0,
         "",
         "kilp",
         {"10.0.0.7", "10.0.0.7", "pc-b", "10.0.0.9", "10.0.0.1"}},
    };
    for (const auto& c : cases) {
        const Plan p = plan(c.args);
        EXPECT_TRUE(p.lines.empty())
            << ::testing::PrintToString(c.args) << ::testing::PrintToString(p.lines);
        ASSERT_EQ(p.deliveries.size(), c.hosts.size()) << ::testing::PrintToString(c.args);
        for (std::size_t i = 0; i < c.hosts.size(); ++i) {
            const Delivery& d = p.deliveries[i];
            EXPECT_EQ(d.host, c.hosts[i]);
            EXPECT_EQ(d.record.command_code, c.code) << ::testing::PrintToString(c.args);
            EXPECT_EQ(d.record.parameter, c.parameter) << ::testing::PrintToString(c.args);
            EXPECT_EQ(d.record.password, c.password) << ::testing::PrintToString(c.args);
        }
    }
}

TEST(ZvcmdPlan, ResultLinesNameTheWordAndTheHost) {
    const std::string pw = "PW:" + kStoredKilp;
    EXPECT_EQ(plan({"RB", pw}).deliveries.at(0).success_line, "Befehl [REBOOT] ausgefuehrt");
    EXPECT_EQ(plan({"SD", "\\\\pc1", pw}).deliveries.at(0).success_line,
              "Befehl [SHUTDOWN] fuer pc1 ausgefuehrt");
    EXPECT_EQ(plan({"WUA", pw}).deliveries.at(0).success_line, "Befehl [WUA] ausgefuehrt");
    EXPECT_EQ(plan({"SETUSB", "L:0", "\\\\h", pw}).deliveries.at(0).success_line,
              "Befehl [SETUSB] fuer h ausgefuehrt");
}

TEST(ZvcmdPlan, StopsWithTheirMessages) {
    struct Case {
        Lines args;
        Lines expected;
    };
    const Case cases[] = {
        {{"REBOOT", "\\\\pc1"}, {"Fehler: Kein Kennwort angegeben!"}},
        {{"SETUSB", "L:7", "PW:x", "NOCRYPT"}, {"Levelparameter fehlt!"}},
        {{"SETUSB", "L:", "PW:x", "NOCRYPT"}, {"Levelparameter fehlt!"}},
        {{"SETUSB", "PW:x", "NOCRYPT"}, {"Levelparameter fehlt!"}},
        {{"PWENC"}, {"Kennwortparameter fehlerhaft."}},
        {{"PWENC", "a", "b"}, {"Kennwortparameter fehlerhaft."}},
        // A missing host file is reported and the tool goes on.
        {{"REBOOT", "@missing.txt"}, {"Datei nicht gefunden.", "Fehler: Kein Kennwort angegeben!"}},
    };
    for (const auto& c : cases) {
        const Plan p = plan(c.args);
        EXPECT_EQ(p.lines, c.expected) << ::testing::PrintToString(c.args);
        EXPECT_TRUE(p.deliveries.empty());
    }
    const Plan p = plan({"REBOOT", "@missing.txt", "\\\\pc1", "PW:x", "NOCRYPT"});
    EXPECT_EQ(p.lines, Lines{"Datei nicht gefunden."});
    ASSERT_EQ(p.deliveries.size(), 1u);
    EXPECT_EQ(p.deliveries[0].host, "pc1");
}

TEST(ZvcmdPlan, PwencPrintsTheTextFormAndItsDeciphering) {
    const Plan p = plan({"PWENC", "kilp"});
    ASSERT_EQ(p.lines.size(), 2u);
    const std::string prefix = "Das verschluesselte Kennwort lautet: ";
    ASSERT_EQ(p.lines[0].rfind(prefix, 0), 0u);
    const std::string text = p.lines[0].substr(prefix.size());
    EXPECT_EQ(text.size(), 12u);
    EXPECT_EQ(decipher_text(text, key(KeyName::StoredPassword)), "kilp");
    EXPECT_EQ(p.lines[1], "Wieder entschluesselt: kilp");
    EXPECT_TRUE(p.deliveries.empty());

    // Non-ASCII passwords are enciphered in Windows-1252 and shown in UTF-8 again.
    const Plan u = plan({"pwenc", "gr\xc3\xbc\xc3\x9f"});
    ASSERT_EQ(u.lines.size(), 2u);
    EXPECT_EQ(decipher_text(u.lines[0].substr(prefix.size()), key(KeyName::StoredPassword)),
              "gr\xfc\xdf");
    EXPECT_EQ(u.lines[1], "Wieder entschluesselt: gr\xc3\xbc\xc3\x9f");
}

TEST(ZvcmdPlan, TextThatIsNoBase64GivesAnUnusablePassword) {
    const Plan p = plan({"REBOOT", "PW:kilp"});
    ASSERT_EQ(p.deliveries.size(), 1u);
    EXPECT_NE(p.deliveries[0].record.password, "kilp");
}

TEST(ZvcmdPlan, PortSetting) {
    EXPECT_EQ(command_line_port(nullptr), 50002);
    EXPECT_EQ(command_line_port("40000"), 40000);
    for (const char* bad : {"", "0", "65536", "12x", "-1", " 5"})
        EXPECT_EQ(command_line_port(bad), 50002) << bad;
}

}  // namespace
}  // namespace zv::cmdtool
