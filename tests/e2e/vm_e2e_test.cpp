// A virtual PC as a station: packaging/zorvik-vm boots a small Linux guest under QEMU (KVM
// where it can, TCG otherwise) from a disk that nbdkit serves through the zorvikdv plugin,
// the guest reading it as a virtio disk over nbd+unix. The guest mounts its NTFS volume with
// ntfs-3g, writes, and reboots; the reboot is the PC's restart, so what it wrote is gone,
// unless the administrator committed it from the host while the guest ran.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

#include "driver/control_codes.h"
#include "testing/station.h"
#include "testing/vm_station.h"

namespace zv::e2e {
namespace {

using namespace std::chrono_literals;
using namespace zv::test;

#ifdef ZV_ZVCTL_PATH
constexpr const char* kZvctl = ZV_ZVCTL_PATH;
#else
constexpr const char* kZvctl = "";
#endif

// Boots under TCG take about 7 s here; a loaded machine or a sanitized plugin, more.
constexpr auto kBoot = 120s;

class VmE2E : public ::testing::Test {
  protected:
    void SetUp() override {
        t0_ = std::chrono::steady_clock::now();
        ZV_REQUIRE_TOOLS("nbdkit", "mkntfs", "ntfs-3g", "ntfsfix", "qemu-system-x86_64", "cpio");
        ASSERT_FALSE(tmp_.path().empty());
    }
    void TearDown() override {
        const double s =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0_).count();
        std::printf("[ time     ] whole scenario %.1f s\n", s);
    }

    // Boots the guest's n-th time and says how long it took.
    void boot(VmStation& vm, int n) {
        const auto took = vm.wait_ready(n, kBoot);
        ASSERT_TRUE(took) << "boot " << n << " did not finish\n" << vm.log_tail();
        std::printf("[ boot     ] boot %d ready after %.1f s\n", n, *took);
    }

    void start(VmStation& vm) {
        std::string error;
        bool missing = false;
        if (!vm.prepare(&error, &missing)) {
            if (missing && !tools_required()) GTEST_SKIP() << error;
            FAIL() << error;
        }
        ASSERT_TRUE(vm.start(&error)) << error;
    }

    std::string zvctl(const VmStation& vm, const std::vector<std::string>& args) {
        std::vector<std::string> cmd = {kZvctl, "--root", vm.root().string(), "--run",
                                        vm.run().string()};
        cmd.insert(cmd.end(), args.begin(), args.end());
        std::string out;
        EXPECT_EQ(run(cmd, &out), 0) << out;
        return out;
    }

