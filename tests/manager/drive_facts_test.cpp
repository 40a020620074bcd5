#include "manager/drive_facts.h"

#include <gtest/gtest.h>

#include "testing/temp_dir.h"

namespace zv::manager {
namespace {

TEST(DriveFactsTest, MountPointsFile) {
    const auto m = parse_mount_points(
        "# drives of this PC\nC: /mnt/c\nd /mnt/d  # short form\nE: relative/path\n"
        "EF: /x\n1: /y\nF:\n");
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m.at("C:"), "/mnt/c");
    EXPECT_EQ(m.at("D:"), "/mnt/d");
}

TEST(DriveFactsTest, FileSystemTypeFromMountinfo) {
    const char* info =
        "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
        "40 22 0:45 / /mnt/c rw,nosuid - fuseblk /tmp/nbd/C rw,user_id=0\n"
        "41 22 0:46 / /mnt/d rw - ntfs3 /dev/nbd1 rw\n"
        "bad line\n";
    EXPECT_EQ(mount_fs_type(info, "/mnt/c"), "NTFS");
    EXPECT_EQ(mount_fs_type(info, "/mnt/d"), "NTFS");
    EXPECT_EQ(mount_fs_type(info, "/"), "ext4");
    EXPECT_EQ(mount_fs_type(info, "/mnt/e"), "");
}

TEST(DriveFactsTest, MountedViewOfARealMount) {
    const auto root = mounted_facts("/");
    ASSERT_TRUE(root);
    EXPECT_GT(root->total, 0);
    EXPECT_LE(root->free, root->total);
    EXPECT_EQ(root->source, DriveFactsSource::mounted);
    zv::test::TempDir dir;
    EXPECT_FALSE(mounted_facts(dir.path()));  // a folder, not a mount point
}

}  // namespace
}  // namespace zv::manager
