// A whole GPT disk (EFI FAT partition, two NTFS partitions) served by one nbdkit: both NTFS
// partitions are volumes C: and D:, mounted through nbdkit's partition filter, nbdfuse and
// ntfs-3g; the rest of the disk is written by qemu-io. A restart brings everything back, a
// commit of C: keeps the files and the rest of the disk.
#include <gtest/gtest.h>

#include "driver/commit_journal.h"  // crc32
#include "testing/disk_images.h"
#include "testing/station.h"

namespace zv::e2e {
namespace {

using namespace std::chrono_literals;
using test::Fs;

constexpr const char* kZvctl = ZV_ZVCTL_PATH;
constexpr std::uint64_t kMiB = 1u << 20;
// EFI 8 MiB at 1 MiB, C: 24 MiB at 9 MiB, D: 24 MiB at 33 MiB, a gap from 57 MiB to the
// backup table at the end of 72 MiB.
const std::vector<test::PartSpec> kParts = {
    {8, "ef00", 0, Fs::Vfat}, {24, "0700", 0, Fs::Ntfs}, {24, "0700", 0, Fs::Ntfs}};

class WholeDiskE2E : public ::testing::Test {
  protected:
    void SetUp() override {
        ZV_REQUIRE_TOOLS("nbdkit", "nbdfuse", "ntfs-3g", "mkntfs", "mkfs.vfat", "sgdisk", "qemu-io",
                         "fusermount3", "umount", "/dev/fuse");
        image_ = tmp_.path() / "disk.img";
        ASSERT_EQ(test::make_gpt_disk(image_, 72, 512, kParts), "");
        station_ = std::make_unique<Station>(image_, tmp_.path() / "station", 'C');
        start();
    }
    void TearDown() override {
        part_.reset();
        if (station_) station_->stop();
    }

    void start() {
        part_.reset();
        std::string err;
        ASSERT_TRUE(station_->start(&err)) << err;
        ASSERT_TRUE(test::wait_until(
            [&] { return fs::exists(*station_->paths().volume_socket('D')); }, 10s));
    }

    std::string zvctl(std::vector<std::string> args) {
        const auto p = station_->paths();
        std::vector<std::string> cmd = {kZvctl, "--root", p.root.string(), "--run", p.run.string()};
        cmd.insert(cmd.end(), args.begin(), args.end());
        std::string out;
        EXPECT_EQ(test::run(cmd, &out), 0) << out;
        return out;
    }

    // Partition n of the served disk through nbdkit's partition filter, mounted by ntfs-3g.
    Mount& mount(int n, bool read_only = false) {
        part_.reset();
        part_nbdkit_ = std::make_unique<test::Child>();
        const fs::path sock = tmp_.path() / "part.sock";
        fs::remove(sock);
        EXPECT_TRUE(part_nbdkit_->spawn(
            {"nbdkit", "-f", "--unix", sock.string(), "--filter=partition", "nbd",
             "socket=" + station_->nbd_socket().string(), "partition=" + std::to_string(n)},
            tmp_.path() / "part.log"));
        EXPECT_TRUE(test::wait_until([&] { return fs::exists(sock); }, 10s));
        part_ = std::make_unique<Mount>(sock, tmp_.path() / ("m" + std::to_string(n)));
        std::string err;
        EXPECT_TRUE(part_->mount(read_only, &err)) << err;
        return *part_;
    }
    void unmount() {
        if (part_) part_->unmount();
        part_.reset();
        part_nbdkit_.reset();
    }

    // Bytes of the served disk and of the image outside the NTFS partitions.
    std::string qemu_io(const std::string& command) {
        std::string out;
        EXPECT_EQ(test::run({"qemu-io", "-f", "raw", "-c", command,
                             "nbd+unix:///?socket=" + station_->nbd_socket().string()},
                            &out),
                  0)
            << out;
        return out;
    }
    // Whether the served disk holds `pattern` there.
    bool holds(const std::string& pattern, const std::string& at, const std::string& length) {
        std::string out;
        const int rc =
            test::run({"qemu-io", "-f", "raw", "-c", "read -P " + pattern + " " + at + " " + length,
                       "nbd+unix:///?socket=" + station_->nbd_socket().string()},
                      &out);
        return rc == 0 && out.find("verification failed") == std::string::npos;
    }
    std::uint32_t rest_crc() {
        std::vector<std::uint8_t> rest = test::read_bytes(image_, 0, 9 * kMiB);
        const auto tail = test::read_bytes(image_, 57 * kMiB, 15 * kMiB);
        rest.insert(rest.end(), tail.begin(), tail.end());
        return drv::crc32(rest);
    }

