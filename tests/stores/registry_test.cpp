#include "stores/registry.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "testing/temp_dir.h"

using namespace zv;
using namespace zv::platform;
using namespace std::chrono_literals;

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

    EXPECT_EQ(reg.read_string(HKLM, "software\\NLT-SYSTEMS\\zorvik\\", "path").value(),
              "/opt/zv ä€");
    EXPECT_EQ(reg.read_dword(HKLM, "Software\\nv", "ZVTRAY").value(), 2u);
    EXPECT_EQ(reg.read_qword(HKLM, "Software\\nv", "big").value(), 0x0102030405060708ull);
    EXPECT_EQ(reg.read_binary(HKLM, "Software\\nv", "Jobs").value(),
              (std::vector<std::uint8_t>{0, 1, 0xFF}));
    EXPECT_EQ(reg.read_binary(HKLM, "Software\\nv", "Empty").value(), std::vector<std::uint8_t>{});
    EXPECT_EQ(reg.read_multi_string(HKLM, "Software\\nv", "List").value(),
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
    using B = std::vector<std::uint8_t>;
    const std::pair<B, std::string> sz[] = {
        {B{'a', 0, 'b'}, "a\xEF\xBF\xBD"},         // odd trailing byte: shown, not dropped
        {B{'a', 0, 0, 0, 'b', 0}, "a"},            // stops at the zero
        {B{0x00, 0xD8, 'x', 0}, "\xEF\xBF\xBDx"},  // lone surrogate
        {B{'a', 0, 0x00, 0xD8}, "a\xEF\xBF\xBD"},  // lone surrogate at the end
        {B{}, ""},
    };
    for (const auto& [data, text] : sz) EXPECT_EQ(decode_reg_sz(data), text);
    EXPECT_EQ(decode_reg_sz(encode_reg_sz("\xF0\x9F\x98\x80").value()), "\xF0\x9F\x98\x80");

    const std::pair<B, std::vector<std::string>> multi[] = {
        {B{'a', 0, 0, 0, 0, 0, 'b', 0, 0, 0}, {"a"}},
        {B{'a', 0, 'b', 0}, {"ab"}},  // unterminated
        {B{}, {}},
        {B{0, 0, 'a', 0}, {}},  // the empty first string closes the list
    };
    for (const auto& [data, strings] : multi) EXPECT_EQ(decode_reg_multi_sz(data), strings);
}

// Text that is not UTF-8 would reach the store altered; it is refused instead.
TEST_F(RegistryTest, IllFormedTextIsRefusedNotStoredAltered) {
    for (std::string bad : {"\xE4", "ok\xC0\xAF", "\xED\xA0\x80"}) {
        EXPECT_FALSE(encode_reg_sz(bad)) << bad;
        auto w = reg.write_string(HKLM, "Software\\nv", "Text", bad);
        ASSERT_FALSE(w);
        EXPECT_EQ(w.error(), RegistryError::Failed);
        auto m = reg.write_multi_string(HKLM, "Software\\nv", "List", {"fine", bad});
        ASSERT_FALSE(m);
        EXPECT_EQ(m.error(), RegistryError::Failed);
    }
    EXPECT_EQ(reg.read_value(HKLM, "Software\\nv", "Text").error(), RegistryError::Missing);
    EXPECT_EQ(reg.read_value(HKLM, "Software\\nv", "List").error(), RegistryError::Missing);
}

TEST_F(RegistryTest, KeysEnumerateAndDeleteLikeWindows) {
    ASSERT_TRUE(reg.create_key(HKLM, "Software\\nv\\Sub"));
    ASSERT_TRUE(reg.create_key(HKLM, "SOFTWARE\\Other"));
    ASSERT_TRUE(reg.create_key(HKLM, "Software\\nv\\Sub\\Deep"));
    ASSERT_TRUE(reg.write_dword(HKLM, "Software\\nv", "B", 1));
    ASSERT_TRUE(reg.write_dword(HKLM, "Software\\nv", "a", 1));
    ASSERT_TRUE(reg.write_dword(HKLM, "software\\NV", "A", 7));  // same value, first spelling kept

    EXPECT_TRUE(reg.key_exists(HKLM, "software"));
    EXPECT_EQ(reg.subkey_names(HKLM, "").value(), std::vector<std::string>{"Software"});
    EXPECT_EQ(reg.subkey_names(HKLM, "software").value(),
              (std::vector<std::string>{"nv", "Other"}));
    EXPECT_EQ(reg.value_names(HKLM, "Software\\nv").value(), (std::vector<std::string>{"a", "B"}));
    EXPECT_EQ(reg.read_dword(HKLM, "Software\\nv", "a").value(), 7u);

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
    EXPECT_EQ(reg.subkey_names(HKLM, "A\\B").value(), std::vector<std::string>{"C"});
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
    EXPECT_EQ(reg.read_dword(HKLM, "Software\\nlt-systems\\zorvik", "wuacontrol").value(), 1u);
}

TEST_F(RegistryTest, NamesAreDataNeverSql) {
    const std::string evil = "x'); DROP TABLE reg_values; --";
    ASSERT_TRUE(reg.write_string(HKLM, "Software\\" + evil, evil, evil));
    ASSERT_TRUE(reg.write_dword(HKLM, "Software\\nv", "keep", 5));
    EXPECT_EQ(reg.read_string(HKLM, "Software\\" + evil, evil).value(), evil);
    EXPECT_EQ(reg.read_dword(HKLM, "Software\\nv", "keep").value(), 5u);
    // Wildcards of LIKE have no meaning either.
    EXPECT_FALSE(reg.key_exists(HKLM, "Software\\%"));
    EXPECT_FALSE(reg.key_exists(HKLM, "Software\\a\\\\b"));  // empty component
}

