#include "platform/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <map>

#include "platform/interactive.h"
#include "platform/power.h"
#include "platform/update_agent.h"
#include "testing/process.h"
#include "testing/temp_dir.h"

using namespace zv::platform;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Argvs = std::vector<std::vector<std::string>>;

namespace {

std::string slurp(const fs::path& p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write(const fs::path& p, const std::string& text, fs::perms mode = fs::perms(0644)) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
    fs::permissions(p, mode);
}

// Children of this process that died and were never reaped.
int zombie_children() {
    int n = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc", ec)) {
        const std::string id = e.path().filename().string();
        if (id.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string stat = slurp(e.path() / "stat");
        auto close = stat.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        long ppid = 0;
        if (std::sscanf(stat.c_str() + close + 1, " %c %ld", &state, &ppid) == 2 &&
            ppid == ::getpid() && state == 'Z')
            ++n;
    }
    return n;
}

// A program that writes its working folder and its arguments, one a line, to OUT.
std::string recorder_script(const fs::path& out) {
    return "#!/bin/sh\npwd > '" + out.string() + "'\nfor a in \"$0\" \"$@\"; do echo \"$a\" >> '" +
           out.string() + "'; done\n";
}

}  // namespace

TEST(Spawn, AMissingProgramFailsAndNoChildLingers) {
    const int before = zombie_children();
    auto r = spawn_detached({"zv-no-such-program-here"});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().error, ENOENT);
    auto empty = spawn_detached({});
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().error, EINVAL);

    zv::test::TempDir dir;
    const fs::path out = dir.path() / "stdin";
    auto ok = spawn_detached({"/bin/sh", "-c", "readlink /proc/self/fd/0 > \"$0\"", out.string()});
    ASSERT_TRUE(ok);
    const fs::path proc = "/proc/" + std::to_string(*ok);
    // Reaped by the helper, not left as a zombie for us to collect.
    EXPECT_TRUE(zv::test::wait_until([&] { return !fs::exists(proc); }, 10s));
    EXPECT_EQ(slurp(out), "/dev/null\n");
    EXPECT_EQ(zombie_children(), before);
}

TEST(OpenFile, RunsExecutablesWithTheirArgumentsAndRefusesOtherFiles) {
    zv::test::TempDir dir;
    const fs::path out = dir.path() / "out";
    const fs::path prog = dir.path() / "client" / "setup";
    write(prog, recorder_script(out), fs::perms(0755));
    write(dir.path() / "client" / "notes.txt", "hello");
    fs::create_directories(dir.path() / "client" / "folder");

    struct Case {
        fs::path file;
        int error;
    } const refused[] = {
        {dir.path() / "client" / "missing", ENOENT},
        {dir.path() / "client" / "notes.txt", ENOEXEC},
        {dir.path() / "client" / "folder", ENOEXEC},
    };
    for (const auto& c : refused) {
        auto r = open_file(c.file, {"/verysilent"});
        ASSERT_FALSE(r) << c.file;
        EXPECT_EQ(r.error().error, c.error) << c.file;
    }
    EXPECT_FALSE(fs::exists(out));

    // Arguments arrive as they are: nothing reads them as shell text.
    auto r = open_file(prog, {"/verysilent", "a b;c", "$(touch x)"});
    ASSERT_TRUE(r);
    ASSERT_TRUE(zv::test::wait_until([&] { return slurp(out).ends_with("$(touch x)\n"); }, 10s));
    EXPECT_EQ(slurp(out), fs::current_path().string() + "\n" + prog.string() +
                              "\n/verysilent\na b;c\n$(touch x)\n");
}

TEST(OpenFile, InstallsAPackageFileThroughAptInItsFolder) {
    zv::test::TempDir dir;
    const fs::path out = dir.path() / "out";
    // Only the stand-in is on PATH, so the real apt-get can never run here.
    write(dir.path() / "bin" / "apt-get", recorder_script(out), fs::perms(0755));
    const fs::path deb = dir.path() / "client" / "-tool_1.0.deb";
    write(deb, "not really a package");
    const char* old = std::getenv("PATH");
    const std::string saved = old ? old : "";
    ::setenv("PATH", (dir.path() / "bin").c_str(), 1);
    auto r = open_file(deb, {"/verysilent"});
    ::setenv("PATH", saved.c_str(), 1);
    ASSERT_TRUE(r) << r.error().error;
    ASSERT_TRUE(zv::test::wait_until([&] { return slurp(out).ends_with(".deb\n"); }, 10s));
    // A script sees the path it was found at as $0.
    EXPECT_EQ(slurp(out), (dir.path() / "client").string() + "\n" +
                              (dir.path() / "bin" / "apt-get").string() +
                              "\ninstall\n-y\n./-tool_1.0.deb\n");
}

