// Starts of real volumes: a fresh NTFS volume gets its header stream, the stored mode decides
// each later start, a damaged or foreign header is handled, and other volumes fail cleanly.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/driver/loader/loader_rig.h"

namespace zv::drv::loader_test {
namespace {

namespace code = loader_code;

const std::vector<Geom>& geometries() {
    static const std::vector<Geom> g = {Geom{8, 512, 512},    Geom{16, 512, 4096},
                                        Geom{16, 4096, 4096}, Geom{24, 4096, 8192},
                                        Geom{32, 512, 65536}, Geom{64, 4096, 65536}};
    return g;
}

using zv::test::mount_write_read;

class Start : public ::testing::TestWithParam<Geom> {
  protected:
    void SetUp() override {
        image_ = ntfs_image(GetParam());
        if (!image_) ZV_FIXTURE_NEEDS_TOOLS("mkntfs");
        ASSERT_FALSE(dir_.path().empty());
    }
    // A volume after its first start: header stream made, mode Off.
    std::unique_ptr<Volume> initialised() {
        auto v = std::make_unique<Volume>(*image_, GetParam().sector);
        const StartResult r = v->start();
        EXPECT_EQ(r.state, FilterState::Passthrough);
        EXPECT_EQ(r.error.code, zv::drv::kNoError);
        header_cluster_ = v->filter->geometry().header_cluster;
        EXPECT_GT(header_cluster_, 0);
        v->stop();
        return v;
    }