TEST_F(RegistryTest, UnusableStoreFailsInsteadOfPretending) {
    std::filesystem::create_directories(reg.file());  // a folder where the file should be
    EXPECT_FALSE(reg.write_dword(HKLM, "Software\\nv", "zvtray", 1));
    EXPECT_FALSE(reg.read_dword(HKLM, "Software\\nv", "zvtray"));
}

// "p1_7": built by appending, which GCC's optimiser does not mistake for an overlapping copy.
static std::string value_name(int process, int index) {
    std::string name = "p";
    name += std::to_string(process);
    name += '_';
    name += std::to_string(index);
    return name;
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
                const std::string name = value_name(p, i);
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
            EXPECT_EQ(reg.read_dword(HKLM, "Software\\nv", value_name(p, i)).value(),
                      static_cast<std::uint32_t>(i));
    auto shared = reg.read_string(HKLM, "Software\\nv", "shared");
    ASSERT_TRUE(shared);
    EXPECT_TRUE(*shared == std::string(200, 'a') || *shared == std::string(200, 'b'));
}

// "Not there" and "the store failed" must not look alike: a caller that falls back to a
// default for a missing value must not do so when the store itself is broken or busy.
TEST(RegistryErrors, MissingAndFailedAreApart) {
    zv::test::TempDir dir;
    const auto good = dir.path() / "good.db";
    Registry ok(good);
    ASSERT_TRUE(ok.write_dword(HKLM, "Software\\nv", "zvtray", 2));
    std::ofstream(dir.path() / "text.db")
        << "this is not a database, just some text. " << std::string(600, 'x');
    std::ofstream(dir.path() / "empty.db");
    std::filesystem::create_directories(dir.path() / "folder.db");

    struct Case {
        const char* what;
        std::filesystem::path file;
        std::string_view key, name;
        RegistryError want;
    };
    const Case cases[] = {
        {"no store yet", dir.path() / "none.db", "Software\\nv", "zvtray", RegistryError::Missing},
        {"empty file", dir.path() / "empty.db", "Software\\nv", "zvtray", RegistryError::Missing},
        {"no such value", good, "Software\\nv", "other", RegistryError::Missing},
        {"no such key", good, "Software\\x", "zvtray", RegistryError::Missing},
        {"not a database", dir.path() / "text.db", "Software\\nv", "zvtray", RegistryError::Failed},
        {"a folder", dir.path() / "folder.db", "Software\\nv", "zvtray", RegistryError::Failed},
    };
    for (const auto& c : cases) {
        Registry reg(c.file, 100ms);
        auto v = reg.read_dword(HKLM, c.key, c.name);
        ASSERT_FALSE(v) << c.what;
        EXPECT_EQ(v.error(), c.want) << c.what;
        EXPECT_EQ(reg.value_names(HKLM, c.key).has_value(),
                  c.want == RegistryError::Missing && c.file == good && c.key == "Software\\nv")
            << c.what;
        if (c.want == RegistryError::Failed) {
            auto w = reg.write_dword(HKLM, "Software\\nv", "zvtray", 3);
            ASSERT_FALSE(w) << c.what;
            EXPECT_EQ(w.error(), RegistryError::Failed) << c.what;
        }
    }
    // A value of another type reads as missing.
    EXPECT_EQ(ok.read_string(HKLM, "Software\\nv", "zvtray").error(), RegistryError::Missing);
    // The text file is left as it was.
    EXPECT_GT(std::filesystem::file_size(dir.path() / "text.db"), 600u);
}

TEST(RegistryErrors, AStoreLockedPastTheBusyTimeoutFails) {
    zv::test::TempDir dir;
    const auto file = dir.path() / "registry.db";
    Registry reg(file, 100ms);
    ASSERT_TRUE(reg.write_dword(HKLM, "Software\\nv", "zvtray", 2));

    auto other = Database::open(file, OpenMode::ReadWrite);
    ASSERT_TRUE(other);
    ASSERT_TRUE(other->exec("BEGIN EXCLUSIVE"));
    auto t0 = std::chrono::steady_clock::now();
    auto r = reg.read_dword(HKLM, "Software\\nv", "zvtray");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), RegistryError::Failed);
    auto w = reg.write_dword(HKLM, "Software\\nv", "zvtray", 3);
    ASSERT_FALSE(w);
    EXPECT_EQ(w.error(), RegistryError::Failed);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, 200ms);  // each waited its timeout
    ASSERT_TRUE(other->exec("ROLLBACK"));
    EXPECT_EQ(reg.read_dword(HKLM, "Software\\nv", "zvtray").value(), 2u);
}

TEST(RegistryErrors, AnUnreadableStoreFails) {
    zv::test::TempDir dir;
    const auto file = dir.path() / "registry.db";
    ASSERT_TRUE(Registry(file).write_dword(HKLM, "Software\\nv", "zvtray", 2));
    ::chmod(file.c_str(), 0);
    ::chmod(dir.path().c_str(), 0755);
    // Root reads anything, so the check runs as an unprivileged user in a child.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) _exit(2);
        Registry reg(file, 100ms);
        auto r = reg.read_dword(HKLM, "Software\\nv", "zvtray");
        auto k = reg.key_exists(HKLM, "Software\\nv");
        _exit(!r && r.error() == RegistryError::Failed && !k && k.error() == RegistryError::Failed
                  ? 0
                  : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}
