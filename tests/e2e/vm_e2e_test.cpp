// A virtual PC as a station: packaging/zorvik-vm boots a small Linux guest under QEMU (KVM
// where it can, TCG otherwise) from a disk that nbdkit serves through the zorvikdv plugin,
// the guest reading it as a virtio disk over nbd+unix. The guest mounts its NTFS volume with
// ntfs-3g, writes, and reboots; the reboot is the PC's restart, so what it wrote is gone,
// unless the administrator committed it from the host while the guest ran.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

#include "driver/commit_journal.h"  // crc32
#include "driver/control_codes.h"
#include "testing/disk_images.h"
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

// --- a whole GPT disk ---------------------------------------------------------------------

// EFI 8 MiB (FAT) at 1 MiB, C: 24 MiB at 9 MiB, D: 24 MiB at 33 MiB, a gap to the backup
// table at the end of 72 MiB.
const std::vector<PartSpec> kGptParts = {
    {8, "ef00", 0, Fs::Vfat}, {24, "0700", 0, Fs::Ntfs}, {24, "0700", 0, Fs::Ntfs}};
constexpr std::uint64_t kGptMiB = 72;

// What the disk's file systems and firmware can see of it: every byte outside the NTFS
// partitions, and in each of them the clusters in use (redirected writes only ever went to
// clusters that were free). A checksum of that.
std::uint32_t visible_crc(const fs::path& image, const std::vector<MadePart>& parts,
                          const fs::path& scratch) {
    std::vector<std::uint8_t> all = read_file(image);
    for (std::size_t i = 1; i < parts.size(); ++i) {
        const MadePart& p = parts[i];
        const std::vector<std::uint8_t> part(
            all.begin() + static_cast<std::ptrdiff_t>(p.offset),
            all.begin() + static_cast<std::ptrdiff_t>(p.offset + p.size));
        EXPECT_TRUE(write_file(scratch, part));
        const auto bitmap = read_cluster_bitmap(scratch);
        EXPECT_TRUE(bitmap);
        if (!bitmap) return 0;
        const auto seen = used_clusters(part, *bitmap);
        std::copy(seen.begin(), seen.end(), all.begin() + static_cast<std::ptrdiff_t>(p.offset));
        fs::remove(scratch);
    }
    return drv::crc32(all);
}

// ntfsfix -n on each NTFS partition and sgdisk -v on the table: both clean.
void expect_clean(const fs::path& image, const std::vector<MadePart>& parts,
                  const fs::path& scratch) {
    std::string out;
    EXPECT_EQ(run({"sgdisk", "-v", image.string()}, &out), 0) << out;
    EXPECT_NE(out.find("No problems found"), std::string::npos) << out;
    for (std::size_t i = 1; i < parts.size(); ++i) {
        ASSERT_TRUE(write_file(scratch, read_bytes(image, parts[i].offset, parts[i].size)));
        EXPECT_EQ(run({"ntfsfix", "-n", scratch.string()}, &out), 0) << out;
        fs::remove(scratch);
    }
}

enum class Lower { Image, Qcow2 };

class VmWholeDiskE2E : public VmE2E, public ::testing::WithParamInterface<Lower> {};