TEST(SystemActionsConfig, DefaultsThenFileThenEnvironment) {
    zv::test::TempDir dir;
    StationPaths paths{dir.path(), dir.path() / "run"};
    const std::vector<std::string> units{"apt-daily.timer", "apt-daily-upgrade.timer",
                                         "unattended-upgrades.service"};
    auto with_units = [&](std::vector<std::string> v) {
        v.insert(v.end(), units.begin(), units.end());
        return v;
    };
    auto none = [](const char*) { return std::optional<std::string>(); };

    auto d = SystemActions::load(paths, none);
    EXPECT_EQ(d.disable_updates,
              (Argvs{with_units({"systemctl", "stop"}), with_units({"systemctl", "disable"})}));
    EXPECT_EQ(d.enable_updates,
              (Argvs{with_units({"systemctl", "enable"}), with_units({"systemctl", "start"})}));
    EXPECT_TRUE(d.boot_status_policy.empty());
    EXPECT_EQ(d.start_companion, (Argvs{{"systemctl", "start", "zvadd.service"}}));
    EXPECT_EQ(&d.for_action(SystemAction::StartCompanionService), &d.start_companion);
    EXPECT_EQ(&d.for_action(SystemAction::DisableUpdateService), &d.disable_updates);

    write(dir.path() / "actions.conf",
          "# lab station\n"
          "start_companion = systemctl start lab-companion.service # ours\n"
          "disable_updates = /bin/a 1 ; ; /bin/b  2\n"
          "enable_updates =\n"
          "no_such_key = /bin/x\n"
          "boot_status_policy\n");
    std::map<std::string, std::string> env{{"ZORVIK_ACTION_BOOT_STATUS_POLICY", "/bin/true"},
                                           {"ZORVIK_ACTION_START_COMPANION", ""}};
    auto c = SystemActions::load(paths, [&](const char* n) -> std::optional<std::string> {
        auto it = env.find(n);
        if (it == env.end()) return std::nullopt;
        return it->second;
    });
    EXPECT_EQ(c.disable_updates, (Argvs{{"/bin/a", "1"}, {"/bin/b", "2"}}));
    EXPECT_TRUE(c.enable_updates.empty());
    EXPECT_EQ(c.boot_status_policy, (Argvs{{"/bin/true"}}));
    EXPECT_TRUE(c.start_companion.empty());  // the environment said: nothing
}

TEST(SystemActionsRun, CommandsRunInOrderAndNothingIsSaid) {
    zv::test::TempDir dir;
    const fs::path log = dir.path() / "log";
    SystemActions a;
    a.disable_updates = {{"/bin/sh", "-c", "sleep 0.2; echo stop >> \"$0\"", log.string()},
                         {"/bin/sh", "-c", "echo disable >> \"$0\"", log.string()},
                         {"zv-no-such-program-here"},
                         {"/bin/sh", "-c", "echo done >> \"$0\"", log.string()}};
    std::string text = run_system_action(a, SystemAction::DisableUpdateService);
    EXPECT_EQ(text.find("/bin/sh -c sleep"), 0u) << text;
    EXPECT_NE(text.find("; zv-no-such-program-here; "), std::string::npos) << text;
    ASSERT_TRUE(zv::test::wait_until([&] { return slurp(log).ends_with("done\n"); }, 10s));
    EXPECT_EQ(slurp(log), "stop\ndisable\ndone\n");
    EXPECT_EQ(run_system_action(a, SystemAction::BootStatusPolicy), "nothing to do");
}

TEST(ProcessList, NamesOwnersAndOddEntries) {
    zv::test::TempDir dir;
    const fs::path proc = dir.path();
    auto add = [&](const std::string& pid, const std::string& comm, const std::string& cmdline,
                   const std::string& uids) {
        write(proc / pid / "comm", comm);
        std::ofstream(proc / pid / "cmdline", std::ios::binary) << cmdline;
        if (!uids.empty())
            write(proc / pid / "status", "Name:\tx\nUmask:\t0022\nUid:\t" + uids + "\nGid:\t0\n");
    };
    add("10", "nltzvsrv\n", std::string("/opt/zorvik/nltzvsrv\0--root\0/x\0", 31), "0\t0\t0\t0");
    // comm is cut at 15 characters; argv[0] has the whole name.
    add("11", "zvstat-with-a-l\n", std::string("/usr/bin/zvstat-with-a-long-name\0", 33),
        "1000\t1001\t1001\t1001");
    add("12", "kworker/0:1\n", "", "0\t0\t0\t0");  // kernel thread, no argv
    add("13", "python3\n", std::string("python3\0/srv/script\0", 20), "5\t5\t5\t5");
    add("14", "gone\n", "", "");  // ended while we looked
    write(proc / "self" / "comm", "x\n");
    write(proc / "sys" / "kernel", "");

    auto list = list_processes(proc);
    struct Want {
        pid_t pid;
        uid_t uid;
        const char* name;
    } const want[] = {{10, 0, "nltzvsrv"},
                      {11, 1001, "zvstat-with-a-long-name"},
                      {12, 0, "kworker/0:1"},
                      {13, 5, "python3"}};
    ASSERT_EQ(list.size(), std::size(want));
    for (std::size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list[i].pid, want[i].pid);
        EXPECT_EQ(list[i].uid, want[i].uid) << want[i].name;
        EXPECT_EQ(list[i].name, want[i].name);
    }
}

