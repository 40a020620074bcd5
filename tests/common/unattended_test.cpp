#include "common/unattended.h"

#include <gtest/gtest.h>

#include "common/base64.h"
#include "common/keys.h"
#include "common/text_cipher.h"

namespace zv {
namespace {

UnattendedConfig sample(std::int32_t version, bool crypt) {
    UnattendedConfig c;
    c.version = version;
    c.active = true;
    c.drive_entries = {"Laufwerk C:", "Laufwerk E:"};
    c.crypt = crypt;
    c.password = "neu\xe4";  // ANSI "neuä"
    c.current_password = "kilp";
    c.usb_level = 2;
    c.reboot = true;
    c.summary = false;
    return c;
}

TEST(Unattended, MissingKeysGiveTheDefaults) {
    const UnattendedConfig c = read_unattended(IniFile::parse(""));
    EXPECT_EQ(c, UnattendedConfig{});
    const UnattendedConfig d =
        read_unattended(IniFile::parse("[Drives]\nCount=2\n[zv]\nVersion=x\n"));
    EXPECT_EQ(d.version, 0);
    EXPECT_EQ(d.drive_entries, (std::vector<std::string>{"C:", "C:"}));
    EXPECT_EQ(d.drive_names(), (std::vector<std::string>{"", ""}));
}

TEST(Unattended, DrivesFollowCountAndShortValuesGiveEmptyNames) {
    const IniFile ini = IniFile::parse(
        "[Drives]\nCount=3\nHD0=Laufwerk D:\nHD1=Laufwerk\nHD2=Laufwerk X\nHD3=Laufwerk F:\n");
    const UnattendedConfig c = read_unattended(ini);
    EXPECT_EQ(c.drive_entries, (std::vector<std::string>{"Laufwerk D:", "Laufwerk", "Laufwerk X"}));
    EXPECT_EQ(c.drive_names(), (std::vector<std::string>{"D:", "", "X"}));

    EXPECT_TRUE(read_unattended(IniFile::parse("[Drives]\nCount=0\nHD0=Laufwerk D:\n"))
                    .drive_entries.empty());
    EXPECT_TRUE(read_unattended(IniFile::parse("[Drives]\nCount=-4\n")).drive_entries.empty());
    // A damaged count does not make the reader build an unbounded list.
    EXPECT_LE(read_unattended(IniFile::parse("[Drives]\nCount=2147483647\n")).drive_entries.size(),
              1024u);
}

TEST(Unattended, UsbLevelOnlyFromVersionTwoOn) {
    EXPECT_EQ(read_unattended(IniFile::parse("[zv]\nVersion=1\n[USB]\nLevel=3\n")).usb_level, 0);
    EXPECT_EQ(read_unattended(IniFile::parse("[zv]\nVersion=2\n[USB]\nLevel=3\n")).usb_level, 3);
    EXPECT_EQ(read_unattended(IniFile::parse("[zv]\nVersion=4\n")).usb_level, 0);
}

TEST(Unattended, EncipheredPasswordLengths) {
    struct Case {
        std::string password;
        std::size_t raw_bytes;
        std::size_t base64_chars;
    };
    const Case cases[] = {{"", 0, 0}, {"abc", 8, 12}, {"1234567", 8, 12}, {"12345678", 16, 24}};
    for (const auto& c : cases) {
        EXPECT_EQ(encode_unattended_password(c.password, true, false).size(), c.raw_bytes)
            << c.password;
        const std::string text = encode_unattended_password(c.password, true, true);
        EXPECT_EQ(text.size(), c.base64_chars) << c.password;
        EXPECT_EQ(text, encipher_text(c.password, key(KeyName::Unattended)));
        EXPECT_EQ(decode_unattended_password(text, true, true), c.password);
        EXPECT_EQ(decode_unattended_password(encode_unattended_password(c.password, true, false),
                                             true, false),
                  c.password);
    }
    EXPECT_EQ(encode_unattended_password("plain", false, true), "plain");
}

// The forms a writer chooses, and a file written by it read back identically.
TEST(Unattended, WrittenFilesReadBackIdentically) {
    for (std::int32_t version : {1, 2, 3, 4}) {
        for (bool crypt : {false, true}) {
            const UnattendedConfig c = sample(version, crypt);
            IniFile ini;
            ASSERT_TRUE(write_unattended(ini, c));
            const IniFile reread = IniFile::parse(ini.to_string());
            UnattendedConfig expected = c;
            if (version < 2) expected.usb_level = 0;  // not read for version 1
            EXPECT_EQ(read_unattended(reread), expected) << version << crypt;
            EXPECT_EQ(reread.get_int("zv", "Version", -1), version);
            EXPECT_EQ(reread.get_string("USB", "Level"), "2");  // written whatever the version
            if (crypt) {
                const bool raw_fits =
                    IniFile::value_fits(encode_unattended_password(c.password, true, false)) &&
                    IniFile::value_fits(
                        encode_unattended_password(c.current_password, true, false));
                EXPECT_EQ(reread.get_int("Password", "Encoded", -1),
                          version >= 3 || !raw_fits ? 1 : 0);
            } else {
                EXPECT_FALSE(reread.get("Password", "Encoded"));
                EXPECT_EQ(reread.get_string("Password", "Pass"), c.password);
            }
        }
    }
}

TEST(Unattended, KeysAreWrittenInTheirOrder) {
    IniFile ini;
    UnattendedConfig c = sample(3, true);
    c.password = "1234567";
    ASSERT_TRUE(write_unattended(ini, c));
    const std::string pass = encipher_text("1234567", key(KeyName::Unattended));
    const std::string pass1 = encipher_text("kilp", key(KeyName::Unattended));
    EXPECT_EQ(ini.to_string(),
              "[zv]\r\nVersion=3\r\n"
              "[Status]\r\nActive=1\r\n"
              "[Drives]\r\nCount=2\r\nHD0=Laufwerk C:\r\nHD1=Laufwerk E:\r\n"
              "[Password]\r\nCrypt=1\r\nEncoded=1\r\nPass=" +
                  pass + "\r\nPass1=" + pass1 +
                  "\r\n"
                  "[USB]\r\nLevel=2\r\n"
                  "[Misc]\r\nReboot=1\r\nSummary=0\r\n");
}

TEST(Unattended, VersionOneWithCryptWritesRawBytes) {
    IniFile ini;
    UnattendedConfig c = sample(1, true);
    c.password = "abcdefg";
    c.current_password = "";
    ASSERT_TRUE(write_unattended(ini, c));
    EXPECT_EQ(ini.get_string("Password", "Encoded"), "0");
    const std::string raw = ini.get_string("Password", "Pass");
    const auto expected = base64_decode(encipher_text("abcdefg", key(KeyName::Unattended)));
    ASSERT_TRUE(IniFile::value_fits(std::string(expected.begin(), expected.end())));
    EXPECT_EQ(raw, std::string(expected.begin(), expected.end()));
    EXPECT_EQ(ini.get_string("Password", "Pass1"), "");
}

// Raw enciphered bytes that a line cannot carry (line break, zero byte, blank at an end):
// the file then gets Base64, which every reader decodes, instead of a damaged password.
TEST(Unattended, RawBytesALineCannotHoldFallBackToBase64) {
    int fell_back = 0;
    for (int i = 0; i < 100; ++i) {
        UnattendedConfig c = sample(2, true);
        c.password = "pw" + std::to_string(i);
        const std::string raw = encode_unattended_password(c.password, true, false);
        IniFile ini;
        ASSERT_TRUE(write_unattended(ini, c));
        const bool fits =
            IniFile::value_fits(raw) &&
            IniFile::value_fits(encode_unattended_password(c.current_password, true, false));
        EXPECT_EQ(ini.get_int("Password", "Encoded", -1), fits ? 0 : 1) << i;
        fell_back += fits ? 0 : 1;
        EXPECT_EQ(read_unattended(IniFile::parse(ini.to_string())).password, c.password) << i;
    }
    EXPECT_GT(fell_back, 0);  // the sample covers the fallback
}

TEST(Unattended, SaveWithoutCryptRemovesAnEncodedLeftFromBefore) {
    IniFile ini = IniFile::parse("[Password]\nCrypt=1\nEncoded=1\nPass=abc\n[Own]\nmine=1\n");
    UnattendedConfig c = sample(4, false);
    c.password = "plainpw";
    ASSERT_TRUE(write_unattended(ini, c));
    EXPECT_FALSE(ini.get("Password", "Encoded"));
    EXPECT_EQ(ini.get_string("Own", "mine"), "1");
    EXPECT_EQ(read_unattended(ini).password, "plainpw");
}

TEST(Unattended, EncodedWithoutCryptIsLeftOverAndIgnored) {
    const UnattendedConfig c =
        read_unattended(IniFile::parse("[Password]\nCrypt=0\nEncoded=1\nPass=abcd\nPass1=kilp\n"));
    EXPECT_EQ(c.password, "abcd");
    EXPECT_EQ(c.current_password, "kilp");
}

TEST(Unattended, PlainPasswordALineCannotHoldIsRefused) {
    for (const char* pw : {" lead", "trail ", "\"q\"", "a\nb"}) {
        IniFile ini = IniFile::parse("[Keep]\nx=1\n");
        const std::string before = ini.to_string();
        UnattendedConfig c = sample(3, false);
        c.password = pw;
        const auto refused = write_unattended(ini, c);
        ASSERT_FALSE(refused) << pw;
        EXPECT_EQ(refused.error(), UnattendedWriteError::PlainPasswordNotStorable) << pw;
        EXPECT_EQ(ini.to_string(), before);
        // Enciphered, the same password is fine.
        c.crypt = true;
        ASSERT_TRUE(write_unattended(ini, c));
        EXPECT_EQ(read_unattended(ini).password, pw);
    }
}

// The file holds Windows-1252: "ö" is the one byte 0xF6, plain or enciphered, and the
// passwords it gives are those bytes, the same as "ö" typed in UTF-8.
TEST(Unattended, PasswordsAreWindows1252Bytes) {
    for (const bool crypt : {false, true}) {
        IniFile ini;
        UnattendedConfig c = sample(4, crypt);
        c.password = "\xF6l";
        c.current_password = "alt\xF6";
        ASSERT_TRUE(write_unattended(ini, c));
        const UnattendedConfig back = read_unattended(IniFile::parse(ini.to_string()));
        EXPECT_EQ(back.new_access_password(), Password::from_utf8("\xC3\xB6l")) << crypt;
        EXPECT_EQ(back.pc_password(), Password::from_utf8("alt\xC3\xB6")) << crypt;
        EXPECT_EQ(back.new_access_password().windows1252(), "\xF6l") << crypt;
    }
    EXPECT_EQ(
        read_unattended(IniFile::parse("[Password]\nPass=\xF6\n")).new_access_password().utf8(),
        "\xC3\xB6");
}

TEST(Unattended, DriveEntryALineCannotHoldIsRefused) {
    IniFile ini = IniFile::parse("[Keep]\nx=1\n");
    const std::string before = ini.to_string();
    UnattendedConfig c = sample(4, true);
    c.drive_entries.push_back("Laufwerk D:\nPass=x");
    const auto refused = write_unattended(ini, c);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), UnattendedWriteError::DriveEntryNotStorable);
    EXPECT_EQ(ini.to_string(), before);
}