// The disk as users' VMs have it: served whole, both NTFS partitions protected, the guest
// mounting them from /dev/vda2 and /dev/vda3 and writing into the EFI partition too. A
// reboot brings it all back; a commit of C: from the host keeps C:'s files and the rest of
// the disk, D: (not committed) is as it was. Over the image itself, or over qemu-nbd
// serving it as qcow2 (lower=nbd+unix://...).
TEST_P(VmWholeDiskE2E, RebootDropsWhatTheGuestWroteCommitKeepsIt) {
    ASSERT_NE(std::string(kZvctl), "");
    ZV_REQUIRE_TOOLS("sgdisk", "mkfs.vfat", "qemu-img", "qemu-nbd");
    const fs::path image = tmp_.path() / "disk.img";
    const fs::path scratch = tmp_.path() / "part.img";
    std::vector<MadePart> parts;
    ASSERT_EQ(make_gpt_disk(image, kGptMiB, 512, kGptParts, &parts), "");

    // The disk the volumes sit on, and a way to read it back as raw bytes.
    std::string lower = image.string();
    const fs::path qcow2 = tmp_.path() / "disk.qcow2";
    const fs::path nbd_socket = tmp_.path() / "qemu-nbd.sock";
    Child qemu_nbd;
    const fs::path raw = GetParam() == Lower::Qcow2 ? tmp_.path() / "back.img" : image;
    auto read_back = [&] {
        if (GetParam() == Lower::Image) return;
        std::string out;
        ASSERT_EQ(run({"qemu-img", "convert", "-U", "-f", "qcow2", "-O", "raw", qcow2.string(),
                       raw.string()},
                      &out),
                  0)
            << out;
    };
    if (GetParam() == Lower::Qcow2) {
        std::string out;
        ASSERT_EQ(
            run({"qemu-img", "convert", "-f", "raw", "-O", "qcow2", image.string(), qcow2.string()},
                &out),
            0)
            << out;
        ASSERT_TRUE(qemu_nbd.spawn(
            {"qemu-nbd", "-t", "-k", nbd_socket.string(), "-f", "qcow2", qcow2.string()},
            tmp_.path() / "qemu-nbd.log"));
        ASSERT_TRUE(wait_until([&] { return fs::exists(nbd_socket); }, 10s));
        lower = "nbd+unix:///?socket=" + nbd_socket.string();
    }

    VmStation vm(lower, tmp_.path() / "station");
    {
        // The first start writes both headers; protection begins with the next.
        Child once;
        const fs::path sock = tmp_.path() / "once.sock";
        ASSERT_TRUE(
            once.spawn({"nbdkit", "-f", "--unix", sock.string(), plugin_path(), "lower=" + lower,
                        "letter=C", "root=" + vm.root().string(), "run=" + vm.run().string()},
                       tmp_.path() / "once.log", plugin_env()));
        ASSERT_TRUE(wait_until([&] { return fs::exists(vm.run() / "volumes" / "D.sock"); }, 20s))
            << read_text(tmp_.path() / "once.log");
        zvctl(vm, {"protect", "C:"});
        zvctl(vm, {"protect", "D:"});
        once.stop();
    }
    ASSERT_NO_FATAL_FAILURE(read_back());
    const std::uint32_t before = visible_crc(raw, parts, scratch);

    ASSERT_NO_FATAL_FAILURE(start(vm));
    if (IsSkipped()) return;
    ASSERT_NO_FATAL_FAILURE(boot(vm, 1));
    EXPECT_EQ(zvctl(vm, {"state", "C:"}).substr(0, 1), "1");
    EXPECT_EQ(zvctl(vm, {"state", "D:"}).substr(0, 1), "1");
    const std::string write_all =
        "zvmount /dev/vda2 /mnt/c && zvmount /dev/vda3 /mnt/d && "
        "echo auf-c >/mnt/c/neu.txt && echo auf-d >/mnt/d/neu.txt && "
        "zvunmount /mnt/c && zvunmount /mnt/d && "
        "head -c 65536 /dev/zero | tr '\\0' Z | "
        "dd of=/dev/vda1 bs=4096 seek=100 conv=fsync 2>/dev/null";
    ASSERT_EQ(vm.guest(write_all), 0) << vm.log_tail();
    ASSERT_TRUE(vm.type("reboot -f"));
    ASSERT_NO_FATAL_FAILURE(boot(vm, 2));

    // The guest finds its disk as it was, and so does the host.
    ASSERT_EQ(vm.guest("zvmount /dev/vda2 /mnt/c && zvmount /dev/vda3 /mnt/d"), 0) << vm.log_tail();
    EXPECT_EQ(vm.guest("test -e /mnt/c/neu.txt || test -e /mnt/d/neu.txt"), 1);
    ASSERT_EQ(vm.guest("zvunmount /mnt/c && zvunmount /mnt/d"), 0);
    ASSERT_NO_FATAL_FAILURE(read_back());
    EXPECT_EQ(visible_crc(raw, parts, scratch), before) << "the disk is not as it was";

    // Again, and this time C: is committed from the host while the guest runs.
    ASSERT_EQ(vm.guest(write_all), 0) << vm.log_tail();
    zvctl(vm, {"commit", "C:"});
    ASSERT_TRUE(wait_until(
        [&] {
            return zvctl(vm, {"state", "C:"}).substr(0, 1) == "0";
        },
        60s))
        << zvctl(vm, {"state", "C:"});
    ASSERT_TRUE(vm.type("reboot -f"));
    ASSERT_NO_FATAL_FAILURE(boot(vm, 3));
    EXPECT_EQ(zvctl(vm, {"state", "C:"}).substr(0, 1), "1");
    ASSERT_EQ(vm.guest("zvmount /dev/vda2 /mnt/c && zvmount /dev/vda3 /mnt/d"), 0) << vm.log_tail();
    EXPECT_EQ(vm.guest("grep -qx auf-c /mnt/c/neu.txt"), 0) << vm.log_tail();
    EXPECT_EQ(vm.guest("test -e /mnt/d/neu.txt"), 1) << "D: was not committed";
    // The rest of the disk went home with C:'s commit.
    EXPECT_EQ(vm.guest("test \"$(dd if=/dev/vda1 bs=4096 skip=100 count=1 2>/dev/null | "
                       "head -c 4)\" = ZZZZ"),
              0);
    ASSERT_EQ(vm.guest("zvunmount /mnt/c && zvunmount /mnt/d"), 0);
    ASSERT_TRUE(vm.type("poweroff -f"));
    ASSERT_TRUE(vm.wait_off(60s)) << vm.log_tail();

    qemu_nbd.stop();
    ASSERT_NO_FATAL_FAILURE(read_back());
    EXPECT_NE(visible_crc(raw, parts, scratch), before);
    expect_clean(raw, parts, scratch);
}

INSTANTIATE_TEST_SUITE_P(Lowers, VmWholeDiskE2E, ::testing::Values(Lower::Image, Lower::Qcow2),
                         [](const auto& info) {
                             return info.param == Lower::Image ? "Image" : "Qcow2OverQemuNbd";
                         });

}  // namespace
}  // namespace zv::e2e
