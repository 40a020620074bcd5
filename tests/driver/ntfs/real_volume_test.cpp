// The helpers against volumes made by mkntfs, and the result of the offline header-stream
// steps checked with the real NTFS tools and driver (ntfsinfo, ntfscluster, ntfsfix,
// ntfs-3g).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "driver/loader_codes.h"
#include "driver/ntfs.h"
#include "driver/protection_header.h"
#include "testing/image_tools.h"
#include "testing/ntfs_offline.h"
#include "testing/tools.h"

namespace {
namespace ntfs = zv::drv::ntfs;
namespace code = zv::drv::loader_code;
using namespace zv::test;

class RealVolume : public ::testing::TestWithParam<Geom> {
  protected:
    void SetUp() override {
        ZV_REQUIRE_TOOLS("mkntfs");
        ASSERT_FALSE(dir_.path().empty());
        image_ = (dir_.path() / "vol.img").string();
        const Command c = make_ntfs_image(image_, GetParam());
        ASSERT_EQ(c.status, 0) << c.output;
    }

    TempDir dir_;
    std::string image_;
};

TEST_P(RealVolume, BootSectorGivesGeometry) {
    const Geom g = GetParam();
    const auto boot = read_bytes(image_, 0, g.sector);
    const auto r = ntfs::check_boot_sector(boot, g.sector);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->sector_size, g.sector);
    EXPECT_EQ(r->cluster_size, g.cluster);
    EXPECT_EQ(r->sectors_per_cluster, g.cluster / g.sector);
    EXPECT_EQ(r->record_size, std::max<std::uint32_t>(1024, g.sector));
    EXPECT_EQ(r->total_sectors, (g.mib << 20) / g.sector - 1);

    // The same boot sector on a device of the other sector size.
    const std::uint32_t other = g.sector == 512 ? 4096 : 512;
    const auto boot_other = read_bytes(image_, 0, other);
    const auto m = ntfs::check_boot_sector(boot_other, other);
    ASSERT_FALSE(m);
    EXPECT_EQ(m.error(), (zv::drv::LastError{code::kBootSectorUnusable, 0, 0}));
}

TEST_P(RealVolume, MultiSectorRoundTripOnRealRecords) {
    const Geom g = GetParam();
    const auto checked = ntfs::check_boot_sector(read_bytes(image_, 0, g.sector), g.sector);
    ASSERT_TRUE(checked);
    const ntfs::Geometry geo = *checked;
    const std::uint32_t rs = geo.record_size;
    const auto raw = read_bytes(image_, geo.mft_record_offset(0), 8 * rs);
    ASSERT_EQ(raw.size(), 8u * rs);
    for (std::uint32_t i = 0; i < 8; ++i) {
        const std::vector<std::uint8_t> disk(raw.begin() + i * rs, raw.begin() + (i + 1) * rs);
        auto rec = disk;
        ASSERT_TRUE(ntfs::multi_sector_check(rec, rs)) << "record " << i;
        const auto checked = rec;
        ASSERT_TRUE(ntfs::multi_sector_prepare(rec, rs));
        // Prepared bytes differ from the disk's only where the sequence number sits.
        const std::uint32_t usa = zv::load_le16(disk.data() + 4);
        const std::uint16_t usn = std::uint16_t(zv::load_le16(disk.data() + usa) + 1);
        auto expected = disk;
        zv::store_le16(expected.data() + usa, usn);
        for (std::uint32_t s = 1; s <= rs / 512; ++s)
            zv::store_le16(expected.data() + s * 512 - 2, usn);
        EXPECT_EQ(rec, expected) << "record " << i;
        ASSERT_TRUE(ntfs::multi_sector_check(rec, rs));
        auto checked_again = checked;
        zv::store_le16(checked_again.data() + usa, usn);
        EXPECT_EQ(rec, checked_again) << "record " << i;
    }
    // The records the loader needs: unnamed data in $Bitmap with runs, no stream in $Volume.
    VolumeView v;
    ASSERT_EQ(zv::test::read_volume(image_, g.sector, v).code, zv::drv::kNoError);
    EXPECT_FALSE(v.bitmap_runs.empty());
    EXPECT_GE(v.bitmap_sectors * g.sector * 8, geo.total_clusters());
    EXPECT_FALSE(v.header_cluster.has_value());
}

