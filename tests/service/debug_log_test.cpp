#include "service/debug_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "testing/files.h"
#include "testing/temp_dir.h"

namespace zv::service {
namespace {

struct Captured {
    std::mutex mutex;
    std::vector<std::string> lines;
    DebugLog::Sink sink() {
        return [this](std::string_view line) {
            std::lock_guard lock(mutex);
            lines.emplace_back(line);
        };
    }
};

TEST(DebugLog, WritesTheFileOnlyWhileItExists) {
    test::TempDir dir;
    Captured out;
    DebugLog log(dir.path(), out.sink());
    const auto file = dir.path() / kDebugLogFile;

    log.info("before");
    EXPECT_FALSE(std::filesystem::exists(file));

    std::ofstream(file).close();
    log.error("after");
    const std::string text = test::read_text(file);
    EXPECT_TRUE(
        std::regex_match(text, std::regex(R"(\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d ERROR after\r\n)")))
        << text;
    EXPECT_EQ(out.lines, (std::vector<std::string>{"INFO  before", "ERROR after"}));
}

TEST(DebugLog, DeletingTheFileSwitchesItOff) {
    test::TempDir dir;
    Captured out;
    DebugLog log(dir.path(), out.sink());
    const auto file = dir.path() / kDebugLogFile;
    std::ofstream(file).close();
    log.info("on");
    std::filesystem::remove(file);
    log.info("off");
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(out.lines.size(), 2u);
}

// A second thread logs while the first holds the file lock: its line reaches the debugger
// output but not the file, and it does not wait for the first.
TEST(DebugLog, TwoThreadsAtOnceOneFileLineBothDebuggerLines) {
    test::TempDir dir;
    Captured out;
    DebugLog log(dir.path(), out.sink());
    const auto file = dir.path() / kDebugLogFile;
    std::ofstream(file).close();
    bool inside = false;
    log.set_file_lock_hook([&] {
        if (inside) return;
        inside = true;
        std::thread second([&] { log.info("second"); });
        second.join();
    });
    log.info("first");
    const std::string text = test::read_text(file);
    EXPECT_NE(text.find("INFO  first\r\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("second"), std::string::npos) << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
    EXPECT_EQ(out.lines, (std::vector<std::string>{"INFO  first", "INFO  second"}));
}

TEST(DebugLog, NoInstallFolderWritesNoFile) {
    test::TempDir dir;
    Captured out;
    DebugLog log({}, out.sink());
    const auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    std::ofstream(kDebugLogFile).close();
    log.info("x");
    std::filesystem::current_path(cwd);
    EXPECT_EQ(test::read_text(dir.path() / kDebugLogFile), "");
    EXPECT_EQ(out.lines.size(), 1u);
}

}  // namespace
}  // namespace zv::service

namespace zv::service {
namespace {

// Texts from the network reach the log; none of their bytes may start a line of its own.
TEST(DebugLog, ControlCharactersCannotForgeALine) {
    test::TempDir dir;
    std::ofstream(dir.path() / kDebugLogFile).close();
    std::vector<std::string> out;
    DebugLog log(dir.path(), [&](std::string_view line) { out.emplace_back(line); });
    log.write(
        "[dozvcmd] ZVon(x)\r\n01.01.2026 00:00:00 INFO  forged\x1b[2J\x7f Gr\xc3\xbc\xc3\x9f");
    const std::string expected =
        "[dozvcmd] ZVon(x)\\x0D\\x0A01.01.2026 00:00:00 INFO  forged\\x1B[2J\\x7F "
        "Gr\xc3\xbc\xc3\x9f";
    EXPECT_EQ(out, (std::vector<std::string>{expected}));
    const std::string file = test::read_text(dir.path() / kDebugLogFile);
    EXPECT_EQ(file.substr(20), expected + "\r\n");
}

}  // namespace
}  // namespace zv::service