TEST(ProcessList, FindsThisProcessInTheRealProc) {
    auto list = list_processes();
    auto self = std::find_if(list.begin(), list.end(),
                             [](const ProcessInfo& p) { return p.pid == ::getpid(); });
    ASSERT_NE(self, list.end());
    EXPECT_EQ(self->uid, ::geteuid());
    EXPECT_EQ(self->name, "test_platform");
}

// ---- Descriptors of the children -----------------------------------------------------------

namespace {

// A UDP socket on loopback the way Asio opens one: no close-on-exec.
class InheritableSocket {
  public:
    InheritableSocket() : fd_(::socket(AF_INET, SOCK_DGRAM, 0)) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~InheritableSocket() {
        if (fd_ >= 0) ::close(fd_);
    }
    InheritableSocket(const InheritableSocket&) = delete;
    InheritableSocket& operator=(const InheritableSocket&) = delete;
    int fd() const { return fd_; }

  private:
    int fd_;
};

// The shell lists its own descriptors ($$: not those of ls) into OUT, in one rename; "exec
// 1>" moves its output without keeping a copy of the old one.
std::vector<std::string> lister(const fs::path& out) {
    const std::string o = "'" + out.string();
    return {"/bin/sh", "-c", "exec 1>" + o + ".tmp'; ls /proc/$$/fd && mv " + o + ".tmp' " + o + "'"};
}

std::string open_descriptors(const fs::path& out) {
    if (!zv::test::wait_until([&] { return fs::exists(out); }, 5s)) return "(no listing)";
    std::string list = slurp(out);
    for (auto& c : list)
        if (c == '\n') c = ' ';
    while (!list.empty() && list.back() == ' ') list.pop_back();
    return list;
}

}  // namespace

TEST(ChildDescriptors, NoChildInheritsMoreThanItsStandardStreams) {
    zv::test::TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    InheritableSocket socket;
    ASSERT_GE(socket.fd(), 3);
    ASSERT_EQ(::fcntl(socket.fd(), F_GETFD) & FD_CLOEXEC, 0);

    // An installer run by open_file: the script itself stays open in the shell reading it,
    // so it hands over to a fresh one.
    write(dir.path() / "setup.sh",
          "#!/bin/sh\nexec /bin/sh -c 'exec 1>\"$0.tmp\"; ls /proc/$$/fd && mv \"$0.tmp\" \"$0\"' \"$1\"\n",
          fs::perms(0755));
    InteractiveSettings session;
    session.launcher = {"env"};  // the same start, without changing to another user

    const struct {
        const char* starter;
        std::function<void(const fs::path& out)> start;
    } cases[] = {
        {"spawn_detached", [](const fs::path& out) { EXPECT_TRUE(spawn_detached(lister(out))); }},
        {"run_program", [](const fs::path& out) { EXPECT_EQ(run_program(lister(out)), 0); }},
        {"open_file",
         [&](const fs::path& out) { EXPECT_TRUE(open_file(dir.path() / "setup.sh", {out.string()})); }},
        {"capture_noninteractive",
         [](const fs::path& out) { EXPECT_TRUE(capture_noninteractive(lister(out))); }},
        {"interactive run_with_limit",
         [&](const fs::path& out) {
             SessionStart start(session);
             EXPECT_TRUE(start.run_with_limit("root", lister(out), 5s));
         }},
        {"interactive start",
         [&](const fs::path& out) {
             SessionStart start(session);
             EXPECT_TRUE(start.start("root", lister(out)));
         }},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.starter);
        const fs::path out = dir.path() / ("fds" + std::to_string(n++));
        c.start(out);
        EXPECT_EQ(open_descriptors(out), "0 1 2");
    }
}