TEST_P(RealVolume, HeaderStreamCreatedAndRemovedSoundly) {
    const Geom g = GetParam();
    VolumeView before;
    ASSERT_EQ(zv::test::read_volume(image_, g.sector, before).code, zv::drv::kNoError);
    const auto expected_cluster =
        ntfs::highest_free_cluster(before.bitmap, before.geometry.total_clusters());
    ASSERT_TRUE(expected_cluster);

    const zv::test::OfflineResult made = zv::test::create_header_stream(image_, g.sector);
    ASSERT_EQ(made.code, zv::drv::kNoError);
    ASSERT_EQ(made.header_cluster, expected_cluster);
    const std::uint64_t cluster = *expected_cluster;
    const std::string n = std::to_string(cluster);

    // Our own reader: stream present, cluster marked, fresh header with mode Off.
    VolumeView after;
    ASSERT_EQ(zv::test::read_volume(image_, g.sector, after).code, zv::drv::kNoError);
    EXPECT_EQ(after.header_cluster, cluster);
    EXPECT_FALSE(before.cluster_used(cluster));
    EXPECT_TRUE(after.cluster_used(cluster));
    zv::drv::ProtectionHeader h;
    h.job_flag = 9;
    ASSERT_EQ(zv::test::read_header(image_, g.sector, h), zv::drv::kNoError);
    EXPECT_EQ(h, zv::drv::ProtectionHeader{});
    // Nothing else of the bitmap changed.
    auto bitmap = before.bitmap;
    bitmap[cluster / 8] |= std::uint8_t(1u << (cluster % 8));
    EXPECT_EQ(after.bitmap, bitmap);

    // MFT and mirror hold the same record 3.
    const ntfs::Geometry& geo = after.geometry;
    EXPECT_EQ(read_bytes(image_, geo.mft_record_offset(3), geo.record_size),
              read_bytes(image_, geo.mirror_record_offset(3), geo.record_size));

    // The real NTFS tools see the named stream and who owns the cluster.
    if (zv::test::extra_check_tool("ntfsinfo")) {
        const Command info = shell("ntfsinfo -F '$Volume' " + image_);
        EXPECT_NE(info.output.find("'$ZorvikDrv'"), std::string::npos) << info.output;
    }
    if (zv::test::extra_check_tool("ntfscluster")) {
        const Command owner = shell("ntfscluster -c " + n + " " + image_);
        EXPECT_NE(owner.output.find("/$Volume/$DATA($ZorvikDrv)"), std::string::npos)
            << owner.output;
    }
    if (zv::test::extra_check_tool("ntfsfix")) {
        const Command fix = shell("ntfsfix -n " + image_);
        EXPECT_EQ(fix.status, 0) << fix.output;
    }
    // A second creation finds the stream and leaves everything as it is.
    const auto record3 = read_bytes(image_, geo.mft_record_offset(3), geo.record_size);
    const zv::test::OfflineResult again = zv::test::create_header_stream(image_, g.sector);
    EXPECT_EQ(again.code, zv::drv::kNoError);
    EXPECT_EQ(again.header_cluster, cluster);
    EXPECT_EQ(read_bytes(image_, geo.mft_record_offset(3), geo.record_size), record3);

    std::string skipped;
    EXPECT_EQ(mount_write_read(image_, dir_.path(), skipped), "");
    // ntfs-3g rewrites $Volume on mount and unmount; the stream must survive that.
    VolumeView mounted;
    ASSERT_EQ(zv::test::read_volume(image_, g.sector, mounted).code, zv::drv::kNoError);
    EXPECT_EQ(mounted.header_cluster, cluster);

    // Removal: stream gone from record 3 in MFT and mirror, cluster stays marked.
    ASSERT_EQ(zv::test::remove_header_stream(image_, g.sector).code, zv::drv::kNoError);
    VolumeView removed;
    ASSERT_EQ(zv::test::read_volume(image_, g.sector, removed).code, zv::drv::kNoError);
    EXPECT_FALSE(removed.header_cluster.has_value());
    EXPECT_TRUE(removed.cluster_used(cluster));
    EXPECT_EQ(read_bytes(image_, geo.mft_record_offset(3), geo.record_size),
              read_bytes(image_, geo.mirror_record_offset(3), geo.record_size));
    if (zv::test::extra_check_tool("ntfsinfo")) {
        const Command info = shell("ntfsinfo -F '$Volume' " + image_);
        EXPECT_EQ(info.output.find("ZorvikDrv"), std::string::npos) << info.output;
    }
    if (zv::test::extra_check_tool("ntfsfix")) {
        EXPECT_EQ(shell("ntfsfix -n " + image_).status, 0);
    }
    EXPECT_EQ(mount_write_read(image_, dir_.path(), skipped), "");
    EXPECT_EQ(zv::test::remove_header_stream(image_, g.sector).code, code::kHeaderStreamAbsent);

    // The next start makes a new stream below the old, still marked cluster.
    const zv::test::OfflineResult next = zv::test::create_header_stream(image_, g.sector);
    ASSERT_EQ(next.code, zv::drv::kNoError);
    ASSERT_TRUE(next.header_cluster);
    EXPECT_LT(*next.header_cluster, cluster);
    if (!skipped.empty()) std::printf("mount check skipped: %s\n", skipped.c_str());
}

