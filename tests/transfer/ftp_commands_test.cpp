// The FTP control grammar: bounded line cutting, command words, PORT/EPRT arguments.
#include "transfer/ftp_commands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zv::platform::ftp {
namespace {

using namespace std::string_literals;

std::vector<CommandLine> lines_of(LineReader& r) {
    std::vector<CommandLine> out;
    while (auto l = r.next()) out.push_back(*l);
    return out;
}

TEST(FtpLineReader, CutsLinesAcrossFeedsAndDropsCr) {
    LineReader r(64);
    r.feed(std::string_view("USER nlt\r\nPA"));
    r.feed(std::string_view("SS x\r"));
    r.feed(std::string_view("\nNOOP\n\r\n"));
    const auto lines = lines_of(r);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].text, "USER nlt");
    EXPECT_EQ(lines[1].text, "PASS x");
    EXPECT_EQ(lines[2].text, "NOOP");
    EXPECT_EQ(lines[3].text, "");
    EXPECT_EQ(r.held(), 0u);
}

TEST(FtpLineReader, AnOverlongLineIsReportedOnceAndNeverHeld) {
    LineReader r(16);
    r.feed(std::string_view("NOOP\r\n"));
    const std::string chunk(4096, 'A');
    // 10 MB without an end of line: what is held stays bounded by the limit.
    for (int i = 0; i < 2560; ++i) {
        r.feed(chunk);
        ASSERT_LE(r.held(), 16u + 1u);
    }
    r.feed(std::string_view("AAAA\r\nSYST\r\n"));
    const auto lines = lines_of(r);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].text, "NOOP");
    EXPECT_TRUE(lines[1].too_long);
    EXPECT_EQ(lines[1].text, "");
    EXPECT_FALSE(lines[2].too_long);
    EXPECT_EQ(lines[2].text, "SYST");
}

TEST(FtpLineReader, ALineOfExactlyTheLimitIsKept) {
    LineReader r(8);
    r.feed(std::string_view("12345678\r\n123456789\n"));
    const auto lines = lines_of(r);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, "12345678");
    EXPECT_TRUE(lines[1].too_long);
}

TEST(FtpCommand, VerbsAndArguments) {
    struct Case {
        std::string line, verb, argument;
        bool has_argument;
    } const cases[] = {
        {"retr a b", "RETR", "a b", true}, {"RETR  spaced", "RETR", " spaced", true},
        {"PWD", "PWD", "", false},         {"CWD ", "CWD", "", true},
        {"xcup", "XCUP", "", false},       {"", "", "", false},
        {"TOOLONG x", "", "x", true},      {"R3TR x", "", "x", true},
        {"\xff\xf4RETR", "", "", false},
    };
    for (const auto& c : cases) {
        const auto cmd = parse_command(c.line);
        EXPECT_EQ(cmd.verb, c.verb) << c.line;
        EXPECT_EQ(cmd.argument, c.argument) << c.line;
        EXPECT_EQ(cmd.has_argument, c.has_argument) << c.line;
    }
}

TEST(FtpCommand, TelnetCommandsAreStripped) {
    EXPECT_EQ(strip_telnet("\xff\xf4\xff\xf2"
                           "ABOR"),
              "ABOR");
    EXPECT_EQ(strip_telnet("a\xff\xff"
                           "b"),
              "a\xff"
              "b");
    EXPECT_EQ(strip_telnet("\xff\xfb\x01X"), "X");  // WILL with its option byte
    EXPECT_EQ(strip_telnet("X\xff"), "X");
}

TEST(FtpAddress, PortAndEprt) {
    struct Case {
        bool extended;
        std::string argument;
        std::optional<HostPort> result;
        AddressError error = AddressError::Syntax;
    } const cases[] = {
        {false, "127,0,0,1,195,83", HostPort{0x7F000001, 50003}},
        {false, "10,1,2,3,0,21", HostPort{0x0A010203, 21}},
        {false, "127,0,0,1,195", std::nullopt},
        {false, "127,0,0,1,195,83,1", std::nullopt},
        {false, "256,0,0,1,1,1", std::nullopt},
        {false, "127,0,0,1,-1,1", std::nullopt},
        {false, "127,0,0,1,+1,1", std::nullopt},
        {false, "127,,0,1,1,1", std::nullopt},
        {false, "0127,0,0,1,1,1", std::nullopt},
        {false, "", std::nullopt},
        {true, "|1|127.0.0.1|50003|", HostPort{0x7F000001, 50003}},
        {true, "!1!10.0.0.2!21!", HostPort{0x0A000002, 21}},
        {true, "|2|::1|50003|", std::nullopt, AddressError::UnsupportedProtocol},
        {true, "|1|127.0.0.1|70000|", std::nullopt},
        {true, "|1|127.0.0|21|", std::nullopt},
        {true, "|1|127.0.0.1|21", std::nullopt},
        {true, "1|1|127.0.0.1|21|1", std::nullopt},
        {true, "|", std::nullopt},
        {true, "", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto r = c.extended ? parse_eprt(c.argument) : parse_port(c.argument);
        if (c.result) {
            ASSERT_TRUE(r) << c.argument;
            EXPECT_EQ(*r, *c.result) << c.argument;
        } else {
            ASSERT_FALSE(r) << c.argument;
            EXPECT_EQ(r.error(), c.error) << c.argument;
        }
    }
    EXPECT_EQ(dotted(0x7F000001), "127.0.0.1");
}

}  // namespace
}  // namespace zv::platform::ftp
