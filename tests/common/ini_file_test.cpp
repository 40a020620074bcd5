#include "common/ini_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <stdlib.h>

namespace zv {
namespace {

constexpr std::string_view kSample =
    "; written by hand\r\n"
    "[zv]\r\n"
    "Version=3\r\n"
    "\r\n"
    "[ Password ]\r\n"
    "  CRYPT = 1  \r\n"
    "pass=\"quoted\"\r\n"
    "Pass1='x'\r\n"
    "odd line without equals\r\n"
    "Empty=\r\n"
    "[zv]\r\n"
    "Version=4\r\n"
    "[Other]\r\n"
    "Keep=me\r\n";

TEST(IniFile, NamesCompareWithoutCaseAndTheFirstMatchCounts) {
    const IniFile ini = IniFile::parse(kSample);
    EXPECT_EQ(ini.get_int("ZV", "version", 0), 3);
    EXPECT_EQ(ini.get_int("password", "Crypt", 0), 1);
    EXPECT_EQ(ini.get_string("Password", "Pass"), "quoted");
    EXPECT_EQ(ini.get_string("Password", "PASS1"), "x");
    EXPECT_EQ(ini.get("Password", "Empty"), std::optional<std::string>(""));
    EXPECT_FALSE(ini.get("Password", "odd line without equals"));
    EXPECT_FALSE(ini.get("Password", "Keep"));
    EXPECT_FALSE(ini.get("Missing", "Keep"));
    EXPECT_EQ(ini.get_string("other", "keep", "d"), "me");
    EXPECT_EQ(ini.get_string("other", "gone", "d"), "d");
}

TEST(IniFile, NumbersAreWholeDecimalsOrTheDefault) {
    struct Case {
        const char* value;
        std::int32_t expected;
    };
    const Case cases[] = {
        {"0", 0},
        {"12", 12},
        {"-7", -7},
        {"+5", 5},
        {" 42 ", 42},
        {"", -1},
        {"abc", -1},
        {"1x", -1},
        {"0x10", -1},
        {"-", -1},
        {"2147483647", 2147483647},
        {"2147483648", -1},
        {"-2147483648", INT32_MIN},
        {"99999999999999999999", -1},
    };
    for (const auto& c : cases) {
        const IniFile ini = IniFile::parse(std::string("[s]\nk=") + c.value + "\n");
        EXPECT_EQ(ini.get_int("s", "k", -1), c.expected) << '"' << c.value << '"';
    }
    const IniFile ini = IniFile::parse("[s]\nt=2\nf=0\nbad=yes\n");
    EXPECT_TRUE(ini.get_bool("s", "t", false));
    EXPECT_FALSE(ini.get_bool("s", "f", true));
    EXPECT_TRUE(ini.get_bool("s", "bad", true));
    EXPECT_FALSE(ini.get_bool("s", "missing", false));
}

TEST(IniFile, WriterReplacesItsKeysAndKeepsEveryOtherLine) {
    IniFile ini = IniFile::parse(kSample);
    ASSERT_TRUE(ini.set_string("PASSWORD", "crypt", "0"));  // replaced in place
    ASSERT_TRUE(ini.set_string("zv", "New", "n"));          // added at the end of the first [zv]
    ASSERT_TRUE(ini.set_string("Fresh", "K", "v"));         // new section at the end
    ASSERT_TRUE(ini.erase("Other", "keep"));
    EXPECT_EQ(ini.to_string(),
              "; written by hand\r\n"
              "[zv]\r\n"
              "Version=3\r\n"
              "New=n\r\n"
              "\r\n"
              "[ Password ]\r\n"
              "crypt=0\r\n"
              "pass=\"quoted\"\r\n"
              "Pass1='x'\r\n"
              "odd line without equals\r\n"
              "Empty=\r\n"
              "[zv]\r\n"
              "Version=4\r\n"
              "[Other]\r\n"
              "[Fresh]\r\n"
              "K=v\r\n");
    EXPECT_FALSE(ini.erase("Other", "keep"));
}

TEST(IniFile, LfFilesStayLf) {
    IniFile ini = IniFile::parse("[a]\nx=1\n");
    ini.set_int("a", "y", 2);
    EXPECT_EQ(ini.to_string(), "[a]\nx=1\ny=2\n");
    EXPECT_EQ(IniFile().to_string(), "");
    IniFile fresh;
    fresh.set_bool("s", "b", true);
    EXPECT_EQ(fresh.to_string(), "[s]\r\nb=1\r\n");
}

TEST(IniFile, ValuesALineCannotHoldAreRefused) {
    IniFile ini;
    for (std::string_view bad :
         {std::string_view("a\nb"), std::string_view("a\rb"), std::string_view("a\0b", 3),
          std::string_view(" lead"), std::string_view("trail\t"), std::string_view("\"q\""),
          std::string_view("'q'")}) {
        EXPECT_FALSE(ini.set_string("s", "k", bad)) << bad;
    }
    EXPECT_FALSE(ini.set_string("s", "k=x", "v"));
    EXPECT_FALSE(ini.set_string("s]", "k", "v"));
    EXPECT_FALSE(ini.set_string("s", "", "v"));
    EXPECT_EQ(ini.to_string(), "");
    EXPECT_TRUE(ini.set_string("s", "k", "in side \"q' = ;x"));
    EXPECT_EQ(ini.get_string("s", "k"), "in side \"q' = ;x");
}

TEST(IniFile, SavedFileReadsBackIdentically) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "ini_test_XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    const std::filesystem::path dir = tmpl;
    const auto path = dir / "unattended.ini";
    IniFile ini = IniFile::parse(kSample);
    ini.set_string("Password", "Raw", std::string("\x01\xff\x80 x", 5));
    ASSERT_TRUE(ini.save(path));
    const auto back = IniFile::load(path);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->to_string(), ini.to_string());
    EXPECT_EQ(back->get_string("password", "raw"), std::string("\x01\xff\x80 x", 5));
    EXPECT_FALSE(IniFile::load(dir / "missing.ini"));
    EXPECT_FALSE(IniFile::load(dir));
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace zv
