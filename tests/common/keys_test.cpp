#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>
#include <vector>

#include "common/keys.h"

namespace zv {
namespace {

class KeysFile : public ::testing::Test {
  protected:
    void SetUp() override {
        path_ = std::filesystem::temp_directory_path() /
                ("zv-keys-test-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    void TearDown() override { std::filesystem::remove(path_); }
    void write(const std::string& text) { std::ofstream(path_, std::ios::binary) << text; }
    std::filesystem::path path_;
};

TEST(Keys, DefaultsAndSettingNames) {
    const std::pair<KeyName, std::pair<const char*, const char*>> cases[] = {
        {KeyName::Command, {"command", "bexom84"}},
        {KeyName::CommandLine, {"command_line", "KRW$63"}},
        {KeyName::JobList, {"job_list", "KX73RB4"}},
        {KeyName::StoredPassword, {"stored_password", "QZB"}},
        {KeyName::Unattended, {"unattended", "pexor"}},
        {KeyName::FtpUser, {"ftp_user", "nlt"}},
        {KeyName::FtpPassword, {"ftp_password", "vumtal"}},
        {KeyName::DatabasePassword, {"database_password", "glimb"}},
        {KeyName::DefaultPassword, {"default_password", "kilp"}},
    };
    const KeySet defaults = default_keys();
    for (const auto& [name, expected] : cases) {
        EXPECT_STREQ(key_setting_name(name), expected.first);
        EXPECT_EQ(defaults[name], expected.second);
    }
}

TEST_F(KeysFile, FileOverridesNamedSettingsOnly) {
    write(
        "# keys of the lab\n"
        "command = n3w-key\r\n"
        "  # indented comment\n"
        "ftp_password=with#hash=and equals\n"
        "no_such_setting=x\n"
        "line without equals sign\n"
        "\n"
        "default_password=\n");
    const KeySet k = load_keys_from(path_);
    EXPECT_EQ(k[KeyName::Command], "n3w-key");
    EXPECT_EQ(k[KeyName::FtpPassword], "with#hash=and equals");
    EXPECT_EQ(k[KeyName::DefaultPassword], "");
    EXPECT_EQ(k[KeyName::CommandLine], "KRW$63");
    EXPECT_EQ(k[KeyName::JobList], "KX73RB4");
}

TEST_F(KeysFile, MissingFileGivesDefaults) {
    EXPECT_EQ(load_keys_from(path_).values, default_keys().values);
}

TEST_F(KeysFile, EnvironmentNamesTheFile) {
    const char* old = std::getenv("ZORVIK_KEYS");
    const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
    write("job_list=other\n");
    ::setenv("ZORVIK_KEYS", path_.c_str(), 1);
    EXPECT_EQ(keys_file_path(), path_);
    EXPECT_EQ(load_keys_from(keys_file_path())[KeyName::JobList], "other");
    ::setenv("ZORVIK_KEYS", "", 1);
    EXPECT_EQ(keys_file_path(), std::filesystem::path("/etc/zorvik/keys.conf"));
    if (saved)
        ::setenv("ZORVIK_KEYS", saved->c_str(), 1);
    else
        ::unsetenv("ZORVIK_KEYS");
}

TEST(Keys, ProcessValueIsSharedByEveryThread) {
    std::vector<const std::string*> seen(4);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = &key(KeyName::Command); });
    for (auto& t : threads) t.join();
    for (const auto* p : seen) EXPECT_EQ(p, seen[0]);
}

// key() caches its first read, so the check runs in a fresh copy of this binary.
TEST_F(KeysFile, ProcessValueComesFromTheConfiguredFile) {
    write("command=from-the-file\n");
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ::setenv("ZORVIK_KEYS", path_.c_str(), 1);
            const bool ok =
                key(KeyName::Command) == "from-the-file" && key(KeyName::Unattended) == "pexor";
            std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace zv