    test::TempDir tmp_;
    fs::path image_;
    std::unique_ptr<Station> station_;
    std::unique_ptr<test::Child> part_nbdkit_;
    std::unique_ptr<Mount> part_;
};

TEST_F(WholeDiskE2E, RestartDropsEverythingCommitKeepsIt) {
    EXPECT_NE(test::read_text(station_->log()).find("volumes: C: (partition 2) D: (partition 3)"),
              std::string::npos)
        << station_->log_tail();
    zvctl({"protect", "C:"});
    zvctl({"protect", "D:"});
    start();
    EXPECT_EQ(zvctl({"state", "C:"}), "1 Geschützt\n");
    EXPECT_EQ(zvctl({"state", "D:"}), "1 Geschützt\n");
    const std::uint32_t before = rest_crc();

    // The EFI partition, the gap and a request across C:'s start and end.
    auto change = [&] {
        qemu_io("write -P 0xab 2M 64k");
        qemu_io("write -P 0xcd 60M 4k");
        qemu_io("write -P 0x11 " + std::to_string(9 * kMiB - 2048) + " 512");
        for (int n : {2, 3}) {
            Mount& m = mount(n);
            ASSERT_TRUE(
                test::write_file(m.root() / "neu.txt", test::bytes_of("auf " + std::to_string(n))));
            unmount();
        }
    };
    change();
    EXPECT_TRUE(holds("0xab", "2M", "64k"));
    EXPECT_EQ(rest_crc(), before) << "the rest of the disk is held, not written";

    start();
    EXPECT_EQ(rest_crc(), before);
    EXPECT_FALSE(holds("0xab", "2M", "64k"));
    for (int n : {2, 3}) {
        Mount& m = mount(n, true);
        EXPECT_FALSE(fs::exists(m.root() / "neu.txt"));
        unmount();
    }

    change();
    zvctl({"commit", "C:"});
    ASSERT_TRUE(test::wait_until(
        [&] {
            return zvctl({"state", "C:"}) == "0 Ungeschützt\n";
        },
        30s))
        << zvctl({"state", "C:"});
    EXPECT_NE(rest_crc(), before);
    EXPECT_FALSE(fs::exists(station_->paths().root / "rest-of-disk-C.journal"));
    start();
    EXPECT_TRUE(holds("0xab", "2M", "64k"));
    EXPECT_TRUE(holds("0xcd", "60M", "4k"));
    {
        Mount& m = mount(2, true);
        EXPECT_EQ(test::read_text(m.root() / "neu.txt"), "auf 2");
        unmount();
        Mount& d = mount(3, true);
        EXPECT_FALSE(fs::exists(d.root() / "neu.txt")) << "D: was not committed";
        unmount();
    }
    station_->stop();
    std::string out;
    EXPECT_EQ(test::run({"sgdisk", "-v", image_.string()}, &out), 0) << out;
    EXPECT_NE(out.find("No problems found"), std::string::npos) << out;
}

// rest_limit= bounds what the rest of the disk may hold while protected: past it a write
// there fails as a full disk, a block already held can still be written; a bound smaller than
// one block is refused at start.
TEST_F(WholeDiskE2E, RestLimitBoundsTheRestOfTheDisk) {
    zvctl({"protect", "C:"});
    station_->set_plugin_args({"rest_limit=8K"});
    start();
    // nbdkit writes its start notes while it already serves: the note may come a moment later.
    EXPECT_TRUE(test::wait_until(
        [&] {
            return test::read_text(station_->log()).find("(at most 8 KiB)") != std::string::npos;
        },
        10s))
        << station_->log_tail();
    qemu_io("write -P 0xab 2M 8k");
    std::string out;
    EXPECT_NE(test::run({"qemu-io", "-f", "raw", "-c", "write -P 0xcd 60M 4k",
                         "nbd+unix:///?socket=" + station_->nbd_socket().string()},
                        &out),
              0)
        << out;
    EXPECT_FALSE(holds("0xcd", "60M", "4k"));
    qemu_io("write -P 0xef 2M 4k");
    EXPECT_TRUE(holds("0xef", "2M", "4k"));

    station_->stop();
    station_->set_plugin_args({"rest_limit=1K"});
    std::string err;
    EXPECT_FALSE(station_->start(&err));
    EXPECT_NE(test::read_text(station_->log()).find("rest_limit must hold one block"),
              std::string::npos)
        << station_->log_tail();
}

// A table that cannot be used: served read-only, nothing protected, and both the log and
// zvctl say why.
TEST_F(WholeDiskE2E, BadTableIsServedReadOnlyAndSaysWhy) {
    station_->stop();
    auto h = test::read_bytes(image_, 512, 512);
    h[40] ^= 0xFF;
    ASSERT_TRUE(test::write_bytes(image_, 512, h));
    auto b = test::read_bytes(image_, 72 * kMiB - 512, 512);
    b[40] ^= 0xFF;
    ASSERT_TRUE(test::write_bytes(image_, 72 * kMiB - 512, b));
    const std::uint32_t before = drv::crc32(test::read_file(image_));
    std::string err;
    ASSERT_TRUE(station_->start(&err)) << err;
    EXPECT_NE(test::read_text(station_->log()).find("both GPT copies are damaged"),
              std::string::npos)
        << station_->log_tail();
    const std::string state = zvctl({"state", "C:"});
    EXPECT_EQ(state,
              "5 Ausgefallen\nPartitionstabelle abgelehnt: beide GPT-Kopien sind beschädigt\n");
    EXPECT_FALSE(fs::exists(*station_->paths().volume_socket('D')));
    std::string out;
    EXPECT_NE(test::run({"qemu-io", "-f", "raw", "-c", "write 0 4k",
                         "nbd+unix:///?socket=" + station_->nbd_socket().string()},
                        &out),
              0);
    station_->stop();
    EXPECT_EQ(drv::crc32(test::read_file(image_)), before);
}

}  // namespace
}  // namespace zv::e2e
