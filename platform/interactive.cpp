#include "platform/interactive.h"

#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>

#include "platform/child_files.h"
#include "platform/devices.h"
#include "platform/power.h"
#include "platform/process.h"

extern char** environ;

namespace zv::platform {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool is_login_name(std::string_view name) {
    if (name.empty() || name.size() > 32 || name.front() == '-') return false;
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
        if (!ok) return false;
    }
    return name != "." && name != "..";
}

std::vector<std::string> job_command(std::string_view program, std::string_view parameters) {
    std::vector<std::string> argv{std::string(program)};
    std::string word;
    for (char c : parameters) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            if (!word.empty()) argv.push_back(std::move(word));
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty()) argv.push_back(std::move(word));
    return argv;
}

InteractiveSettings InteractiveSettings::load(const StationPaths& paths, const EnvLookup& env) {
    InteractiveSettings s;
    read_command_config(paths.root / "interactive.conf",
                        [&](std::string_view key, std::string_view v) {
                            if (key == "launcher" && !command_words(v).empty())
                                s.launcher = command_words(v);
                            if (key == "display" && !v.empty()) s.display = std::string(v);
                        });
    if (auto v = env("ZORVIK_INTERACTIVE_LAUNCHER"); v && !command_words(*v).empty())
        s.launcher = command_words(*v);
    if (auto v = env("ZORVIK_INTERACTIVE_DISPLAY"); v && !v->empty()) s.display = *v;
    return s;
}

std::optional<uid_t> user_id(const std::string& user) {
    if (!is_login_name(user)) return std::nullopt;
    passwd pw{};
    passwd* found = nullptr;
    std::vector<char> buf(16384);
    if (::getpwnam_r(user.c_str(), &pw, buf.data(), buf.size(), &found) != 0 || !found)
        return std::nullopt;
    return pw.pw_uid;
}

std::optional<std::vector<std::string>> session_argv(const InteractiveSettings& settings,
                                                     const std::string& user, uid_t uid,
                                                     const std::vector<std::string>& command) {
    if (!is_login_name(user) || command.empty() || command[0].empty()) return std::nullopt;
    // env would take a program name holding "=" for a variable, and "-x" for an option.
    if (command[0].find('=') != std::string::npos || command[0].front() == '-') return std::nullopt;
    std::vector<std::string> argv;
    for (const auto& w : settings.launcher) {
        if (w == "{user}")
            argv.push_back(user);
        else if (w == "{uid}")
            argv.push_back(std::to_string(uid));
        else
            argv.push_back(w);
    }
    const std::string run_dir = "/run/user/" + std::to_string(uid);
    argv.insert(argv.end(), {"env", "DISPLAY=" + settings.display, "XDG_RUNTIME_DIR=" + run_dir,
                             "DBUS_SESSION_BUS_ADDRESS=unix:path=" + run_dir + "/bus"});
    argv.insert(argv.end(), command.begin(), command.end());
    return argv;
}

std::optional<std::vector<std::string>> SessionStart::argv_for(
    const std::string& user, const std::vector<std::string>& command) const {
    const auto uid = user_id(user);
    if (!uid) return std::nullopt;
    return session_argv(settings_, user, *uid, command);
}

bool SessionStart::start(const std::string& user, const std::vector<std::string>& command) {
    const auto argv = argv_for(user, command);
    return argv && spawn_detached(*argv).has_value();
}

bool SessionStart::run_with_limit(const std::string& user, const std::vector<std::string>& command,
                                  std::chrono::milliseconds limit) {
    const auto argv = argv_for(user, command);
    if (!argv) return false;
    std::vector<char*> args;
    for (const auto& a : *argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawnattr_t attr;
    ::posix_spawnattr_init(&attr);
    // A group of its own, so the limit ends the program and whatever it started.
    ::posix_spawnattr_setpgroup(&attr, 0);
    sigset_t none;
    sigemptyset(&none);
    ::posix_spawnattr_setsigmask(&attr, &none);
    ::posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = 0;
    ChildFiles files;
    const int rc = ::posix_spawnp(&pid, args[0], files.get(), &attr, args.data(), environ);
    ::posix_spawnattr_destroy(&attr);
    if (rc != 0) return false;

    auto reaped = [pid] {
        int status = 0;
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        return r == pid || (r < 0 && errno == ECHILD);
    };
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (reaped()) return true;
        std::this_thread::sleep_for(100ms);
    }
    ::kill(-pid, SIGTERM);
    const auto grace = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < grace) {
        if (reaped()) return true;
        std::this_thread::sleep_for(50ms);
    }
    ::kill(-pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return true;
}

bool user_runs_process(std::string_view name, const std::string& user, const fs::path& proc) {
    std::optional<uid_t> uid;
    if (!user.empty()) {
        uid = user_id(user);
        if (!uid) return false;
    }
    for (const auto& p : list_processes(proc))
        if (p.name == name && (!uid || p.uid == *uid)) return true;
    return false;
}

bool send_input_lock(const StationPaths& paths) {
    auto device = InputLockDevice::open(paths);
    return device && device->set_locked(true);
}

}  // namespace zv::platform
