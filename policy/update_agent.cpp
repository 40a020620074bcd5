#include "policy/update_agent.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <set>
#include <system_error>

#include "base/text.h"
#include "platform/child_files.h"

extern char** environ;

namespace zv::platform {

namespace {

constexpr const char* kAptError = "EAptError";

std::vector<std::string> names_of(const std::vector<PendingUpdate>& updates) {
    std::vector<std::string> names;
    for (const auto& u : updates) names.push_back(u.name);
    return names;
}

}  // namespace

std::optional<CommandOutput> capture_noninteractive(const std::vector<std::string>& argv) {
    if (argv.empty()) return std::nullopt;
    int pipefd[2];
    if (::pipe2(pipefd, O_CLOEXEC) != 0) return std::nullopt;
    ChildFiles fa;
    fa.open(STDIN_FILENO, "/dev/null", O_RDONLY);
    fa.dup2(pipefd[1], STDOUT_FILENO);
    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e) {
        const std::string_view entry(*e);
        if (entry.rfind("DEBIAN_FRONTEND=", 0) != 0 && entry.rfind("LC_ALL=", 0) != 0 &&
            entry.rfind("LANGUAGE=", 0) != 0)
            env_text.emplace_back(*e);
    }
    env_text.emplace_back("DEBIAN_FRONTEND=noninteractive");
    env_text.emplace_back("LC_ALL=C");
    std::vector<char*> envp, args;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int rc = ::posix_spawnp(&pid, args[0], fa.get(), nullptr, args.data(), envp.data());
    ::close(pipefd[1]);
    if (rc != 0) {
        ::close(pipefd[0]);
        return std::nullopt;
    }
    CommandOutput out;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(pipefd[0], buf, sizeof buf);
        if (n > 0) {
            out.output.append(buf, static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
    ::close(pipefd[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

bool is_package_name(std::string_view name) {
    std::string_view base = name, arch;
    if (auto colon = name.find(':'); colon != std::string_view::npos) {
        base = name.substr(0, colon);
        arch = name.substr(colon + 1);
        if (arch.empty()) return false;
        for (char c : arch)
            if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
    }
    if (base.size() < 2) return false;
    auto alnum = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
    if (!alnum(base.front())) return false;
    for (char c : base)
        if (!alnum(c) && c != '+' && c != '-' && c != '.') return false;
    return true;
}

std::vector<PendingUpdate> parse_apt_upgradable(std::string_view output) {
    std::vector<PendingUpdate> out;
    while (!output.empty()) {
        const auto nl = output.find('\n');
        const std::string_view line = output.substr(0, nl);
        output = nl == std::string_view::npos ? std::string_view{} : output.substr(nl + 1);
        if (line.find("[upgradable from:") == std::string_view::npos) continue;
        const auto words = split_blanks(line);
        if (words.size() < 2) continue;
        const auto slash = words[0].find('/');
        if (slash == std::string_view::npos) continue;
        PendingUpdate u;
        u.name = std::string(words[0].substr(0, slash));
        u.version = std::string(words[1]);
        if (is_package_name(u.name)) out.push_back(std::move(u));
    }
    return out;
}

std::vector<std::string> parse_apt_kept_back(std::string_view output) {
    std::vector<std::string> out;
    bool inside = false;
    while (!output.empty()) {
        const auto nl = output.find('\n');
        const std::string_view line = output.substr(0, nl);
        output = nl == std::string_view::npos ? std::string_view{} : output.substr(nl + 1);
        if (!inside) {
            inside = line == "The following packages have been kept back:";
            continue;
        }
        if (line.empty() || line.front() != ' ') break;  // the list's lines are indented
        for (auto w : split_blanks(line))
            if (is_package_name(w)) out.emplace_back(w);
    }
    return out;
}

Result<std::vector<PendingUpdate>, UpdateError> AptAgent::search() {
    const auto listed = run_({"apt", "list", "--upgradable"});
    if (!listed || listed->status != 0)
        return Unexpected(UpdateError{kAptError, "apt list --upgradable failed"});
    auto updates = parse_apt_upgradable(listed->output);
    std::set<std::string> held;
    if (const auto holds = run_({"apt-mark", "showhold"}); holds && holds->status == 0)
        for (auto w : split_blanks(holds->output)) held.emplace(w);
    if (const auto plan = run_({"apt-get", "-s", "upgrade"}); plan && plan->status == 0)
        for (auto& name : parse_apt_kept_back(plan->output)) held.insert(std::move(name));
    for (auto& u : updates) u.needs_input = held.count(u.name) > 0;
    return updates;
}

Result<void, UpdateError> AptAgent::download(std::vector<PendingUpdate>& updates) {
    if (updates.empty()) return {};
    std::vector<std::string> argv{"apt-get", "-d", "install", "-y"};
    for (auto& n : names_of(updates)) argv.push_back(std::move(n));
    const auto r = run_(argv);
    if (!r) return Unexpected(UpdateError{kAptError, "apt-get could not be started"});
    // apt fetches all or stops: a failed run leaves nothing counted as downloaded.
    for (auto& u : updates) u.downloaded = r->status == 0;
    return {};
}

Result<InstallOutcome, UpdateError> AptAgent::install(const std::vector<PendingUpdate>& updates) {
    std::vector<std::string> argv{"apt-get", "install", "-y"};
    for (auto& n : names_of(updates)) argv.push_back(std::move(n));
    const auto r = run_(argv);
    if (!r) return Unexpected(UpdateError{kAptError, "apt-get could not be started"});
    InstallOutcome outcome;
    outcome.result_code = r->status == 0 ? 2 : 4;
    outcome.restart_needed = restart_pending();
    return outcome;
}

bool AptAgent::restart_pending() const {
    std::error_code ec;
    return std::filesystem::exists(reboot_required_, ec);
}

}  // namespace zv::platform
