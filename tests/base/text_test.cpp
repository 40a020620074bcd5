#include "base/text.h"

#include <gtest/gtest.h>

using namespace zv;

namespace {

constexpr char32_t R = kReplacementChar;

std::vector<std::uint8_t> bytes(std::initializer_list<int> b) {
    std::vector<std::uint8_t> out;
    for (int x : b) out.push_back(static_cast<std::uint8_t>(x));
    return out;
}

}  // namespace

// Every ill-formed byte is one error: it becomes one U+FFFD and decoding resumes at the
// very next byte. `first_bad` is what the strict decoder reports (npos: well-formed).
TEST(Utf8, DecodingTable) {
    constexpr auto ok = std::string::npos;
    struct Case {
        const char* what;
        std::string in;
        std::u32string lossy;
        std::size_t first_bad;
    };
    const Case cases[] = {
        {"empty", "", U"", ok},
        {"ascii with NUL", std::string("a\0b", 3), std::u32string(U"a\0b", 3), ok},
        {"two bytes", "\xC3\xA4", U"\u00E4", ok},
        {"three bytes", "\xE2\x82\xAC", U"\u20AC", ok},
        {"four bytes", "\xF0\x9F\x98\x80", U"\U0001F600", ok},
        {"largest code point", "\xF4\x8F\xBF\xBF", U"\U0010FFFF", ok},
        {"last before surrogates", "\xED\x9F\xBF", U"\uD7FF", ok},
        {"first after surrogates", "\xEE\x80\x80", U"\uE000", ok},
        {"overlong slash, 2 bytes", "\xC0\xAF", {R, R}, 0},
        {"overlong slash, 3 bytes", "\xE0\x80\xAF", {R, R, R}, 0},
        {"overlong slash, 4 bytes", "\xF0\x80\x80\xAF", {R, R, R, R}, 0},
        {"overlong U+07FF", "\xE0\x9F\xBF", {R, R, R}, 0},
        {"high surrogate", "\xED\xA0\x80", {R, R, R}, 0},
        {"low surrogate", "\xED\xBF\xBF", {R, R, R}, 0},
        {"surrogate pair in UTF-8", "\xED\xA0\xBD\xED\xB8\x80", {R, R, R, R, R, R}, 0},
        {"past U+10FFFF", "\xF4\x90\x80\x80", {R, R, R, R}, 0},
        {"five-byte lead", "\xF8\x88\x80\x80\x80", {R, R, R, R, R}, 0},
        {"FE and FF", "\xFE\xFF", {R, R}, 0},
        {"cut two-byte at end", "a\xC3", {U'a', R}, 1},
        {"cut three-byte at end", "a\xE2\x82", {U'a', R, R}, 1},
        {"cut four-byte at end", "\xF0\x9F\x98", {R, R, R}, 0},
        {"cut sequence before ascii", "\xE2\x82(", {R, R, U'('}, 0},
        {"stray continuation", "x\x80y", {U'x', R, U'y'}, 1},
        {"good text after a bad byte", "\xFF\xC3\xA4", {R, U'\u00E4'}, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf8_decode(c.in), c.lossy) << c.what;
        auto strict = utf8_decode_strict(c.in);
        EXPECT_EQ(is_valid_utf8(c.in), c.first_bad == ok) << c.what;
        if (c.first_bad == ok) {
            ASSERT_TRUE(strict) << c.what;
            EXPECT_EQ(*strict, c.lossy) << c.what;
            // Well-formed text survives both round trips unchanged.
            EXPECT_EQ(utf8_encode(*strict), c.in) << c.what;
            EXPECT_EQ(utf16le_decode_strict(utf16le_encode(*strict)).value(), *strict) << c.what;
        } else {
            ASSERT_FALSE(strict) << c.what;
            EXPECT_EQ(strict.error().offset, c.first_bad) << c.what;
        }
    }
}

