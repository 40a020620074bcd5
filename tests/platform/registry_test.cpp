#include "platform/registry.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include "testing/temp_dir.h"

using namespace zv;
using namespace zv::platform;

namespace {

class RegistryTest : public ::testing::Test {
  protected:
    zv::test::TempDir dir;
    Registry reg{dir.path() / "root" / "registry.db"};
};

constexpr Hive HKLM = Hive::LocalMachine;

}  // namespace

TEST_F(RegistryTest, MissingStoreReadsAsEmptyAndIsNotCreatedByReaders) {
    EXPECT_FALSE(reg.read_string(HKLM, "Software\\nv", "zvtray"));
    EXPECT_FALSE(reg.key_exists(HKLM, "Software"));
    EXPECT_TRUE(reg.key_exists(HKLM, ""));  // the hive root always exists
    EXPECT_FALSE(reg.value_names(HKLM, "Software"));
    EXPECT_FALSE(std::filesystem::exists(reg.file()));
}

TEST_F(RegistryTest, TypedValuesRoundTrip) {
    ASSERT_TRUE(reg.write_string(HKLM, "\\Software\\nlt-systems\\zorvik", "Path", "/opt/zv ä€"));
    ASSERT_TRUE(reg.write_dword(HKLM, "Software\\nv", "zvtray", 2));
    ASSERT_TRUE(reg.write_qword(HKLM, "Software\\nv", "big", 0x0102030405060708ull));
    ASSERT_TRUE(reg.write_binary(HKLM, "Software\\nv", "Jobs", {0, 1, 0xFF}));
    ASSERT_TRUE(reg.write_binary(HKLM, "Software\\nv", "Empty", {}));
    ASSERT_TRUE(reg.write_multi_string(HKLM, "Software\\nv", "List", {"a", "bc"}));

    EXPECT_EQ(reg.read_string(HKLM, "software\\NLT-SYSTEMS\\zorvik\\", "path"), "/opt/zv ä€");
    EXPECT_EQ(reg.read_dword(HKLM, "Software\\nv", "ZVTRAY"), 2u);
    EXPECT_EQ(reg.read_qword(HKLM, "Software\\nv", "big"), 0x0102030405060708ull);
    EXPECT_EQ(reg.read_binary(HKLM, "Software\\nv", "Jobs"),
              (std::vector<std::uint8_t>{0, 1, 0xFF}));
    EXPECT_EQ(reg.read_binary(HKLM, "Software\\nv", "Empty"), std::vector<std::uint8_t>{});
    EXPECT_EQ(reg.read_multi_string(HKLM, "Software\\nv", "List"),
              (std::vector<std::string>{"a", "bc"}));
    // A value of another type reads as missing, and hives are apart.
    EXPECT_FALSE(reg.read_string(HKLM, "Software\\nv", "zvtray"));
    EXPECT_FALSE(reg.read_dword(Hive::CurrentUser, "Software\\nv", "zvtray"));
}

TEST_F(RegistryTest, MultiStringIsStoredAsWindowsUtf16) {
    // "zvppboot" and "autocheck autochk *": each string, its zero, and a closing zero.
    ASSERT_TRUE(reg.write_multi_string(HKLM, "SYSTEM\\CurrentControlSet\\Control\\Session Manager",
                                       "BootExecute", {"zvppboot", "autocheck autochk *"}));
    auto v =
        reg.read_value(HKLM, "SYSTEM\\CurrentControlSet\\Control\\Session Manager", "BootExecute");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->type, RegType::MultiSz);
    EXPECT_EQ(v->data.size(), 2u * (8 + 1 + 19 + 1 + 1));
    EXPECT_EQ(v->data[0], 'z');
    EXPECT_EQ(v->data[1], 0);
}

TEST(RegistryEncoding, StringDecodingIsDefensive) {
    EXPECT_EQ(decode_reg_sz({'a', 0, 'b'}), "a");                     // odd trailing byte
    EXPECT_EQ(decode_reg_sz({'a', 0, 0, 0, 'b', 0}), "a");            // stops at the zero
    EXPECT_EQ(decode_reg_sz({0x00, 0xD8, 'x', 0}), "\xEF\xBF\xBDx");  // lone surrogate
    EXPECT_EQ(decode_reg_sz(encode_reg_sz("\xF0\x9F\x98\x80")), "\xF0\x9F\x98\x80");
    EXPECT_EQ(decode_reg_sz(encode_reg_sz("\xE4")), "\xC3\xA4");  // stray byte as Latin-1
    EXPECT_EQ(decode_reg_multi_sz({'a', 0, 0, 0, 0, 0, 'b', 0, 0, 0}),
              std::vector<std::string>{"a"});
    EXPECT_EQ(decode_reg_multi_sz({'a', 0, 'b', 0}),
              std::vector<std::string>{"ab"});  // unterminated
    EXPECT_TRUE(decode_reg_multi_sz({}).empty());
}