INSTANTIATE_TEST_SUITE_P(Geometries, RealVolume,
                         ::testing::Values(Geom{8, 512, 512}, Geom{16, 512, 1024},
                                           Geom{16, 512, 4096}, Geom{16, 4096, 4096},
                                           Geom{24, 4096, 8192}, Geom{32, 512, 65536},
                                           Geom{64, 4096, 65536}),
                         [](const auto& info) { return geom_name(info.param); });

class RealImage : public ::testing::Test {
  protected:
    std::string make(const std::string& cmd, std::uint64_t mib) {
        const std::string image = (dir_.path() / "vol.img").string();
        const Command c = make_image(image, mib, cmd);
        EXPECT_EQ(c.status, 0) << c.output;
        return image;
    }
    TempDir dir_;
};

TEST_F(RealImage, FatVolumeIsNotNtfs) {
    ZV_REQUIRE_TOOLS("mkfs.vfat");
    const std::string image = make("mkfs.vfat", 8);
    const auto boot = read_bytes(image, 0, 512);
    const auto r = ntfs::check_boot_sector(boot, 512);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(),
              (zv::drv::LastError{code::kBootSectorUnusable, 2, zv::load_le32(boot.data() + 3)}));
    EXPECT_EQ(zv::test::create_header_stream(image, 512).code, code::kBootSectorUnusable);
}

TEST_F(RealImage, DamagedRecord3StopsCreation) {
    ZV_REQUIRE_TOOLS("mkntfs");
    const std::string image = make(mkntfs_command(512, 4096), 8);
    VolumeView v;
    ASSERT_EQ(zv::test::read_volume(image, 512, v).code, zv::drv::kNoError);
    const std::uint64_t tail = v.geometry.mft_record_offset(3) + 1022;
    auto torn = read_bytes(image, tail, 2);
    torn[0] ^= 0xFF;
    write_bytes(image, tail, torn);
    const auto before = read_bytes(image, 0, 8 << 20);
    EXPECT_EQ(zv::test::create_header_stream(image, 512).code, code::kRecord3MultiSectorLoad);
    EXPECT_EQ(zv::test::remove_header_stream(image, 512).code, code::kRecord3MultiSectorRemove);
    EXPECT_EQ(read_bytes(image, 0, 8 << 20), before);  // nothing written
}

TEST_F(RealImage, HeaderWithWrongMagicIsReported) {
    ZV_REQUIRE_TOOLS("mkntfs");
    const std::string image = make(mkntfs_command(512, 4096), 8);
    const auto made = zv::test::create_header_stream(image, 512);
    ASSERT_EQ(made.code, zv::drv::kNoError);
    zv::drv::ProtectionHeader h;
    h.mode = zv::drv::ProtectionMode::OffForRestarts;
    h.argument = 1;
    h.reserved[0] = 0x42;
    ASSERT_TRUE(zv::test::write_header(image, 512, h));
    zv::drv::ProtectionHeader back;
    ASSERT_EQ(zv::test::read_header(image, 512, back), zv::drv::kNoError);
    EXPECT_EQ(back, h);
    write_bytes(image, *made.header_cluster * 4096, {'x'});
    EXPECT_EQ(zv::test::read_header(image, 512, back), code::kHeaderMagicWrong);
}

}  // namespace