TEST(Utf8, UnwritableCodePointsEncodeAsReplacement) {
    EXPECT_EQ(utf8_encode(U"a"), "a");
    EXPECT_EQ(utf8_encode(std::u32string{0xD800, 0xDFFF, 0x110000, 0xFFFFFFFF}),
              "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(utf16le_encode(std::u32string{0xDC00, 0x110000}), bytes({0xFD, 0xFF, 0xFD, 0xFF}));
}

// The same rule for UTF-16LE: a lone surrogate is one error unit, an odd trailing byte one
// more; the strict decoder reports the byte offset.
TEST(Utf16le, DecodingTable) {
    constexpr auto ok = std::string::npos;
    struct Case {
        const char* what;
        std::vector<std::uint8_t> in;
        std::u32string lossy;
        std::size_t first_bad;
    };
    const Case cases[] = {
        {"empty", {}, U"", ok},
        {"ascii and zero", bytes({'a', 0, 0, 0}), std::u32string(U"a\0", 2), ok},
        {"BMP", bytes({0xE4, 0x00, 0xAC, 0x20}), U"\u00E4\u20AC", ok},
        {"pair", bytes({0x3D, 0xD8, 0x00, 0xDE}), U"\U0001F600", ok},
        {"highest pair", bytes({0xFF, 0xDB, 0xFF, 0xDF}), U"\U0010FFFF", ok},
        {"lone high at end", bytes({'a', 0, 0x3D, 0xD8}), {U'a', R}, 2},
        {"lone high before ascii", bytes({0x3D, 0xD8, 'x', 0}), {R, U'x'}, 0},
        {"two highs then low", bytes({0x3D, 0xD8, 0x3D, 0xD8, 0x00, 0xDE}), {R, U'\U0001F600'}, 0},
        {"lone low", bytes({0x00, 0xDE, 'x', 0}), {R, U'x'}, 0},
        {"low then high", bytes({0x00, 0xDE, 0x3D, 0xD8}), {R, R}, 0},
        {"odd trailing byte", bytes({'a', 0, 'b'}), {U'a', R}, 2},
        {"single byte", bytes({'a'}), {R}, 0},
        {"high then odd byte", bytes({0x3D, 0xD8, 0x00}), {R, R}, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf16le_decode(c.in), c.lossy) << c.what;
        auto strict = utf16le_decode_strict(c.in);
        if (c.first_bad == ok) {
            ASSERT_TRUE(strict) << c.what;
            EXPECT_EQ(*strict, c.lossy) << c.what;
            EXPECT_EQ(utf16le_encode(*strict), c.in) << c.what;
        } else {
            ASSERT_FALSE(strict) << c.what;
            EXPECT_EQ(strict.error().offset, c.first_bad) << c.what;
        }
    }
}

TEST(Windows1252, IllFormedUtf8BecomesOneQuestionMarkPerByte) {
    const std::pair<std::string, std::string> cases[] = {
        {"\xE2\x82", "??"},            // cut euro sign
        {"\xF4\x90\x80\x80", "????"},  // past U+10FFFF
        {"\xEF\xBF\xBD", "?"},         // a real U+FFFD has no byte either
        {"\xC3\xA4\xFF\xC3\xA4", "\xE4?\xE4"},
    };
    for (const auto& [utf8, ansi] : cases) EXPECT_EQ(utf8_to_ansi(utf8), ansi) << utf8;
}

TEST(SplitBlanks, WordsOfALine) {
    using V = std::vector<std::string_view>;
    const std::pair<std::string_view, V> cases[] = {
        {"", V{}},
        {" \t\r\n", V{}},
        {"systemctl reboot", V{"systemctl", "reboot"}},
        {"  a\t\tb  c\r\n", V{"a", "b", "c"}},  // a CRLF line ends without a stray "\r"
        {"10.0.0.1 0x1 0x2 aa:bb", V{"10.0.0.1", "0x1", "0x2", "aa:bb"}},
    };
    for (const auto& [line, words] : cases) EXPECT_EQ(split_blanks(line), words) << line;
}

TEST(Loggable, ControlBytesHiddenLongTextCut) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"Pult 1", "Pult 1"},
        {"a\r\nb\x7F\tc", "a??b??c"},
        {"\xC3\xA4", "\xC3\xA4"},  // bytes past 0x7F are no control bytes
        {std::string(200, 'x'), std::string(200, 'x')},
        {std::string(201, 'x'), std::string(200, 'x') + "..."},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(loggable(in), out) << in;
}

// Windows-1252, the code page of the records and the stored files.
namespace {

TEST(Ansi, GermanLettersAreSingleBytes) {
    EXPECT_EQ(utf8_to_ansi("Ä"), "\xC4");
    EXPECT_EQ(utf8_to_ansi("Änderungen übernommen ß"),
              "\xC4nderungen \xFC"
              "bernommen \xDF");
    EXPECT_EQ(ansi_to_utf8("f\xE4hrt"), "fährt");
}

TEST(Ansi, EveryByteRoundTripsThroughUtf8) {
    std::string all;
    for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
    EXPECT_EQ(utf8_to_ansi(ansi_to_utf8(all)), all);
}

TEST(Ansi, HighControlRangeTable) {
    const std::pair<const char*, unsigned char> cases[] = {
        {"€", 0x80},      {"\u0081", 0x81}, {"‚", 0x82}, {"ƒ", 0x83},      {"„", 0x84},
        {"…", 0x85},      {"†", 0x86},      {"‡", 0x87}, {"ˆ", 0x88},      {"‰", 0x89},
        {"Š", 0x8A},      {"‹", 0x8B},      {"Œ", 0x8C}, {"\u008D", 0x8D}, {"Ž", 0x8E},
        {"\u008F", 0x8F}, {"\u0090", 0x90}, {"‘", 0x91}, {"’", 0x92},      {"“", 0x93},
        {"”", 0x94},      {"•", 0x95},      {"–", 0x96}, {"—", 0x97},      {"˜", 0x98},
        {"™", 0x99},      {"š", 0x9A},      {"›", 0x9B}, {"œ", 0x9C},      {"\u009D", 0x9D},
        {"ž", 0x9E},      {"Ÿ", 0x9F},
    };
    for (const auto& [utf8, byte] : cases) {
        EXPECT_EQ(utf8_to_ansi(utf8), std::string(1, static_cast<char>(byte))) << utf8;
        EXPECT_EQ(ansi_to_utf8(std::string(1, static_cast<char>(byte))), utf8);
    }
}

TEST(Ansi, UnrepresentableAndMalformedBecomeQuestionMarks) {
    const std::pair<std::string, std::string> cases[] = {
        {"\u0080", "?"},  // C1 control that 0x80 does not stand for
        {"日本", "??"},          {"a\xF0\x9F\x98\x80z", "a?z"},  // outside the BMP
        {"\xC3", "?"},                                           // cut sequence
        {"\xC3(", "?("},         {"\xC0\xAF", "??"},             // overlong "/"
        {"\xED\xA0\x80", "???"},                                 // surrogate
        {"\xFF\xFE", "??"},      {"\x80x", "?x"},                // stray continuation byte
    };
    for (const auto& [utf8, ansi] : cases) EXPECT_EQ(utf8_to_ansi(utf8), ansi);
}

}  // namespace