    const std::vector<std::uint8_t>* image_ = nullptr;
    TempDir dir_;
    std::int64_t header_cluster_ = -1;
};

TEST_P(Start, FreshVolumeGetsItsHeaderStream) {
    const Geom g = GetParam();
    const std::string before_path = (dir_.path() / "before.img").string();
    write_file(before_path, *image_);
    zv::test::VolumeView before;
    ASSERT_EQ(zv::test::read_volume(before_path, g.sector, before).code, zv::drv::kNoError);
    const auto expected =
        ntfs::highest_free_cluster(before.bitmap, before.geometry.total_clusters());
    ASSERT_TRUE(expected);

    Volume v(*image_, g.sector);
    const StartResult r = v.start();
    EXPECT_TRUE(r.online_completed);
    EXPECT_EQ(r.online_status, STATUS_SUCCESS);
    EXPECT_EQ(r.state, FilterState::Passthrough);
    EXPECT_EQ(r.error.code, zv::drv::kNoError);
    const VolumeGeometry& geo = v.filter->geometry();
    EXPECT_EQ(geo.header_cluster, std::int64_t(*expected));
    EXPECT_EQ(geo.sector_size, g.sector);
    EXPECT_EQ(geo.cluster_size, g.cluster);
    EXPECT_EQ(geo.total_sectors, std::int64_t((g.mib << 20) / g.sector - 1));
    EXPECT_EQ(geo.bitmap_sectors, std::int64_t(before.bitmap_sectors));
    ASSERT_EQ(v.filter->bitmap_run_count(), before.bitmap_runs.size());
    EXPECT_EQ(v.filter->bitmap_runs()[0].cluster, std::int64_t(before.bitmap_runs[0].cluster));
    EXPECT_EQ(v.filter->settings().mode, ProtectionMode::Off);
    // Only the bitmap sector, record 3 in MFT and mirror, and the header were written.
    std::size_t writes = 0;
    for (const auto& t : v.dev.log()) writes += t.write;
    EXPECT_EQ(writes, 4u);
    v.stop();

    const std::string after_path = v.save(dir_.path(), "after.img");
    zv::test::VolumeView after;
    ASSERT_EQ(zv::test::read_volume(after_path, g.sector, after).code, zv::drv::kNoError);
    EXPECT_EQ(after.header_cluster, *expected);
    auto bitmap = before.bitmap;
    bitmap[*expected / 8] |= std::uint8_t(1u << (*expected % 8));
    EXPECT_EQ(after.bitmap, bitmap);
    EXPECT_EQ(v.bytes(after.geometry.mft_record_offset(3), after.geometry.record_size),
              v.bytes(after.geometry.mirror_record_offset(3), after.geometry.record_size));
    ProtectionHeader h;
    h.job_flag = 3;
    ASSERT_EQ(zv::test::read_header(after_path, g.sector, h), zv::drv::kNoError);
    EXPECT_EQ(h, ProtectionHeader{});

    if (zv::test::extra_check_tool("ntfsinfo")) {
        const Command info = shell("ntfsinfo -F '$Volume' " + after_path);
        EXPECT_NE(info.output.find("'$ZorvikDrv'"), std::string::npos) << info.output;
    }
    if (zv::test::extra_check_tool("ntfsfix")) {
        const Command fix = shell("ntfsfix -n " + after_path);
        EXPECT_EQ(fix.status, 0) << fix.output;
    }
    std::string skipped;
    EXPECT_EQ(mount_write_read(after_path, dir_.path(), skipped), "");
    if (!skipped.empty()) std::printf("mount check skipped: %s\n", skipped.c_str());

    // The next start finds the stream and a header with mode Off: nothing is written.
    v.dev.clear_log();
    const StartResult again = v.start();
    EXPECT_EQ(again.state, FilterState::Passthrough);
    EXPECT_EQ(again.error.code, zv::drv::kNoError);
    EXPECT_EQ(v.filter->geometry().header_cluster, std::int64_t(*expected));
    for (const auto& t : v.dev.log()) EXPECT_FALSE(t.write) << t.offset;
}

TEST_P(Start, ModeOnProtectsWithTheClusterBitmap) {
    const Geom g = GetParam();
    auto v = initialised();
    ProtectionHeader h;
    h.mode = ProtectionMode::On;
    h.drive_selection = 2;
    h.digest.fill(0x5A);
    h.reserved[100] = 0x77;
    h.job_flag = 5;
    h.spare = {1, 2};
    v->put_header(header_cluster_, h);

    const StartResult r = v->start();
    EXPECT_EQ(r.online_status, STATUS_SUCCESS);
    ASSERT_EQ(r.state, FilterState::Protected);
    EXPECT_EQ(r.error.code, zv::drv::kNoError);

    // FreeMap: the volume's cluster bitmap, with every bit from the volume's end on set.
    const std::string path = v->save(dir_.path());
    zv::test::VolumeView view;
    ASSERT_EQ(zv::test::read_volume(path, g.sector, view).code, zv::drv::kNoError);
    auto expected = view.bitmap;
    for (std::uint64_t c = view.geometry.total_clusters(); c < expected.size() * 8; ++c)
        expected[c / 8] |= std::uint8_t(1u << (c % 8));
    {
        RedirectionStore& s = v->filter->store();
        std::lock_guard lock(s.map_lock);
        ASSERT_EQ(s.free_map.size_bytes(), expected.size());
        EXPECT_EQ(0, std::memcmp(s.free_map.data(), expected.data(), expected.size()));
        ASSERT_EQ(s.target_map.size_bytes(), expected.size());
        EXPECT_EQ(s.target_map.usage_count(), 0);
        EXPECT_EQ(s.search_hint, 0u);
        EXPECT_TRUE(s.free_map.test(header_cluster_));
    }
    // The header now carries job flag 0; everything else as it was.
    h.job_flag = 0;
    ProtectionHeader back;
    ASSERT_EQ(v->header_code(header_cluster_, back), zv::drv::kNoError);
    EXPECT_EQ(back, h);
    EXPECT_EQ(ProtectionHeader::from_settings(v->filter->settings()), h);

    // Writes now go elsewhere: the boot sector on disk stays.
    const auto boot = v->bytes(0, g.sector);
    std::vector<std::uint8_t> data(g.sector, 0xEE);
    Request w(MajorFunction::Write);
    w.buffer = data.data();
    w.offset = 0;
    w.length = g.sector;
    v->filter->dispatch(w);
    ASSERT_TRUE(w.wait_for(5s));
    EXPECT_EQ(w.status, STATUS_SUCCESS);
    EXPECT_EQ(v->bytes(0, g.sector), boot);
}

INSTANTIATE_TEST_SUITE_P(Geometries, Start, ::testing::ValuesIn(geometries()),
                         [](const auto& info) { return geom_name(info.param); });

// The remaining behaviour does not depend on the geometry: one small volume.
class Starts : public ::testing::Test {
  protected:
    static constexpr Geom kGeom{8, 512, 4096};
    void SetUp() override {
        image_ = ntfs_image(kGeom);
        if (!image_) ZV_FIXTURE_NEEDS_TOOLS("mkntfs");
        ASSERT_FALSE(dir_.path().empty());
        v_ = std::make_unique<Volume>(*image_, kGeom.sector);
        const StartResult r = v_->start();
        ASSERT_EQ(r.state, FilterState::Passthrough);
        header_cluster_ = v_->filter->geometry().header_cluster;
        v_->stop();
    }
    void put(ProtectionMode mode, std::uint64_t argument) {
        ProtectionHeader h;
        h.mode = mode;
        h.argument = argument;
        h.job_flag = 1;
        v_->put_header(header_cluster_, h);
    }
    ProtectionHeader header() {
        ProtectionHeader h;
        EXPECT_EQ(v_->header_code(header_cluster_, h), zv::drv::kNoError);
        return h;
    }

