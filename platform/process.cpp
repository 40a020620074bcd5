#include "platform/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/child_files.h"

extern char** environ;

namespace zv::platform {

namespace {

// Undoes what a daemon may have changed for itself, so the child starts as from a login:
// no blocked signals, default handlers for the ones daemons usually catch or ignore.
class SpawnAttributes {
  public:
    SpawnAttributes() {
        ::posix_spawnattr_init(&attr_);
        sigset_t none, defaults;
        sigemptyset(&none);
        sigemptyset(&defaults);
        for (int s : {SIGPIPE, SIGTERM, SIGINT, SIGHUP, SIGCHLD, SIGPWR, SIGUSR1, SIGUSR2})
            sigaddset(&defaults, s);
        ::posix_spawnattr_setsigmask(&attr_, &none);
        ::posix_spawnattr_setsigdefault(&attr_, &defaults);
        ::posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }
    ~SpawnAttributes() { ::posix_spawnattr_destroy(&attr_); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    const posix_spawnattr_t* get() const { return &attr_; }

  private:
    posix_spawnattr_t attr_;
};

// Starts argv, stdin from /dev/null, nothing else of ours open, in `dir` when given; PATH is
// searched only with `search` (and then only for names without "/"). A helper thread reaps the
// child.
Result<pid_t, SpawnError> spawn(const std::vector<std::string>& argv, bool search,
                                const std::filesystem::path* dir = nullptr) {
    if (argv.empty() || argv[0].empty()) return Unexpected(SpawnError{EINVAL});
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ChildFiles fa;
    fa.open(STDIN_FILENO, "/dev/null", O_RDONLY);
    if (dir) fa.chdir(dir->c_str());
    SpawnAttributes attr;
    pid_t pid = 0;
    int rc = search ? ::posix_spawnp(&pid, args[0], fa.get(), attr.get(), args.data(), environ)
                    : ::posix_spawn(&pid, args[0], fa.get(), attr.get(), args.data(), environ);
    if (rc != 0) return Unexpected(SpawnError{rc});
    std::thread([pid] {
        int status;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return pid;
}

std::string read_small(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::string s;
    char buf[4096];
    while (in.read(buf, sizeof buf) || in.gcount() > 0) {
        s.append(buf, static_cast<std::size_t>(in.gcount()));
        if (s.size() > 64 * 1024) break;
    }
    return s;
}

bool ends_with_deb(const std::string& name) {
    if (name.size() < 4) return false;
    std::string ext = name.substr(name.size() - 4);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext == ".deb";
}

}  // namespace

Result<pid_t, SpawnError> spawn_detached(const std::vector<std::string>& argv,
                                         const std::filesystem::path& dir) {
    return spawn(argv, true, dir.empty() ? nullptr : &dir);
}

Result<pid_t, SpawnError> open_file(const std::filesystem::path& file,
                                    const std::vector<std::string>& args) {
    struct stat st;
    if (::stat(file.c_str(), &st) != 0) return Unexpected(SpawnError{errno});
    if (!S_ISREG(st.st_mode)) return Unexpected(SpawnError{ENOEXEC});
    if (ends_with_deb(file.filename().string())) {
        // "./NAME" keeps apt-get from reading the name as a package or an option.
        std::filesystem::path dir = file.has_parent_path() ? file.parent_path() : ".";
        return spawn({"apt-get", "install", "-y", "./" + file.filename().string()}, true, &dir);
    }
    if (::access(file.c_str(), X_OK) != 0) return Unexpected(SpawnError{ENOEXEC});
    // Run the very file: a bare name must not be looked up in PATH.
    std::string self = file.has_parent_path() ? file.string() : "./" + file.string();
    std::vector<std::string> argv{self};
    argv.insert(argv.end(), args.begin(), args.end());
    return spawn(argv, false);
}

std::vector<ProcessInfo> list_processes(const std::filesystem::path& proc) {
    std::vector<ProcessInfo> out;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(proc, ec)) {
        const std::string id = entry.path().filename().string();
        if (id.empty() || !std::all_of(id.begin(), id.end(),
                                       [](unsigned char c) { return std::isdigit(c) != 0; }))
            continue;
        ProcessInfo p;
        p.pid = static_cast<pid_t>(std::strtol(id.c_str(), nullptr, 10));
        std::string comm = read_small(entry.path() / "comm");
        if (!comm.empty() && comm.back() == '\n') comm.pop_back();
        std::string cmdline = read_small(entry.path() / "cmdline");
        std::string arg0 = cmdline.substr(0, cmdline.find('\0'));
        std::string base = arg0.substr(arg0.find_last_of('/') + 1);
        // comm holds at most 15 characters; argv[0] gives the whole name when it agrees.
        p.name = comm;
        if (comm.size() >= 15 && base.size() > comm.size() && base.starts_with(comm)) p.name = base;
        if (p.name.empty()) p.name = base;
        if (p.name.empty()) continue;  // gone meanwhile
        std::istringstream status(read_small(entry.path() / "status"));
        std::string line;
        bool have_uid = false;
        while (std::getline(status, line)) {
            if (!line.starts_with("Uid:")) continue;
            std::istringstream ids(line.substr(4));
            unsigned long real = 0, effective = 0;
            if (ids >> real >> effective) {
                p.uid = static_cast<uid_t>(effective);
                have_uid = true;
            }
            break;
        }
        if (!have_uid) continue;
        out.push_back(std::move(p));
    }
    std::sort(out.begin(), out.end(),
              [](const ProcessInfo& a, const ProcessInfo& b) { return a.pid < b.pid; });
    return out;
}

}  // namespace zv::platform