TEST(Unattended, TheSiteKeyIsOptionalAndKeptAsWritten) {
    const std::string key = "zvsite1:AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIj";
    UnattendedConfig c = sample(4, true);
    c.site_key = key;
    IniFile ini;
    ASSERT_TRUE(write_unattended(ini, c));
    EXPECT_NE(ini.to_string().find("SiteKey=" + key), std::string::npos);
    EXPECT_EQ(read_unattended(IniFile::parse(ini.to_string())), c);
    // Written without one, none from an earlier save is left behind.
    c.site_key.clear();
    ASSERT_TRUE(write_unattended(ini, c));
    EXPECT_EQ(ini.to_string().find("SiteKey"), std::string::npos);
    EXPECT_EQ(read_unattended(IniFile::parse(ini.to_string())), c);
    // One that a line cannot hold unchanged is refused, the file untouched.
    const std::string before = ini.to_string();
    c.site_key = key + "\n[Password]";
    const auto refused = write_unattended(ini, c);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), UnattendedWriteError::SiteKeyNotStorable);
    EXPECT_EQ(ini.to_string(), before);
}

TEST(Unattended, ShortRawValueIsKeptAsItIs) {
    // Under one block nothing is enciphered, and "c" is no padding byte.
    EXPECT_EQ(decode_unattended_password("abc", true, false), "abc");
}

}  // namespace
}  // namespace zv
