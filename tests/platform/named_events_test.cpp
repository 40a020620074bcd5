#include "platform/named_events.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "testing/process.h"
#include "testing/temp_dir.h"

using namespace zv::platform;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

struct NamedEventFixture : ::testing::Test {
    zv::test::TempDir dir;
    StationPaths paths{dir.path() / "root", dir.path() / "run"};

    std::unique_ptr<NamedEvent> make(std::string_view name, EventReset reset, bool set = false) {
        auto e = NamedEvent::open_or_create(paths, name, reset, set);
        EXPECT_TRUE(e) << name;
        return e ? std::move(*e) : nullptr;
    }
};

// Runs `body` in a forked child; its exit code (the body's result), or -1.
template <class F>
pid_t fork_child(F body) {
    pid_t pid = ::fork();
    if (pid == 0) ::_exit(body());
    return pid;
}

int exit_code(pid_t pid) {
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

}  // namespace

TEST_F(NamedEventFixture, ManualStaysSetAutoReleasesOneWaitPerSet) {
    auto m = make("manual", EventReset::Manual);
    auto a = make("auto", EventReset::Auto);
    auto pre = make("preset", EventReset::Auto, true);
    ASSERT_TRUE(m && a && pre);
    EXPECT_EQ(m->reset_mode(), EventReset::Manual);
    EXPECT_EQ(a->reset_mode(), EventReset::Auto);

    EXPECT_FALSE(m->wait(0ms));
    m->set();
    EXPECT_TRUE(m->wait(0ms));
    EXPECT_TRUE(m->wait(0ms));
    m->reset();
    EXPECT_FALSE(m->wait(0ms));

    a->set();
    a->set();  // setting a set event changes nothing
    EXPECT_TRUE(a->wait(0ms));
    EXPECT_FALSE(a->wait(0ms));

    EXPECT_TRUE(pre->wait(0ms));
    EXPECT_FALSE(pre->wait(0ms));

    struct stat st;
    ASSERT_EQ(::stat((paths.events_dir() / "manual").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0660u);
}

TEST_F(NamedEventFixture, WaitTimesOutAndAnExistingEventKeepsItsModeAndState) {
    auto e = make("kept", EventReset::Manual, true);
    ASSERT_TRUE(e);
    // A second opener asking for something else gets the event as it is.
    auto again = make("kept", EventReset::Auto, false);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->reset_mode(), EventReset::Manual);
    EXPECT_TRUE(again->wait(0ms));
    again->reset();

    auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(e->wait(60ms));
    EXPECT_GE(std::chrono::steady_clock::now() - t0, 60ms);

    std::thread setter([&] {
        std::this_thread::sleep_for(50ms);
        again->set();
    });
    EXPECT_TRUE(e->wait(-1ms));  // no limit
    setter.join();
}

TEST_F(NamedEventFixture, NamesAndFilesThatAreNotEventsAreRefused) {
    for (const char* bad : {"", "..", "a/b"}) {
        auto e = NamedEvent::open_or_create(paths, bad, EventReset::Auto);
        ASSERT_FALSE(e) << bad;
        EXPECT_EQ(e.error(), NamedEventError::BadName);
    }
    auto missing = NamedEvent::open(paths, "nobody");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), NamedEventError::Failed);

    // Something else under the name is left alone, whatever its size.
    fs::create_directories(paths.events_dir());
    for (std::size_t size : {std::size_t(3), std::size_t(4096)}) {
        const auto path = paths.events_dir() / ("foreign" + std::to_string(size));
        std::ofstream(path) << std::string(size, 'x');
        auto e = NamedEvent::open_or_create(paths, path.filename().string(), EventReset::Auto);
        ASSERT_FALSE(e);
        EXPECT_EQ(e.error(), NamedEventError::Failed);
        EXPECT_EQ(fs::file_size(path), size);
    }
}

