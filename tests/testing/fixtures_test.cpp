// The shared fixtures: a wrong runner or a TempDir that leaks would make other tests lie.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>

#include "testing/files.h"
#include "testing/process.h"
#include "testing/recording_power.h"
#include "testing/temp_dir.h"
#include "testing/tools.h"

namespace zv::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(Process, ExitCodeOutputAndEnvironment) {
    struct Case {
        std::vector<std::string> args;
        bool with_errors;
        int code;
        std::string output;
    };
    const Case cases[] = {
        {{"sh", "-c", "echo out; echo err >&2; exit 3"}, true, 3, "out\nerr\n"},
        {{"sh", "-c", "echo out; echo err >&2; exit 0"}, false, 0, "out\n"},
        {{"sh", "-c", "printf %s \"$ZV_PROBE\""}, true, 0, "set by the test"},
        {{"sh", "-c", "kill -9 $$"}, true, -1, ""},
        {{"zv-no-such-program"}, true, -1, "zv-no-such-program: not found"},
    };
    for (const Case& c : cases) {
        std::string out = "stale";
        EXPECT_EQ(run(c.args, &out, 10s, c.with_errors, {"ZV_PROBE=set by the test"}), c.code)
            << c.args.back();
        EXPECT_EQ(out, c.output) << c.args.back();
    }
}

TEST(Process, TimeoutKillsTheProgram) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(run({"sleep", "30"}, nullptr, 1s), -1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
}

TEST(Process, ShellAndChild) {
    TempDir dir;
    const Command c = shell("printf 'a b' > " + (dir.path() / "f").string() + " && cat " +
                            (dir.path() / "f").string());
    EXPECT_EQ(c.status, 0);
    EXPECT_EQ(c.output, "a b");

    Child child;
    ASSERT_TRUE(child.spawn({"sleep", "30"}, dir.path() / "log"));
    EXPECT_TRUE(child.alive());
    EXPECT_FALSE(child.wait_exit(50ms));
    const int status = child.stop(1s);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_FALSE(child.alive());
    EXPECT_FALSE(child.spawn({"zv-no-such-program"}, dir.path() / "log"));
}

TEST(Files, RangesStopAtTheEndOfTheFile) {
    TempDir dir;
    const fs::path f = dir.path() / "sub" / "f.bin";
    ASSERT_TRUE(write_file(f, {1, 2, 3, 4, 5}));
    EXPECT_EQ(read_bytes(f, 3, 10), (std::vector<std::uint8_t>{4, 5}));
    EXPECT_TRUE(read_bytes(f, 5, 1).empty());
    EXPECT_TRUE(read_bytes(f, 99, 1).empty());
    ASSERT_TRUE(write_bytes(f, 4, {9, 9}));
    EXPECT_EQ(read_file(f), (std::vector<std::uint8_t>{1, 2, 3, 4, 9, 9}));
    EXPECT_TRUE(read_file(dir.path() / "none").empty());
    EXPECT_EQ(pattern(64, 7), pattern(64, 7));
    EXPECT_NE(pattern(64, 7), pattern(64, 8));
}

TEST(TempDirTest, FreshEachTimeAndRemovedWithItsContents) {
    fs::path kept;
    {
        TempDir a, b;
        ASSERT_FALSE(a.path().empty());
        EXPECT_NE(a.path(), b.path());
        EXPECT_TRUE(fs::is_directory(a.path()));
        ASSERT_TRUE(write_text(a.path() / "x" / "y.txt", "y"));
        kept = a.path();
    }
    EXPECT_FALSE(fs::exists(kept));
}

// The macro's verdict, taken without ending this test.
std::vector<std::pair<::testing::TestPartResult::Type, std::string>> verdict_of(void (*body)()) {
    ::testing::TestPartResultArray results;
    {
        ::testing::ScopedFakeTestPartResultReporter spy(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
        body();
    }
    std::vector<std::pair<::testing::TestPartResult::Type, std::string>> v;
    for (int i = 0; i < results.size(); ++i)
        v.emplace_back(results.GetTestPartResult(i).type(), results.GetTestPartResult(i).message());
    return v;
}

void needs_missing_tool() { ZV_REQUIRE_TOOLS("sh", "zv-no-such-tool"); }
void needs_present_tool() { ZV_REQUIRE_TOOLS("sh", "/dev/null"); }
void fixture_failed_with_tools_present() { ZV_FIXTURE_NEEDS_TOOLS("sh"); }

TEST(RequireTools, MissingToolSkipsOrFailsAsTheEnvironmentSays) {
    using Type = ::testing::TestPartResult::Type;
    struct Case {
        const char* env;  // ZV_REQUIRE_TOOLS, or nullptr for unset
        void (*body)();
        std::vector<std::pair<Type, std::string>> expected;
    };
    const std::string missing = "zv-no-such-tool is missing";
    const Case cases[] = {
        {nullptr, needs_missing_tool, {{Type::kSkip, missing}}},
        {"0", needs_missing_tool, {{Type::kSkip, missing}}},
        {"1",
         needs_missing_tool,
         {{Type::kFatalFailure, "Failed\n" + missing + " (ZV_REQUIRE_TOOLS=1)"}}},
        {"1", needs_present_tool, {}},
        {nullptr,
         fixture_failed_with_tools_present,
         {{Type::kFatalFailure, "Failed\nthe fixture failed although its tools are there"}}},
    };
    const char* saved = std::getenv("ZV_REQUIRE_TOOLS");
    const std::string saved_value = saved ? saved : "";
    for (const Case& c : cases) {
        if (c.env)
            setenv("ZV_REQUIRE_TOOLS", c.env, 1);
        else
            unsetenv("ZV_REQUIRE_TOOLS");
        EXPECT_EQ(verdict_of(c.body), c.expected) << (c.env ? c.env : "unset");
    }
    if (saved)
        setenv("ZV_REQUIRE_TOOLS", saved_value.c_str(), 1);
    else
        unsetenv("ZV_REQUIRE_TOOLS");
}

TEST(RequireTools, MessageNamesThePackage) {
    EXPECT_EQ(missing_message("nbdfuse"),
              "nbdfuse is missing (package libnbd-bin; scripts/setup installs it)");
    EXPECT_EQ(missing_message("zv-x"), "zv-x is missing");
    EXPECT_EQ(missing_tool({"sh", "zv-a", "zv-b"}), "zv-a");
    EXPECT_EQ(missing_tool({"/dev/null"}), "");
    EXPECT_EQ(missing_tool({"/zv/none"}), "/zv/none");
}

// The callers' tests believe what the recorder says it was asked.
TEST(RecordingPower, KeepsTheCallsAndAnswersAsTold) {
    platform::RecordingPower r;
    EXPECT_TRUE(r.request(platform::PowerAction::ForcedRestart));
    EXPECT_TRUE(r.request(platform::PowerAction::PowerOff));
    EXPECT_EQ(r.calls(), (std::vector<platform::PowerAction>{platform::PowerAction::ForcedRestart,
                                                             platform::PowerAction::PowerOff}));
    platform::RecordingPower refusing(false);
    EXPECT_FALSE(refusing.request(platform::PowerAction::Restart));
    EXPECT_EQ(refusing.calls().size(), 1u);
}

}  // namespace
}  // namespace zv::test