    const std::vector<std::uint8_t>* image_ = nullptr;
    TempDir dir_;
    std::unique_ptr<Volume> v_;
    std::int64_t header_cluster_ = -1;
};

TEST_F(Starts, OffForRestartsCountsDownThenProtects) {
    put(ProtectionMode::OffForRestarts, 3);
    for (std::uint64_t left : {2u, 1u, 0u}) {
        const StartResult r = v_->start();
        EXPECT_EQ(r.state, FilterState::Passthrough) << left;
        EXPECT_EQ(r.error.code, zv::drv::kNoError);
        const ProtectionHeader h = header();
        EXPECT_EQ(h.mode, ProtectionMode::OffForRestarts);
        EXPECT_EQ(h.argument, left);
        EXPECT_EQ(h.job_flag, 1u);  // only a protected start resets it
        EXPECT_EQ(v_->filter->settings().mode_argument, left);
    }
    for (int i = 0; i < 2; ++i) {
        const StartResult r = v_->start();
        EXPECT_EQ(r.state, FilterState::Protected);
        EXPECT_EQ(header().mode, ProtectionMode::On);
        EXPECT_EQ(header().job_flag, 0u);
    }
}

TEST_F(Starts, OffUntilDateAgainstTheClock) {
    constexpr std::uint64_t kDate = 133'500'000'000'000'000ull;
    struct Case {
        std::int64_t now_minus_date;
        FilterState state;
        ProtectionMode stored;
    };
    for (const Case c : {Case{-10'000'000, FilterState::Passthrough, ProtectionMode::OffUntilDate},
                         Case{0, FilterState::Passthrough, ProtectionMode::OffUntilDate},
                         Case{1, FilterState::Protected, ProtectionMode::On}}) {
        put(ProtectionMode::OffUntilDate, kDate);
        v_->now = std::uint64_t(std::int64_t(kDate) + c.now_minus_date);
        const StartResult r = v_->start();
        EXPECT_EQ(r.state, c.state) << c.now_minus_date;
        EXPECT_EQ(r.error.code, zv::drv::kNoError);
        const ProtectionHeader h = header();
        EXPECT_EQ(h.mode, c.stored) << c.now_minus_date;
        EXPECT_EQ(h.argument, kDate);
    }
}

TEST_F(Starts, SystemClockIsLocalFiletime) {
    using namespace std::chrono;
    const std::int64_t utc =
        (duration_cast<seconds>(system_clock::now().time_since_epoch()).count() + 11644473600) *
        10000000;
    const std::int64_t local = std::int64_t(system_local_filetime());
    // Within the widest time-zone offsets.
    EXPECT_LT(std::llabs(local - utc), std::int64_t(15) * 3600 * 10000000);
}

TEST_F(Starts, DamagedMagicDropsTheStreamForOneStart) {
    auto sector = v_->bytes(std::uint64_t(header_cluster_) * 4096, 512);
    sector[0] = 'x';
    v_->poke_header(header_cluster_, sector);

    const StartResult r = v_->start();
    EXPECT_EQ(r.online_status, STATUS_SUCCESS);
    EXPECT_EQ(r.state, FilterState::Failed);
    EXPECT_EQ(r.error.code, code::kHeaderStreamRemoved);
    EXPECT_EQ(v_->filter->geometry().header_cluster, -1);
    v_->stop();

    const std::string path = v_->save(dir_.path());
    zv::test::VolumeView view;
    ASSERT_EQ(zv::test::read_volume(path, 512, view).code, zv::drv::kNoError);
    EXPECT_FALSE(view.header_cluster.has_value());
    EXPECT_TRUE(view.cluster_used(std::uint64_t(header_cluster_)));
    EXPECT_EQ(v_->bytes(view.geometry.mft_record_offset(3), view.geometry.record_size),
              v_->bytes(view.geometry.mirror_record_offset(3), view.geometry.record_size));
    if (zv::test::extra_check_tool("ntfsinfo")) {
        const Command info = shell("ntfsinfo -F '$Volume' " + path);
        EXPECT_EQ(info.output.find("ZorvikDrv"), std::string::npos) << info.output;
    }
    if (zv::test::extra_check_tool("ntfsfix")) {
        EXPECT_EQ(shell("ntfsfix -n " + path).status, 0);
    }

    // The next start makes a new stream below the old, still marked cluster.
    const StartResult next = v_->start();
    EXPECT_EQ(next.state, FilterState::Passthrough);
    EXPECT_EQ(next.error.code, zv::drv::kNoError);
    const std::int64_t fresh = v_->filter->geometry().header_cluster;
    EXPECT_GE(fresh, 0);
    EXPECT_LT(fresh, header_cluster_);
    ProtectionHeader h;
    ASSERT_EQ(v_->header_code(fresh, h), zv::drv::kNoError);
    EXPECT_EQ(h, ProtectionHeader{});
}

TEST_F(Starts, WrongVersionFailsEveryStartAndWritesNothing) {
    auto sector = v_->bytes(std::uint64_t(header_cluster_) * 4096, 512);
    sector[4] = 2;
    v_->poke_header(header_cluster_, sector);
    for (int i = 0; i < 2; ++i) {
        v_->dev.clear_log();
        const StartResult r = v_->start();
        EXPECT_EQ(r.online_status, STATUS_SUCCESS);
        EXPECT_EQ(r.state, FilterState::Failed);
        EXPECT_EQ(r.error.code, code::kHeaderVersionWrong);
        for (const auto& t : v_->dev.log()) EXPECT_FALSE(t.write);
    }
    EXPECT_EQ(v_->bytes(std::uint64_t(header_cluster_) * 4096, 512), sector);
}

TEST_F(Starts, HeaderClusterOutsideTheVolumeIsRefused) {
    // Point the stream's run past the end: record 3 as read, run list rewritten, saved back
    // with a fresh update sequence.
    const auto boot = v_->bytes(0, 512);
    const auto checked = ntfs::check_boot_sector(boot, 512);
    ASSERT_TRUE(checked);
    const ntfs::Geometry g = *checked;
    auto rec = v_->bytes(g.mft_record_offset(3), g.record_size);
    ASSERT_TRUE(ntfs::multi_sector_check(rec, g.record_size));
    const ntfs::AttributeRef a = ntfs::find_attribute(rec, g.record_size, ntfs::kAttributeData, 10);
    ASSERT_EQ(a.result, ntfs::FindResult::Found);
    const std::uint64_t past = g.total_clusters();
    const std::uint32_t runs = load_le16(rec.data() + a.offset + 32);
    const std::uint32_t k = rec[a.offset + runs] >> 4;
    for (std::uint32_t i = 0; i < k; ++i)
        rec[a.offset + runs + 2 + i] = std::uint8_t(past >> (8 * i));
    ASSERT_TRUE(ntfs::multi_sector_prepare(rec, g.record_size));
    v_->dev.poke(g.mft_record_offset(3), rec.data(), rec.size());

    v_->dev.clear_log();
    const StartResult r = v_->start();
    EXPECT_EQ(r.state, FilterState::Failed);
    EXPECT_EQ(r.error.code, code::kHeaderRunListBad);
    for (const auto& t : v_->dev.log()) EXPECT_FALSE(t.write);
}

TEST(ForeignVolumes, FatVolumeIsNotNtfs) {
    const auto* fat = fat_image();
    if (!fat) ZV_FIXTURE_NEEDS_TOOLS("mkfs.vfat");
    Volume v(*fat, 512);
    const StartResult r = v.start();
    EXPECT_EQ(r.online_status, STATUS_SUCCESS);
    EXPECT_EQ(r.state, FilterState::Failed);
    EXPECT_EQ(r.error.code, code::kBootSectorUnusable);
    EXPECT_EQ(r.error.detail1, 2u);
    EXPECT_EQ(r.error.detail2, load_le32(fat->data() + 3));
    for (const auto& t : v.dev.log()) EXPECT_FALSE(t.write);
}

TEST(ForeignVolumes, SectorSizeMismatch) {
    for (const auto& [made, device] : {std::pair{512u, 4096u}, std::pair{4096u, 512u}}) {
        const auto* image = ntfs_image(Geom{16, made, 4096});
        if (!image) ZV_FIXTURE_NEEDS_TOOLS("mkntfs");
        Volume v(*image, device);
        const StartResult r = v.start();
        EXPECT_EQ(r.state, FilterState::Failed);
        EXPECT_EQ(r.error.code, code::kBootSectorUnusable);
        EXPECT_EQ(r.error.detail1, 0u);
        EXPECT_EQ(r.error.detail2, 0u);
    }
}

TEST(ForeignVolumes, EmptyDeviceHasNoSignature) {
    Volume v(std::vector<std::uint8_t>(1 << 20), 512);
    const StartResult r = v.start();
    EXPECT_EQ(r.state, FilterState::Failed);
    EXPECT_EQ(r.error.code, code::kBootSectorUnusable);
    EXPECT_EQ(r.error.detail1, 1u);
    EXPECT_EQ(r.error.detail2, 0u);
}

}  // namespace
}  // namespace zv::drv::loader_test
