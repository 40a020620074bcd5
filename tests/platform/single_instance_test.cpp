#include "platform/single_instance.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "testing/temp_dir.h"

namespace zv::platform {
namespace {

TEST(InstanceLock, SecondHolderIsRefusedUntilTheFirstLetsGo) {
    zv::test::TempDir tmp;
    const auto file = tmp.path() / "zvcons.lock";
    {
        auto first = InstanceLock::acquire(file);
        ASSERT_TRUE(first);
        // Another process sees the lock as held.
        const pid_t child = ::fork();
        if (child == 0) {
            auto r = InstanceLock::acquire(file);
            ::_exit(!r && r.error() == InstanceError::AlreadyRunning ? 0 : 1);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        auto second = InstanceLock::acquire(file);
        ASSERT_FALSE(second);
        EXPECT_EQ(second.error(), InstanceError::AlreadyRunning);
    }
    EXPECT_TRUE(InstanceLock::acquire(file));
}

TEST(InstanceLock, UnusableFileIsAFailureNotARunningCopy) {
    zv::test::TempDir tmp;
    auto r = InstanceLock::acquire(tmp.path() / "missing-dir" / "x.lock");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), InstanceError::Failed);
    // A link planted in place of the lock file is not followed.
    const auto link = tmp.path() / "planted.lock";
    ASSERT_EQ(::symlink((tmp.path() / "victim").c_str(), link.c_str()), 0);
    auto planted = InstanceLock::acquire(link);
    ASSERT_FALSE(planted);
    EXPECT_EQ(planted.error(), InstanceError::Failed);
    EXPECT_FALSE(std::filesystem::exists(tmp.path() / "victim"));
}

}  // namespace
}  // namespace zv::platform