    TempDir tmp_;
    std::chrono::steady_clock::time_point t0_;
};

// The single-volume disk (NTFS from byte 0): a reboot drops what the guest wrote, the
// volume's used clusters are as they were, a commit from the host keeps the next writes,
// and a power-off in the guest ends the station.
TEST_F(VmE2E, GuestRebootRestartsTheVolumeAndACommitKeepsItsFiles) {
    ASSERT_NE(std::string(kZvctl), "");
    const fs::path image = tmp_.path() / "disk-C.img";
    const Command made = make_ntfs_image(image, {64, 512, 4096});
    ASSERT_EQ(made.status, 0) << made.output;

    // The first start writes the protection header; protection begins with the next.
    VmStation vm(image.string(), tmp_.path() / "station");
    {
        Station once(image, tmp_.path() / "station");
        std::string error;
        ASSERT_TRUE(once.start(&error)) << error;
        ASSERT_TRUE(once.call(ctl::kProtectAtNextStart).ok());
        once.stop();
    }
    const auto bitmap = read_cluster_bitmap(image);
    ASSERT_TRUE(bitmap);
    const auto before = used_clusters(read_file(image), *bitmap);

    ASSERT_NO_FATAL_FAILURE(start(vm));
    if (IsSkipped()) return;
    ASSERT_NO_FATAL_FAILURE(boot(vm, 1));
    EXPECT_EQ(zvctl(vm, {"state", "C:"}).substr(0, 1), "1");
    ASSERT_EQ(vm.guest("zvmount /dev/vda /mnt/c && echo eins >/mnt/c/probe.txt && "
                       "mkdir /mnt/c/ordner && zvunmount /mnt/c"),
              0)
        << vm.log_tail();
    ASSERT_TRUE(vm.type("reboot -f"));
    ASSERT_NO_FATAL_FAILURE(boot(vm, 2));
    // The guest finds its disk as it was.
    ASSERT_EQ(vm.guest("zvmount /dev/vda /mnt/c"), 0) << vm.log_tail();
    EXPECT_EQ(vm.guest("test -e /mnt/c/probe.txt || test -e /mnt/c/ordner"), 1);
    ASSERT_EQ(vm.guest("echo zwei >/mnt/c/probe.txt && zvunmount /mnt/c"), 0);

    // The administrator keeps today's state from the host while the guest runs.
    zvctl(vm, {"commit", "C:"});
    ASSERT_TRUE(wait_until([&] { return zvctl(vm, {"state", "C:"}).substr(0, 1) != "2"; }, 60s));
    ASSERT_TRUE(vm.type("reboot -f"));
    ASSERT_NO_FATAL_FAILURE(boot(vm, 3));
    EXPECT_EQ(zvctl(vm, {"state", "C:"}).substr(0, 1), "1");
    ASSERT_EQ(vm.guest("zvmount /dev/vda /mnt/c && grep -qx zwei /mnt/c/probe.txt"), 0)
        << vm.log_tail();
    ASSERT_EQ(vm.guest("zvunmount /mnt/c"), 0);
    ASSERT_TRUE(vm.type("poweroff -f"));
    ASSERT_TRUE(vm.wait_off(60s)) << vm.log_tail();

    std::string out;
    EXPECT_EQ(run({"ntfsfix", "-n", image.string()}, &out), 0) << out;
    // Only the committed file and its records changed what was in use before.
    EXPECT_NE(used_clusters(read_file(image), *bitmap), before);
}

// The service's power actions on a running VM: a forced restart is a reboot of the PC (the
// volume restarts), an orderly power-off the ACPI button and, for a guest that does not
// answer it (this one has no ACPI daemon), the forced form after the time allowed.
TEST_F(VmE2E, PowerActionsActOnTheVm) {
    const fs::path image = tmp_.path() / "disk-C.img";
    const Command made = make_ntfs_image(image, {32, 512, 4096});
    ASSERT_EQ(made.status, 0) << made.output;
    {
        Station once(image, tmp_.path() / "station");
        std::string error;
        ASSERT_TRUE(once.start(&error)) << error;
        ASSERT_TRUE(once.call(ctl::kProtectAtNextStart).ok());
        once.stop();
    }
    VmStation vm(image.string(), tmp_.path() / "station");
    ASSERT_NO_FATAL_FAILURE(start(vm));
    if (IsSkipped()) return;
    ASSERT_NO_FATAL_FAILURE(boot(vm, 1));
    ASSERT_EQ(vm.guest("zvmount /dev/vda /mnt/c && echo eins >/mnt/c/probe.txt && "
                       "zvunmount /mnt/c"),
              0);
    std::string out;
    ASSERT_EQ(vm.power("forced-restart", &out), 0) << out;
    ASSERT_NO_FATAL_FAILURE(boot(vm, 2));
    ASSERT_EQ(vm.guest("zvmount /dev/vda /mnt/c"), 0) << vm.log_tail();
    EXPECT_EQ(vm.guest("test -e /mnt/c/probe.txt"), 1);
    ASSERT_EQ(vm.guest("zvunmount /mnt/c"), 0);

    ASSERT_EQ(vm.power("status", &out), 0) << out;
    EXPECT_NE(out.find("guest: running"), std::string::npos) << out;
    ASSERT_EQ(vm.power("poweroff", &out), 0) << out;
    ASSERT_TRUE(vm.wait_off(90s)) << vm.log_tail();
    ASSERT_EQ(vm.power("status", &out), 0) << out;
    EXPECT_NE(out.find("station: off"), std::string::npos) << out;
    EXPECT_NE(out.find("volume: not running"), std::string::npos) << out;
}

}  // namespace
}  // namespace zv::e2e
