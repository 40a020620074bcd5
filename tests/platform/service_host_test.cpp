#include "platform/service_host.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <fstream>

#include "testing/temp_dir.h"

using namespace zv::platform;
namespace fs = std::filesystem;
using Argvs = std::vector<std::vector<std::string>>;

namespace {

std::string slurp(const fs::path& p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

EnvLookup notify_env(std::string value) {
    return [value](const char* n) -> std::optional<std::string> {
        if (std::string(n) == "NOTIFY_SOCKET") return value;
        return std::nullopt;
    };
}

// A datagram socket standing in for systemd's; the address as NOTIFY_SOCKET spells it.
struct Listener {
    int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ~Listener() { ::close(fd); }
    bool bind_to(const std::string& where) {
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        socklen_t len = sizeof a;
        if (where[0] == '@') {
            std::memcpy(a.sun_path + 1, where.data() + 1, where.size() - 1);
            len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + where.size());
        } else {
            std::strncpy(a.sun_path, where.c_str(), sizeof a.sun_path - 1);
        }
        return ::bind(fd, reinterpret_cast<sockaddr*>(&a), len) == 0;
    }
    std::string next() {
        char buf[256];
        ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        return n < 0 ? "<none>" : std::string(buf, static_cast<std::size_t>(n));
    }
};

UnitFile server_unit() {
    UnitFile u;
    u.name = "nltdserver.service";
    u.description = "zorvik server";
    u.exec_start = "/usr/sbin/nltzvsrv --root /var/lib/zorvik";
    return u;
}

}  // namespace

TEST(ServiceNotify, ReachesPathAndAbstractSocketsAndFailsWithoutOne) {
    zv::test::TempDir dir;
    const std::string path = (dir.path() / "notify").string();
    const std::string abstract = "@zv-notify-test-" + std::to_string(::getpid());
    for (const std::string& where : {path, abstract}) {
        Listener l;
        ASSERT_TRUE(l.bind_to(where)) << where;
        EXPECT_TRUE(service_notify("READY=1", notify_env(where))) << where;
        EXPECT_TRUE(service_notify("STOPPING=1", notify_env(where))) << where;
        EXPECT_EQ(l.next(), "READY=1");
        EXPECT_EQ(l.next(), "STOPPING=1");
    }
    auto unset = [](const char*) { return std::optional<std::string>(); };
    EXPECT_FALSE(service_notify("READY=1", unset));
    for (const char* bad : {"", "@", "relative/notify", "/no/such/socket"})
        EXPECT_FALSE(service_notify("READY=1", notify_env(bad))) << bad;
}

TEST(UnitFileText, IsWhatSystemdReadsAndNoValueAddsALine) {
    EXPECT_EQ(server_unit().text(),
              "[Unit]\n"
              "Description=zorvik server\n"
              "After=network.target\n"
              "\n"
              "[Service]\n"
              "Type=notify\n"
              "ExecStart=/usr/sbin/nltzvsrv --root /var/lib/zorvik\n"
              "Restart=on-failure\n"
              "\n"
              "[Install]\n"
              "WantedBy=multi-user.target\n");
    UnitFile odd = server_unit();
    odd.description = "50% off\nExecStartPre=/bin/evil";
    odd.after.clear();
    odd.exec_start = "/opt/a%b/prog";
    std::string t = odd.text();
    EXPECT_NE(t.find("Description=50%% off ExecStartPre=/bin/evil\n"), std::string::npos) << t;
    EXPECT_NE(t.find("ExecStart=/opt/a%%b/prog\n"), std::string::npos) << t;
    EXPECT_EQ(t.find("After="), std::string::npos);
    EXPECT_EQ(t.find("\nExecStartPre"), std::string::npos);
}

TEST(UnitInstall, WritesAtomicallyAndReloadsThroughTheRunner) {
    zv::test::TempDir dir;
    Argvs calls;
    std::optional<int> rc = 0;
    auto recorder = [&](const std::vector<std::string>& argv) {
        calls.push_back(argv);
        return rc;
    };
    UnitFile u = server_unit();
    ASSERT_TRUE(install_unit(u, dir.path() / "units", false, recorder));
    EXPECT_TRUE(calls.empty());
    const fs::path file = dir.path() / "units" / "nltdserver.service";
    EXPECT_EQ(slurp(file), u.text());
    struct stat st;
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);

    u.description = "second";
    ASSERT_TRUE(install_unit(u, dir.path() / "units", true, recorder));
    EXPECT_EQ(slurp(file), u.text());
    EXPECT_EQ(calls, (Argvs{{"systemctl", "daemon-reload"},
                            {"systemctl", "enable", "nltdserver.service"}}));
    rc = 1;
    EXPECT_FALSE(install_unit(u, dir.path() / "units", true, recorder));
    // Nothing but the unit in the folder: no temporary files left.
    int files = 0;
    for (const auto& f : fs::directory_iterator(dir.path() / "units")) {
        ++files;
        EXPECT_EQ(f.path().filename(), "nltdserver.service");
    }
    EXPECT_EQ(files, 1);
}

TEST(UnitInstall, RefusesNamesAndValuesThatWouldWriteElsewhereOrMore) {
    zv::test::TempDir dir;
    Argvs calls;
    auto recorder = [&](const std::vector<std::string>& argv) {
        calls.push_back(argv);
        return std::optional<int>(0);
    };
    for (const char* name :
         {"", "../x.service", "a/b.service", "noext", ".service", "-x.service", "a b.service"}) {
        UnitFile u = server_unit();
        u.name = name;
        EXPECT_FALSE(install_unit(u, dir.path(), true, recorder)) << name;
        EXPECT_FALSE(uninstall_unit(name, dir.path(), true, recorder)) << name;
    }
    UnitFile u = server_unit();
    u.exec_start = "/bin/prog\nExecStartPre=/bin/evil";
    EXPECT_FALSE(install_unit(u, dir.path(), true, recorder));
    u = server_unit();
    u.exec_start.clear();
    EXPECT_FALSE(install_unit(u, dir.path(), true, recorder));
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(UnitInstall, UninstallDisablesRemovesAndReloads) {
    zv::test::TempDir dir;
    Argvs calls;
    auto recorder = [&](const std::vector<std::string>& argv) {
        calls.push_back(argv);
        return std::optional<int>(1);  // systemd may not know the unit any more
    };
    ASSERT_TRUE(install_unit(server_unit(), dir.path(), false));
    ASSERT_TRUE(uninstall_unit("nltdserver.service", dir.path(), true, recorder));
    EXPECT_FALSE(fs::exists(dir.path() / "nltdserver.service"));
    EXPECT_EQ(calls, (Argvs{{"systemctl", "disable", "nltdserver.service"},
                            {"systemctl", "daemon-reload"}}));
    calls.clear();
    EXPECT_TRUE(uninstall_unit("nltdserver.service", dir.path(), true, recorder));  // gone
    EXPECT_TRUE(calls.empty());
}