TEST_F(RegistryTest, KeysEnumerateAndDeleteLikeWindows) {
    ASSERT_TRUE(reg.create_key(HKLM, "Software\\nv\\Sub"));
    ASSERT_TRUE(reg.create_key(HKLM, "SOFTWARE\\Other"));
    ASSERT_TRUE(reg.create_key(HKLM, "Software\\nv\\Sub\\Deep"));
    ASSERT_TRUE(reg.write_dword(HKLM, "Software\\nv", "B", 1));
    ASSERT_TRUE(reg.write_dword(HKLM, "Software\\nv", "a", 1));
    ASSERT_TRUE(reg.write_dword(HKLM, "software\\NV", "A", 7));  // same value, first spelling kept

    EXPECT_TRUE(reg.key_exists(HKLM, "software"));
    EXPECT_EQ(reg.subkey_names(HKLM, ""), std::vector<std::string>{"Software"});
    EXPECT_EQ(reg.subkey_names(HKLM, "software"), (std::vector<std::string>{"nv", "Other"}));
    EXPECT_EQ(reg.value_names(HKLM, "Software\\nv"), (std::vector<std::string>{"a", "B"}));
    EXPECT_EQ(reg.read_dword(HKLM, "Software\\nv", "a"), 7u);

    EXPECT_FALSE(reg.delete_key(HKLM, "Software\\nv"));  // has subkeys
    EXPECT_FALSE(reg.delete_key(HKLM, ""));
    EXPECT_TRUE(reg.delete_key(HKLM, "Software\\nv\\Sub\\Deep"));
    EXPECT_TRUE(reg.delete_tree(HKLM, "software\\NV"));
    EXPECT_FALSE(reg.key_exists(HKLM, "Software\\nv\\Sub"));
    EXPECT_FALSE(reg.read_dword(HKLM, "Software\\nv", "a"));
    EXPECT_TRUE(reg.key_exists(HKLM, "Software\\Other"));  // a sibling sharing the prefix survives
    EXPECT_FALSE(reg.delete_value(HKLM, "Software\\nv", "a"));
}

TEST_F(RegistryTest, PrefixSiblingsAreNotChildren) {
    ASSERT_TRUE(reg.create_key(HKLM, "A\\B"));
    ASSERT_TRUE(reg.create_key(HKLM, "A\\B2\\C"));
    ASSERT_TRUE(reg.create_key(HKLM, "A\\B\\C"));
    EXPECT_EQ(reg.subkey_names(HKLM, "A\\B"), std::vector<std::string>{"C"});
    EXPECT_TRUE(reg.delete_tree(HKLM, "A\\B"));
    EXPECT_TRUE(reg.key_exists(HKLM, "A\\B2\\C"));
}

TEST_F(RegistryTest, WriteToMissingKeyCanBeRefused) {
    EXPECT_FALSE(reg.write_value(HKLM, "Software\\nlt-systems\\zorvik", "wuacontrol",
                                 RegValue{RegType::Dword, {1, 0, 0, 0}}, KeyCreation::MustExist));
    EXPECT_FALSE(reg.key_exists(HKLM, "Software\\nlt-systems"));
    ASSERT_TRUE(reg.create_key(HKLM, "Software\\nlt-systems\\zorvik"));
    EXPECT_TRUE(reg.write_value(HKLM, "Software\\nlt-systems\\zorvik", "wuacontrol",
                                RegValue{RegType::Dword, {1, 0, 0, 0}}, KeyCreation::MustExist,
                                RegView::Wow64_64Key));
    EXPECT_EQ(reg.read_dword(HKLM, "Software\\nlt-systems\\zorvik", "wuacontrol"), 1u);
}

TEST_F(RegistryTest, NamesAreDataNeverSql) {
    const std::string evil = "x'); DROP TABLE reg_values; --";
    ASSERT_TRUE(reg.write_string(HKLM, "Software\\" + evil, evil, evil));
    ASSERT_TRUE(reg.write_dword(HKLM, "Software\\nv", "keep", 5));
    EXPECT_EQ(reg.read_string(HKLM, "Software\\" + evil, evil), evil);
    EXPECT_EQ(reg.read_dword(HKLM, "Software\\nv", "keep"), 5u);
    // Wildcards of LIKE have no meaning either.
    EXPECT_FALSE(reg.key_exists(HKLM, "Software\\%"));
    EXPECT_FALSE(reg.key_exists(HKLM, "Software\\a\\\\b"));  // empty component
}

TEST_F(RegistryTest, UnusableStoreFailsInsteadOfPretending) {
    std::filesystem::create_directories(reg.file());  // a folder where the file should be
    EXPECT_FALSE(reg.write_dword(HKLM, "Software\\nv", "zvtray", 1));
    EXPECT_FALSE(reg.read_dword(HKLM, "Software\\nv", "zvtray"));
}

TEST_F(RegistryTest, TwoProcessesWritingAtOnceLoseNothing) {
    constexpr int kPerProcess = 150;
    ASSERT_TRUE(reg.create_key(HKLM, "Software\\nv"));
    pid_t pids[2];
    for (int p = 0; p < 2; ++p) {
        pids[p] = fork();
        ASSERT_GE(pids[p], 0);
        if (pids[p] == 0) {
            bool ok = true;
            for (int i = 0; i < kPerProcess; ++i) {
                std::string name = "p" + std::to_string(p) + "_" + std::to_string(i);
                ok = reg.write_dword(HKLM, "Software\\nv", name, static_cast<std::uint32_t>(i)) &&
                     ok;
                // The same value from both sides: always one of the two writes, never torn.
                ok = reg.write_string(HKLM, "Software\\nv", "shared",
                                      std::string(200, char('a' + p))) &&
                     ok;
                ok = reg.read_string(HKLM, "Software\\nv", "shared").has_value() && ok;
            }
            _exit(ok ? 0 : 1);
        }
    }
    for (pid_t pid : pids) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    auto names = reg.value_names(HKLM, "Software\\nv");
    ASSERT_TRUE(names);
    EXPECT_EQ(names->size(), 2u * kPerProcess + 1);
    for (int p = 0; p < 2; ++p)
        for (int i = 0; i < kPerProcess; ++i)
            EXPECT_EQ(reg.read_dword(HKLM, "Software\\nv",
                                     "p" + std::to_string(p) + "_" + std::to_string(i)),
                      static_cast<std::uint32_t>(i));
    auto shared = reg.read_string(HKLM, "Software\\nv", "shared");
    ASSERT_TRUE(shared);
    EXPECT_TRUE(*shared == std::string(200, 'a') || *shared == std::string(200, 'b'));
}
