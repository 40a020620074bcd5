#include "testing/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <thread>

extern char** environ;

namespace zv::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::vector<char*> argv_of(const std::vector<std::string>& args) {
    std::vector<char*> v;
    for (const auto& a : args) v.push_back(const_cast<char*>(a.c_str()));
    v.push_back(nullptr);
    return v;
}

// Ours with the overrides first, each name once: the first entry of a name is the one
// programs see.
std::vector<std::string> environment_with(const std::vector<std::string>& overrides) {
    std::vector<std::string> env(overrides);
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        const std::string name = entry.substr(0, entry.find('=') + 1);
        const bool overridden =
            std::any_of(overrides.begin(), overrides.end(),
                        [&](const std::string& x) { return x.rfind(name, 0) == 0; });
        if (!overridden) env.push_back(entry);
    }
    return env;
}

}  // namespace

std::optional<fs::path> find_program(const std::string& name) {
    if (name.find('/') != std::string::npos) {
        if (::access(name.c_str(), X_OK) == 0) return fs::path(name);
        return std::nullopt;
    }
    const char* env_path = std::getenv("PATH");
    std::string path = env_path ? env_path : "/usr/bin:/bin";
    path += ":/usr/sbin:/sbin";
    std::stringstream ss(path);
    std::string dir;
    while (std::getline(ss, dir, ':')) {
        if (dir.empty()) continue;
        const fs::path p = fs::path(dir) / name;
        if (::access(p.c_str(), X_OK) == 0 && !fs::is_directory(p)) return p;
    }
    return std::nullopt;
}

bool have(const std::string& tool) { return find_program(tool).has_value(); }

int run(const std::vector<std::string>& args, std::string* output, std::chrono::seconds timeout,
        bool with_errors, const std::vector<std::string>& env) {
    if (output) output->clear();
    if (args.empty()) return -1;
    const auto program = find_program(args[0]);
    if (!program) {
        if (output) *output = args[0] + ": not found";
        return -1;
    }
    // A file, not a pipe: a program that fills a pipe nobody drains would hang the test.
    char out_templ[] = "/tmp/zvp-out-XXXXXX";
    const int out_fd = ::mkstemp(out_templ);
    if (out_fd < 0) return -1;
    ::unlink(out_templ);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, out_fd, 1);
    if (with_errors) {
        posix_spawn_file_actions_adddup2(&fa, out_fd, 2);
    } else {
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    }
    auto argv = argv_of(args);
    const std::vector<std::string> env_strings = environment_with(env);
    auto envp = argv_of(env_strings);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, program->c_str(), &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) {
        ::close(out_fd);
        return -1;
    }
    int status = 0;
    const bool ended = wait_until([&] { return ::waitpid(pid, &status, WNOHANG) == pid; },
                                  std::chrono::duration_cast<std::chrono::milliseconds>(timeout));
    if (!ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    if (output) {
        ::lseek(out_fd, 0, SEEK_SET);
        char buf[4096];
        ssize_t n;
        while ((n = ::read(out_fd, buf, sizeof buf)) > 0)
            output->append(buf, static_cast<std::size_t>(n));
    }
    ::close(out_fd);
    if (!ended || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

Command shell(const std::string& command_line) {
    Command c;
    c.status = run({"/bin/sh", "-c", command_line}, &c.output);
    return c;
}

bool Child::spawn(const std::vector<std::string>& args, const fs::path& log,
                  const std::vector<std::string>& extra_env) {
    stop();
    if (args.empty()) return false;
    const auto program = find_program(args[0]);
    if (!program) return false;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    const std::vector<std::string> env_strings = environment_with(extra_env);
    auto envp = argv_of(env_strings);
    auto argv = argv_of(args);
    const int rc = posix_spawn(&pid_, program->c_str(), &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) pid_ = -1;
    return rc == 0;
}

bool Child::alive() {
    if (pid_ <= 0) return false;
    if (::waitpid(pid_, &status_, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
    }
    return true;
}

bool Child::wait_exit(std::chrono::milliseconds timeout) {
    return wait_until([&] { return !alive(); }, timeout);
}

int Child::stop(std::chrono::milliseconds grace) {
    if (!alive()) return status_;
    ::kill(pid_, SIGTERM);
    if (!wait_exit(grace)) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status_, 0);
        pid_ = -1;
    }
    return status_;
}

}  // namespace zv::test
