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

#include "platform/power.h"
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