TEST_F(NamedEventFixture, ManualAndAutoWorkAcrossProcesses) {
    auto m = make("jobreload", EventReset::Manual);
    auto a = make("zvblockm", EventReset::Auto);
    ASSERT_TRUE(m && a);

    // A child opens the manual event by name and sets it; the parent sees it.
    pid_t setter = fork_child([&] {
        auto e = NamedEvent::open(paths, "jobreload");
        if (!e || (*e)->reset_mode() != EventReset::Manual) return 2;
        std::this_thread::sleep_for(50ms);
        (*e)->set();
        return 0;
    });
    EXPECT_TRUE(m->wait(5000ms));
    EXPECT_EQ(exit_code(setter), 0);

    // Two children wait on the auto event; one set releases exactly one of them, the next
    // set the other.
    pid_t waiters[2];
    for (auto& w : waiters) {
        w = fork_child([&] {
            auto e = NamedEvent::open(paths, "zvblockm");
            if (!e) return 2;
            return (*e)->wait(3000ms) ? 0 : 1;
        });
    }
    std::this_thread::sleep_for(200ms);
    a->set();
    // Exactly one of them ends, successfully.
    int codes[2] = {-2, -2};
    auto reap = [&] {
        int n = 0;
        for (int i = 0; i < 2; ++i) {
            int status;
            if (codes[i] == -2 && ::waitpid(waiters[i], &status, WNOHANG) == waiters[i])
                codes[i] = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            n += codes[i] != -2;
        }
        return n;
    };
    ASSERT_TRUE(zv::test::wait_until([&] { return reap() >= 1; }, 3000ms));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(reap(), 1);
    a->set();
    ASSERT_TRUE(zv::test::wait_until([&] { return reap() == 2; }, 3000ms));
    EXPECT_EQ(codes[0], 0);
    EXPECT_EQ(codes[1], 0);
    EXPECT_FALSE(a->wait(0ms)) << "each set released exactly one waiter";
}

TEST_F(NamedEventFixture, AWaiterKilledMidWaitDoesNotSwallowTheNextSet) {
    auto a = make("shutreload", EventReset::Auto);
    ASSERT_TRUE(a);
    pid_t doomed = fork_child([&] {
        auto e = NamedEvent::open(paths, "shutreload");
        if (e) (*e)->wait(-1ms);
        return 0;
    });
    std::this_thread::sleep_for(150ms);
    ::kill(doomed, SIGKILL);
    int status;
    ASSERT_EQ(::waitpid(doomed, &status, 0), doomed);

    std::atomic<bool> woke{false};
    std::thread waiter([&] { woke = a->wait(3000ms); });
    std::this_thread::sleep_for(50ms);
    a->set();
    waiter.join();
    EXPECT_TRUE(woke.load());
}

TEST_F(NamedEventFixture, ProcessesCreatingTheSameEventAtOnceShareOne) {
    constexpr int kRacers = 8;
    std::vector<pid_t> racers;
    for (int i = 0; i < kRacers; ++i) {
        racers.push_back(fork_child([&, i] {
            // Each asks for a different mode; all must end up with the winner's.
            auto e = NamedEvent::open_or_create(
                paths, "race", i % 2 ? EventReset::Manual : EventReset::Auto, true);
            if (!e) return 2;
            return (*e)->reset_mode() == EventReset::Manual ? 10 : 20;
        }));
    }
    std::vector<int> modes;
    for (pid_t p : racers) modes.push_back(exit_code(p));
    auto e = NamedEvent::open(paths, "race");
    ASSERT_TRUE(e);
    const int winner = (*e)->reset_mode() == EventReset::Manual ? 10 : 20;
    for (int m : modes) EXPECT_EQ(m, winner);
    // Only the event itself is left: no half-made files.
    int files = 0;
    for (const auto& f : fs::directory_iterator(paths.events_dir())) {
        ++files;
        EXPECT_EQ(f.path().filename(), "race");
    }
    EXPECT_EQ(files, 1);
}

TEST_F(NamedEventFixture, AnotherUserInTheGroupCanSetOthersCannotOpen) {
    const group* g = ::getgrnam("daemon");
    if (::geteuid() != 0 || !g) GTEST_SKIP() << "needs root and a daemon group";
    const gid_t gid = g->gr_gid;
    ::chmod(dir.path().c_str(), 0755);
    auto e = NamedEvent::open_or_create(paths, "zvblockm", EventReset::Manual, false, "daemon");
    ASSERT_TRUE(e);
    struct stat st;
    ASSERT_EQ(::stat((paths.events_dir() / "zvblockm").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_gid, gid);
    EXPECT_EQ(st.st_mode & 07777, 0660u);

    for (bool in_group : {false, true}) {
        pid_t child = fork_child([&] {
            gid_t as = in_group ? gid : gid_t(65534);
            if (::setgroups(0, nullptr) != 0 || ::setresgid(as, as, as) != 0 ||
                ::setresuid(65534, 65534, 65534) != 0)
                return 10;
            auto mine = NamedEvent::open(paths, "zvblockm");
            if (!in_group) return mine ? 11 : 0;
            if (!mine) return 12;
            (*mine)->set();
            return 0;
        });
        EXPECT_EQ(exit_code(child), 0) << "in_group " << in_group;
        EXPECT_EQ((*e)->wait(0ms), in_group);
    }
}
