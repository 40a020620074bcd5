#pragma once
// Programs run by the tests: to their end with the output collected, or in the background as
// a Child that is ended by its pid whatever the test's outcome. Never through a shell unless
// the caller asks for one with shell().
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zv::test {

// The program's path on PATH (plus the sbin folders, where the NTFS tools live).
std::optional<std::filesystem::path> find_program(const std::string& name);
bool have(const std::string& tool);

// Runs a program to its end, killed after the timeout. Its exit code, or -1 when it could not
// start, was killed or died of a signal. The output holds what it printed, its error output
// too unless with_errors is false. env: "NAME=value" entries that override ours.
int run(const std::vector<std::string>& args, std::string* output = nullptr,
        std::chrono::seconds timeout = std::chrono::seconds(60), bool with_errors = true,
        const std::vector<std::string>& env = {});

struct Command {
    int status = -1;     // exit code as run() gives it
    std::string output;  // stdout and stderr together
};
// A command line through /bin/sh, for the tests that need redirection or quoting.
Command shell(const std::string& command_line);

// Polls `done` until it holds; false when the time ran out first.
template <class Pred>
bool wait_until(Pred done, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// A started program, ended by its pid at the latest when this object goes.
class Child {
  public:
    Child() = default;
    ~Child() { stop(); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // Output goes to log (appended). extra_env: "NAME=value" entries that override ours.
    bool spawn(const std::vector<std::string>& args, const std::filesystem::path& log,
               const std::vector<std::string>& extra_env = {});
    bool alive();
    // SIGTERM, then SIGKILL after the grace time; reaps the process. Its wait status.
    int stop(std::chrono::milliseconds grace = std::chrono::seconds(10));
    // Waits for the program to end by itself; false on timeout.
    bool wait_exit(std::chrono::milliseconds timeout);
    pid_t pid() const { return pid_; }

  private:
    pid_t pid_ = -1;
    int status_ = 0;
};

}  // namespace zv::test
