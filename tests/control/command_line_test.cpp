#include "control/command_line.h"

#include <gtest/gtest.h>

#include <sstream>

// Without init_messages the texts stay German, the source language.
namespace {

using zv::control::CommandLine;
using zv::control::ProgramUsage;

ProgramUsage tool_usage(bool first_only = false) {
    ProgramUsage u{"tool", {"[--db DATEI] BEFEHL", "list"}, "etwas tun", {"BEFEHL: a | b"}};
    u.value_options = {"--db"};
    u.first_only = first_only;
    return u;
}

TEST(CommandLineTest, AnswersHelpAndVersionAmongTheLeadingOptions) {
    enum class Answer { none, help, version };
    struct Case {
        std::vector<std::string> args;
        Answer answer;
        bool first_only = false;
    } const cases[] = {
        {{"--help"}, Answer::help},
        {{"-h"}, Answer::help},
        {{"--version"}, Answer::version},
        {{"--version", "--help"}, Answer::version},  // the first one counts
        {{"--db", "x", "--help"}, Answer::help},
        {{"--db=x", "--version"}, Answer::version},
        {{"--unknown", "--help"}, Answer::help},  // help before complaining
        {{}, Answer::none},
        {{"list"}, Answer::none},
        // A word that is no option ends the options: the rest belongs to the command.
        {{"a", "--help"}, Answer::none},
        {{"--", "--help"}, Answer::none},
        // The value of an option is never read as one.
        {{"--db", "--help"}, Answer::none},
        // A program with a syntax of its own looks at the first word only.
        {{"--help"}, Answer::help, true},
        {{"--version"}, Answer::version, true},
        {{"/x", "--help"}, Answer::none, true},
        {{"--db", "x", "--help"}, Answer::none, true},
    };
    const std::string help = [] {
        std::ostringstream o;
        CommandLine(tool_usage()).help(o);
        return o.str();
    }();
    const std::string version = std::string("tool ") + zv::control::program_version() + "\n";
    for (const Case& c : cases) {
        std::string where;
        for (const auto& a : c.args) where += a + " ";
        std::ostringstream out;
        const auto answered = CommandLine(tool_usage(c.first_only)).answer(c.args, out);
        switch (c.answer) {
            case Answer::none:
                EXPECT_EQ(answered, std::nullopt) << where;
                EXPECT_EQ(out.str(), "") << where;
                break;
            case Answer::help:
                EXPECT_EQ(answered, 0) << where;
                EXPECT_EQ(out.str(), help) << where;
                break;
            case Answer::version:
                EXPECT_EQ(answered, 0) << where;
                EXPECT_EQ(out.str(), version) << where;
                break;
        }
    }
}

TEST(CommandLineTest, HelpAndUsageErrorShowTheSynopsis) {
    const CommandLine cl(tool_usage());
    std::ostringstream help;
    cl.help(help);
    EXPECT_EQ(help.str(),
              "tool - etwas tun\n\n"
              "Aufruf: tool [--db DATEI] BEFEHL\n"
              "        tool list\n\n"
              "BEFEHL: a | b\n\n"
              "  -h, --help     diese Hilfe zeigen und beenden\n"
              "      --version  die Version zeigen und beenden\n");

    std::ostringstream err;
    EXPECT_EQ(cl.usage_error("unbekannte Option -x", err), zv::control::kExitUsage);
    EXPECT_EQ(err.str(),
              "tool: unbekannte Option -x\n"
              "Aufruf: tool [--db DATEI] BEFEHL\n"
              "        tool list\n"
              "Mehr mit \"tool --help\".\n");
    // Without a reason only the synopsis.
    std::ostringstream bare;
    EXPECT_EQ(cl.usage_error("", bare), 64);
    EXPECT_TRUE(bare.str().starts_with("Aufruf: tool")) << bare.str();
}

TEST(CommandLineTest, OnlyOptionsSaysWhatIsWrong) {
    struct Case {
        std::vector<std::string> args;
        std::optional<std::string> wrong;
    } const cases[] = {
        {{}, std::nullopt},
        {{"--db", "f"}, std::nullopt},
        {{"--db=f"}, std::nullopt},
        {{"--db", "--text"}, std::nullopt},  // the value, whatever it looks like
        {{"--text", "--db", "f", "--text"}, std::nullopt},
        {{"--"}, std::nullopt},
        {{"--text", "--"}, std::nullopt},
        {{"--db"}, "--db braucht einen Wert"},
        {{"--text", "--db"}, "--db braucht einen Wert"},
        {{"--db="}, "--db braucht einen Wert"},
        {{"--nope"}, "unbekannte Option --nope"},
        {{"-x"}, "unbekannte Option -x"},
        {{"--dbx"}, "unbekannte Option --dbx"},
        {{"--text=1"}, "unbekannte Option --text=1"},  // a flag takes no value
        {{"datei"}, "unerwartetes Argument datei"},
        {{"-"}, "unerwartetes Argument -"},
        // After "--" an option is an argument like any other.
        {{"--", "--text"}, "unerwartetes Argument --text"},
        {{"--db", "f", "--", "x"}, "unerwartetes Argument x"},
    };
    for (const Case& c : cases) {
        std::string where;
        for (const auto& a : c.args) where += a + " ";
        EXPECT_EQ(zv::control::only_options(c.args, {"--db"}, {"--text"}), c.wrong) << where;
    }
}

}  // namespace
