// No program the station starts inherits more than its standard streams, whichever layer
// starts it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/interactive.h"
#include "platform/power.h"
#include "platform/process.h"
#include "policy/update_agent.h"
#include "testing/files.h"
#include "testing/process.h"
#include "testing/temp_dir.h"

using namespace zv::platform;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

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
    return {"/bin/sh", "-c",
            "exec 1>" + o + ".tmp'; ls /proc/$$/fd && mv " + o + ".tmp' " + o + "'"};
}

std::string open_descriptors(const fs::path& out) {
    if (!zv::test::wait_until([&] { return fs::exists(out); }, 5s)) return "(no listing)";
    std::string list = zv::test::read_text(out);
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
    const fs::path setup = dir.path() / "setup.sh";
    ASSERT_TRUE(zv::test::write_text(setup,
                                     "#!/bin/sh\nexec /bin/sh -c 'exec 1>\"$0.tmp\"; ls "
                                     "/proc/$$/fd && mv \"$0.tmp\" \"$0\"' \"$1\"\n"));
    fs::permissions(setup, fs::perms(0755));
    InteractiveSettings session;
    session.launcher = {"env"};  // the same start, without changing to another user

    const struct {
        const char* starter;
        std::function<void(const fs::path& out)> start;
    } cases[] = {
        {"spawn_detached", [](const fs::path& out) { EXPECT_TRUE(spawn_detached(lister(out))); }},
        {"run_program", [](const fs::path& out) { EXPECT_EQ(run_program(lister(out)), 0); }},
        {"open_file",
         [&](const fs::path& out) {
             EXPECT_TRUE(open_file(dir.path() / "setup.sh", {out.string()}));
         }},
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
