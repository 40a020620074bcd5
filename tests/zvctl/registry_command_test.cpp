#include "zvctl/registry_command.h"

#include <gtest/gtest.h>

#include "testing/process.h"
#include "testing/temp_dir.h"

using namespace zv;
using platform::Hive;

namespace {

class ZvctlRegistryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(dir.path().empty());
        context.registry = &registry;
    }
    zvctl::Outcome run(std::vector<std::string> args) {
        args.insert(args.begin(), "registry");
        return zvctl::run(args, context);
    }

    test::TempDir dir;
    platform::Registry registry{dir.path() / "registry.db"};
    zvctl::Context context;
};

struct Case {
    std::vector<std::string> args;
    std::vector<std::string> lines;
    int exit_code;
};

TEST_F(ZvctlRegistryTest, SetAndGetInOrder) {
    const std::string product = "HKLM\\Software\\nlt-systems\\zorvik";
    // In order: each may depend on the writes before it.
    const Case cases[] = {
        {{"get", product, "Path"}, {"Nicht vorhanden"}, 1},
        {{"set", product, "Path", "REG_SZ", "/var/lib/zorvik/install"}, {"OK"}, 0},
        // Hive, key and name without regard to case; long hive names too.
        {{"get", "hkey_local_machine\\SOFTWARE\\NLT-Systems\\Zorvik\\", "path"},
         {"/var/lib/zorvik/install"},
         0},
        // --keep leaves what is there, a new value it writes.
        {{"set", "--keep", product, "Path", "REG_SZ", "/elsewhere"}, {"OK"}, 0},
        {{"get", product, "Path"}, {"/var/lib/zorvik/install"}, 0},
        {{"set", "--keep", product, "Fresh", "REG_SZ", "Grün und weiß"}, {"OK"}, 0},
        {{"get", product, "Fresh"}, {"Grün und weiß"}, 0},
        {{"set", product, "Path", "REG_SZ", ""}, {"OK"}, 0},
        {{"get", product, "Path"}, {""}, 0},
        {{"set", "HKCU\\Software\\x", "n", "reg_dword", "0x10"}, {"OK"}, 0},
        {{"get", "HKCU\\Software\\x", "n"}, {"16"}, 0},
        {{"set", "HKU\\.DEFAULT", "q", "REG_QWORD", "18446744073709551615"}, {"OK"}, 0},
        {{"get", "HKU\\.DEFAULT", "q"}, {"18446744073709551615"}, 0},
        // A value of another type is written over unless --keep is given.
        {{"set", "HKCU\\Software\\x", "n", "REG_SZ", "text"}, {"OK"}, 0},
        {{"set", "--keep", "HKCU\\Software\\x", "n", "REG_DWORD", "1"}, {"OK"}, 0},
        {{"get", "HKCU\\Software\\x", "n"}, {"text"}, 0},
        // The hive alone names its root.
        {{"set", "HKLM", "Top", "REG_DWORD", "4294967295"}, {"OK"}, 0},
        {{"get", "HKLM\\", "Top"}, {"4294967295"}, 0},
    };
    for (const auto& tc : cases) {
        const auto out = run(tc.args);
        EXPECT_EQ(out.lines, tc.lines) << testing::PrintToString(tc.args);
        EXPECT_EQ(out.exit_code, tc.exit_code) << testing::PrintToString(tc.args);
    }
    // What the programs read.
    EXPECT_EQ(registry.read_string(Hive::LocalMachine, "\\Software\\nlt-systems\\zorvik", "Fresh")
                  .value_or("?"),
              "Grün und weiß");
    EXPECT_EQ(registry.read_dword(Hive::LocalMachine, "", "Top").value_or(0), 0xFFFFFFFFu);
    EXPECT_EQ(registry.read_qword(Hive::Users, ".DEFAULT", "q").value_or(0), ~std::uint64_t{0});
    // Keys keep the spelling they were first written with.
    EXPECT_EQ(
        registry.subkey_names(Hive::LocalMachine, "software").value_or(std::vector<std::string>{}),
        std::vector<std::string>{"nlt-systems"});
}

TEST_F(ZvctlRegistryTest, BadArgumentsWriteNothing) {
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"put", "HKLM\\a", "n"},
        {"set", "HKLM\\a", "n", "REG_SZ"},
        {"set", "HKLM\\a", "n", "REG_SZ", "v", "extra"},
        {"set", "HKXX\\a", "n", "REG_SZ", "v"},
        {"set", "Software\\a", "n", "REG_SZ", "v"},
        {"set", "HKLM\\a\\\\b", "n", "REG_SZ", "v"},
        {"set", "HKLM\\a", "n", "REG_BINARY", "00"},
        {"set", "HKLM\\a", "n", "REG_DWORD", "4294967296"},
        {"set", "HKLM\\a", "n", "REG_DWORD", "-1"},
        {"set", "HKLM\\a", "n", "REG_DWORD", "0x"},
        {"set", "HKLM\\a", "n", "REG_QWORD", "12a"},
        {"set", "--keep", "HKLM\\a", "n", "REG_SZ"},
        {"get", "HKLM\\a"},
        {"get", "HKLM\\a", "n", "m"},
    };
    for (const auto& args : cases) {
        const auto out = run(args);
        EXPECT_EQ(out.exit_code, zvctl::kExitUsage) << testing::PrintToString(args);
        EXPECT_FALSE(out.lines.empty());
    }
    EXPECT_FALSE(std::filesystem::exists(registry.file()));
}

TEST_F(ZvctlRegistryTest, FailuresOfTheStoreAreSaid) {
    // Text that is not UTF-8 is refused rather than stored altered.
    EXPECT_EQ(run({"set", "HKLM\\a", "n", "REG_SZ", "\xFF"}).lines,
              std::vector<std::string>{"Fehler: Registrierung nicht verfügbar"});
    context.registry = nullptr;
    const auto out = run({"get", "HKLM\\a", "n"});
    EXPECT_EQ(out.lines, std::vector<std::string>{"Fehler: Registrierung nicht verfügbar"});
    EXPECT_EQ(out.exit_code, zvctl::kExitFailed);
}

// The program writes ROOT/registry.db, as the packages call it.
TEST_F(ZvctlRegistryTest, ProgramWritesTheStationsStore) {
    std::string out;
    EXPECT_EQ(test::run({ZVCTL_BINARY, "--root", dir.path().string(), "registry", "set", "--keep",
                         "HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion",
                         "CurrentBuildNumber", "REG_SZ", "19045"},
                        &out),
              0);
    EXPECT_EQ(out, "OK\n");
    EXPECT_EQ(
        registry
            .read_string(Hive::LocalMachine, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion",
                         "CurrentBuildNumber")
            .value_or("?"),
        "19045");
    EXPECT_EQ(test::run({ZVCTL_BINARY, "registry", "get",
                         "HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion",
                         "CurrentBuildNumber", "--root=" + dir.path().string()},
                        &out),
              0);
    EXPECT_EQ(out, "19045\n");
}

}  // namespace
