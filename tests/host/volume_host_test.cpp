// The volume host in-process: the lower device over a file, the start that plays the
// mount manager, block requests of any alignment, and control requests with events.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "base/bytes.h"
#include "driver/control_codes.h"
#include "driver/loader_codes.h"
#include "host/file_device.h"
#include "host/volume_host.h"
#include "testing/image_tools.h"
#include "testing/station.h"

namespace zv::host {
namespace {

using namespace std::chrono_literals;
using std::filesystem::path;

std::vector<std::uint8_t> u32_bytes(std::uint32_t v) { return ctl::encoded(ctl::U32Record{v}); }

// --- the lower device -----------------------------------------------------------------------

struct SectorCase {
    std::uint64_t file_bytes;
    std::uint32_t requested;
    bool opens;
    std::uint32_t sector;
    std::uint64_t size;
};

TEST(FileDevice, SectorSizeAndSize) {
    const SectorCase cases[] = {
        {1 << 20, 0, true, 512, 1 << 20},      // a file: 512-byte sectors
        {1 << 20, 4096, true, 4096, 1 << 20},  // as configured
        {10000, 0, true, 512, 9728},           // the size in whole sectors
        {10000, 4096, true, 4096, 8192},
        {1 << 20, 1000, false, 0, 0},  // not a power of two
        {1 << 20, 256, false, 0, 0},   // too small
        {100, 0, false, 0, 0},         // not even one sector
    };
    test::TempDir tmp;
    for (const auto& c : cases) {
        const path f = tmp.path() / "dev.img";
        ASSERT_TRUE(test::write_file(f, std::vector<std::uint8_t>(c.file_bytes, 0)));
        auto dev = FileDevice::open(f, c.requested, u"\\Device\\X");
        ASSERT_EQ(dev.has_value(), c.opens)
            << c.file_bytes << "/" << c.requested << ": " << (dev ? "" : dev.error());
        if (!dev) {
            // The message names the file, so the log says which volume it is about.
            EXPECT_NE(dev.error().find(f.string()), std::string::npos) << dev.error();
            continue;
        }
        EXPECT_EQ((*dev)->sector_size(), c.sector);
        EXPECT_EQ((*dev)->size_bytes(), c.size);
        EXPECT_FALSE((*dev)->is_block_device());
    }
    const auto missing = FileDevice::open(tmp.path() / "missing.img", 0, u"");
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().find("missing.img"), std::string::npos);
    const auto folder = FileDevice::open(tmp.path(), 0, u"");
    ASSERT_FALSE(folder);
    EXPECT_NE(folder.error().find(tmp.path().string() + ": "), std::string::npos) << folder.error();
    const auto character_device = FileDevice::open("/dev/null", 0, u"");
    ASSERT_FALSE(character_device);
    EXPECT_EQ(character_device.error(), "/dev/null: neither a regular file nor a block device");
}

struct Done {
    NtStatus status = nt_status(0xFFFFFFFF);
    std::size_t bytes = 0;
    static void record(void* c, NtStatus s, std::size_t n) {
        static_cast<Done*>(c)->status = s;
        static_cast<Done*>(c)->bytes = n;
    }
};

TEST(FileDevice, TransfersStopAtTheEnd) {
    test::TempDir tmp;
    const path f = tmp.path() / "dev.img";
    ASSERT_TRUE(test::write_file(f, std::vector<std::uint8_t>(4096, 0)));
    auto dev = std::move(FileDevice::open(f, 0, u"").value());
    ASSERT_TRUE(dev);
    const auto data = test::pattern(1024, 7);
    Done w;
    dev->write(3584, data.data(), data.size(), &Done::record, &w);
    EXPECT_EQ(w.status, STATUS_SUCCESS);
    EXPECT_EQ(w.bytes, 512u);
    EXPECT_EQ(test::read_file(f).size(), 4096u);  // never grows the image
    std::vector<std::uint8_t> back(1024, 0xEE);
    Done r;
    dev->read(3584, back.data(), back.size(), &Done::record, &r);
    EXPECT_EQ(r.bytes, 512u);
    EXPECT_TRUE(std::equal(back.begin(), back.begin() + 512, data.begin()));
}

// An image that shrinks under the host gives a short read, never invented zeroes.
TEST(FileDevice, ImageShrunkUnderTheHostGivesAShortRead) {
    test::TempDir tmp;
    const path f = tmp.path() / "dev.img";
    ASSERT_TRUE(test::write_file(f, test::pattern(4096, 3)));
    auto dev = std::move(FileDevice::open(f, 0, u"").value());
    ASSERT_TRUE(dev);
    ASSERT_EQ(::truncate(f.c_str(), 2048), 0);
    std::vector<std::uint8_t> back(1024, 0xEE);
    Done r;
    dev->read(1536, back.data(), back.size(), &Done::record, &r);
    EXPECT_EQ(r.bytes, 512u);
    EXPECT_EQ(back[600], 0xEE);  // nothing written past what the file holds
}

TEST(FileDevice, AnswersTheMountManagerAndTrims) {
    test::TempDir tmp;
    const path f = tmp.path() / "dev.img";
    ASSERT_TRUE(test::write_file(f, test::pattern(1 << 20, 3)));
    auto dev = std::move(FileDevice::open(f, 0, volume_device_name('D')).value());
    ASSERT_TRUE(dev);

    std::vector<std::uint8_t> out(64, 0);
    drv::Request name(drv::MajorFunction::DeviceControl);
    name.control_code = drv::kIoctlMountdevQueryDeviceName;
    name.system_buffer = out.data();
    name.output_length = 64;
    dev->forward(name);
    const std::u16string expected = u"\\Device\\ZorvikVolumeD";
    ASSERT_EQ(name.status, STATUS_SUCCESS);
    ASSERT_EQ(name.information, 2 + expected.size() * 2);
    EXPECT_EQ(load_le16(out.data()), expected.size() * 2);
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(load_le16(out.data() + 2 + 2 * i), expected[i]);

    drv::Request small(drv::MajorFunction::DeviceControl);
    small.control_code = drv::kIoctlMountdevQueryDeviceName;
    small.system_buffer = out.data();
    small.output_length = 8;
    dev->forward(small);
    EXPECT_EQ(small.status, STATUS_BUFFER_OVERFLOW);
    EXPECT_EQ(small.information, 2u);

    drv::Request unknown(drv::MajorFunction::DeviceControl);
    unknown.control_code = 0x2D1400;
    dev->forward(unknown);
    EXPECT_EQ(unknown.status, STATUS_INVALID_DEVICE_REQUEST);

    // Trim of one range: the file reads zeroes there, and only there.
    std::uint8_t dsm[kDsmRangesOffset + kDsmRangeSize] = {};
    const auto put = [&](std::size_t at, std::uint64_t v, int n) {
        for (int i = 0; i < n; ++i) dsm[at + i] = std::uint8_t(v >> (8 * i));
    };
    put(0, kDsmHeaderSize, 4);
    put(4, kDsmActionTrim, 4);
    put(20, kDsmRangesOffset, 4);
    put(24, kDsmRangeSize, 4);
    put(kDsmRangesOffset, 65536, 8);
    put(kDsmRangesOffset + 8, 65536, 8);
    drv::Request trim(drv::MajorFunction::DeviceControl);
    trim.control_code = drv::kIoctlManageDataSetAttributes;
    trim.system_buffer = dsm;
    trim.input_length = sizeof dsm;
    dev->forward(trim);
    EXPECT_EQ(trim.status, STATUS_SUCCESS);
    const auto after = test::read_file(f);
    const auto before = test::pattern(1 << 20, 3);
    EXPECT_TRUE(
        std::all_of(after.begin() + 65536, after.begin() + 131072, [](auto b) { return b == 0; }));
    EXPECT_TRUE(std::equal(after.begin(), after.begin() + 65536, before.begin()));
    EXPECT_TRUE(std::equal(after.begin() + 131072, after.end(), before.begin() + 131072));

    // A trim flagged non-destructive discards nothing.
    put(4, drv::kDsmActionNonDestructive | kDsmActionTrim, 4);
    put(kDsmRangesOffset, 0, 8);
    drv::Request keep(drv::MajorFunction::DeviceControl);
    keep.control_code = drv::kIoctlManageDataSetAttributes;
    keep.system_buffer = dsm;
    keep.input_length = sizeof dsm;
    dev->forward(keep);
    EXPECT_EQ(keep.status, STATUS_SUCCESS);
    EXPECT_TRUE(test::read_file(f) == after);

    // Ranges that lie outside the record are refused.
    put(4, kDsmActionTrim, 4);
    put(24, 1024, 4);
    drv::Request bad(drv::MajorFunction::DeviceControl);
    bad.control_code = drv::kIoctlManageDataSetAttributes;
    bad.system_buffer = dsm;
    bad.input_length = sizeof dsm;
    dev->forward(bad);
    EXPECT_EQ(bad.status, STATUS_INVALID_PARAMETER);
}

// --- the host over an NTFS image ------------------------------------------------------------

class VolumeHostTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ZV_REQUIRE_TOOLS("mkntfs");
        ASSERT_FALSE(tmp_.path().empty());
        image_ = tmp_.path() / "disk.img";
        const test::Command made = test::make_ntfs_image(image_, {32, 512, 4096});
        ASSERT_EQ(made.status, 0) << made.output;
        const auto boot = test::read_bytes(image_, 0, 512);
        const std::uint64_t cluster = 512u * boot[13];
        mft_offset_ = load_le64(boot.data() + 48) * cluster;
        config_.lower = image_;
        config_.letter = 'C';
        config_.paths = platform::StationPaths{tmp_.path() / "root", tmp_.path() / "root" / "run"};
    }

    std::unique_ptr<VolumeHost> start_host() {
        auto h = VolumeHost::open(config_);
        EXPECT_TRUE(h) << h.error();
        if (!h) return nullptr;
        const auto started = (*h)->start(false);
        EXPECT_TRUE(started) << started.error();
        return std::move(*h);
    }

    platform::ServedAnswer control(
        VolumeHost& h, std::uint32_t code, std::vector<std::uint8_t> input = {},
        std::uint32_t output = 0,
        std::vector<std::shared_ptr<platform::SignalableEvent>> events = {},
        CallerWidth width = CallerWidth::Bits32) {
        platform::ServedRequest r;
        r.code = code;
        r.input = input;
        r.output_size = output;
        r.width = width;
        r.events = std::move(events);
        return h.control(r);
    }

    void protect_and_restart(std::unique_ptr<VolumeHost>& h) {
        ASSERT_EQ(control(*h, ctl::kProtectAtNextStart).status, STATUS_SUCCESS);
        h.reset();
        h = start_host();
        ASSERT_TRUE(h);
        ASSERT_EQ(h->state(), drv::FilterState::Protected)
            << std::hex << h->filter()->last_error().code;
    }

    test::TempDir tmp_;
    path image_;
    std::uint64_t mft_offset_ = 0;
    HostConfig config_;
};

TEST_F(VolumeHostTest, FirstStartCreatesTheHeaderAndKnowsItsNames) {
    auto h = start_host();
    ASSERT_TRUE(h);
    EXPECT_EQ(h->state(), drv::FilterState::Passthrough);
    EXPECT_EQ(h->filter()->last_error().code, zv::drv::kNoError);
    EXPECT_EQ(h->filter()->drive_letter(), 'C');

    const auto letter = control(*h, ctl::kGetName, u32_bytes(0), 4);
    ASSERT_EQ(letter.status, STATUS_SUCCESS);
    EXPECT_EQ(letter.output, (std::vector<std::uint8_t>{'C', 0, 0, 0}));

    const auto name = control(*h, ctl::kGetName, u32_bytes(1), 128);
    ASSERT_EQ(name.status, STATUS_SUCCESS);
    const std::u16string expected = u"\\Device\\ZorvikVolumeC";
    ASSERT_EQ(name.output.size(), expected.size() * 2 + 2);
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(name.output[2 * i], expected[i]);

    // A cut name: as much as fits, a warning, and the full length.
    const auto cut = control(*h, ctl::kGetName, u32_bytes(1), 4);
    EXPECT_EQ(cut.status, STATUS_BUFFER_OVERFLOW);
    EXPECT_EQ(cut.output.size(), 4u);
    EXPECT_EQ(cut.information, expected.size() * 2 + 2);

    // What the filter does not answer goes to the volume below, which knows nothing of it.
    EXPECT_EQ(control(*h, 0x2D1400, {}, 16).status, STATUS_INVALID_DEVICE_REQUEST);
    // Errors bring no output back.
    const auto small = control(*h, ctl::kGetState, {}, 2);
    EXPECT_EQ(small.status, STATUS_BUFFER_TOO_SMALL);
    EXPECT_TRUE(small.output.empty());
}

TEST_F(VolumeHostTest, ProtectedRequestsOfAnyAlignmentNeverReachTheImage) {
    auto h = start_host();
    ASSERT_TRUE(h);
    protect_and_restart(h);

    const std::uint64_t at = mft_offset_ + 100;  // inside the MFT: clusters in use
    const auto original = test::read_bytes(image_, at, 9000);
    const auto data = test::pattern(1000, 11);
    ASSERT_EQ(h->write(data.data(), 1000, at), STATUS_SUCCESS);
    ASSERT_EQ(h->zero(4096, mft_offset_ + 8192), STATUS_SUCCESS);
    ASSERT_EQ(h->trim(4096, mft_offset_ + 4096), STATUS_SUCCESS);
    ASSERT_EQ(h->flush(), STATUS_SUCCESS);

    std::vector<std::uint8_t> back(1000);
    ASSERT_EQ(h->read(back.data(), 1000, at), STATUS_SUCCESS);
    EXPECT_EQ(back, data);
    std::vector<std::uint8_t> zeroes(4096, 0xEE);
    ASSERT_EQ(h->read(zeroes.data(), 4096, mft_offset_ + 8192), STATUS_SUCCESS);
    EXPECT_TRUE(std::all_of(zeroes.begin(), zeroes.end(), [](auto b) { return b == 0; }));
    // The trimmed cluster still reads what it held: its data stays the volume's.
    std::vector<std::uint8_t> trimmed(4096);
    ASSERT_EQ(h->read(trimmed.data(), 4096, mft_offset_ + 4096), STATUS_SUCCESS);
    EXPECT_EQ(trimmed, test::read_bytes(image_, mft_offset_ + 4096, 4096));

    // A caller's data-set request flagged non-destructive goes down even now: it must not
    // discard what the volume saved.
    std::vector<std::uint8_t> dsm(kDsmRangesOffset + kDsmRangeSize, 0);
    const auto put = [&](std::size_t where, std::uint64_t v, int n) {
        for (int i = 0; i < n; ++i) dsm[where + i] = std::uint8_t(v >> (8 * i));
    };
    put(0, kDsmHeaderSize, 4);
    put(4, drv::kDsmActionNonDestructive | kDsmActionTrim, 4);
    put(20, kDsmRangesOffset, 4);
    put(24, kDsmRangeSize, 4);
    put(kDsmRangesOffset, mft_offset_, 8);
    put(kDsmRangesOffset + 8, 65536, 8);
    EXPECT_EQ(control(*h, drv::kIoctlManageDataSetAttributes, dsm).status, STATUS_SUCCESS);

    EXPECT_EQ(test::read_bytes(image_, at, 9000), original);

    // A restart drops it all.
    h.reset();
    h = start_host();
    ASSERT_TRUE(h);
    ASSERT_EQ(h->read(back.data(), 1000, at), STATUS_SUCCESS);
    EXPECT_TRUE(std::equal(back.begin(), back.end(), original.begin()));
}

TEST_F(VolumeHostTest, PartialSectorWritesSharingASectorKeepEveryChange) {
    auto h = start_host();
    ASSERT_TRUE(h);
    protect_and_restart(h);
    const std::uint64_t sector = mft_offset_ + 3 * 512;
    constexpr int kThreads = 8;
    constexpr int kRounds = 50;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                const std::uint8_t v[3] = {std::uint8_t(t), std::uint8_t(round),
                                           std::uint8_t(0xA0 + t)};
                ASSERT_EQ(h->write(v, 3, sector + 7 + 3 * t), STATUS_SUCCESS);
            }
        });
    }
    for (auto& t : threads) t.join();
    std::uint8_t back[3 * kThreads];
    ASSERT_EQ(h->read(back, sizeof back, sector + 7), STATUS_SUCCESS);
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(back[3 * t], t);
        EXPECT_EQ(back[3 * t + 1], kRounds - 1);
        EXPECT_EQ(back[3 * t + 2], 0xA0 + t);
    }
}

TEST_F(VolumeHostTest, CommitSignalsTheCallersEventAndWritesHome) {
    auto h = start_host();
    ASSERT_TRUE(h);
    protect_and_restart(h);
    const std::uint64_t at = mft_offset_ + 4096;
    const auto data = test::pattern(8192, 5);
    ASSERT_EQ(h->write(data.data(), 8192, at), STATUS_SUCCESS);

    auto done = platform::Event::create(platform::EventReset::Auto);
    ASSERT_TRUE(done);
    auto served = std::make_shared<platform::SignalableEvent>(::dup(done->fd()), done->handle());
    auto record = u32_bytes(static_cast<std::uint32_t>(done->handle()));
    const auto mask = u32_bytes(8);
    record.insert(record.end(), mask.begin(), mask.end());
    // A handle the caller did not pass is no handle at all.
    auto wrong = u32_bytes(static_cast<std::uint32_t>(done->handle() + 100));
    wrong.insert(wrong.end(), mask.begin(), mask.end());
    EXPECT_EQ(control(*h, ctl::kSubscribeEvents, wrong, 0, {served}).status, STATUS_INVALID_HANDLE);
    // The 64-bit record is 12 bytes: 8 are too few from such a caller.
    EXPECT_EQ(control(*h, ctl::kSubscribeEvents, record, 0, {served}, CallerWidth::Bits64).status,
              STATUS_INVALID_PARAMETER);
    ASSERT_EQ(control(*h, ctl::kSubscribeEvents, record, 0, {served}).status, STATUS_SUCCESS);
    served.reset();  // the filter keeps its own reference

    ASSERT_EQ(control(*h, ctl::kCommit).status, STATUS_SUCCESS);
    ASSERT_TRUE(done->wait(10s));
    EXPECT_EQ(h->state(), drv::FilterState::Passthrough);
    EXPECT_EQ(test::read_bytes(image_, at, 8192), data);
}

TEST(VolumeHost, RefusesWhatItCannotServe) {
    test::TempDir tmp;
    HostConfig config;
    config.lower = tmp.path() / "missing.img";
    config.paths = platform::StationPaths{tmp.path(), tmp.path() / "run"};
    const auto missing = VolumeHost::open(config);
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().find("missing.img"), std::string::npos);
    ASSERT_TRUE(test::write_file(tmp.path() / "disk.img", std::vector<std::uint8_t>(1 << 20, 0)));
    config.lower = tmp.path() / "disk.img";
    config.letter = '1';
    const auto no_letter = VolumeHost::open(config);
    ASSERT_FALSE(no_letter);
    EXPECT_NE(no_letter.error().find("drive letter"), std::string::npos);

    // Not NTFS: the volume comes up, unprotected, and the control socket serves it.
    config.letter = 'E';
    auto opened = VolumeHost::open(config);
    ASSERT_TRUE(opened);
    auto h = std::move(*opened);
    const auto started = h->start(true);
    ASSERT_TRUE(started) << started.error();
    EXPECT_EQ(h->state(), drv::FilterState::Failed);
    EXPECT_EQ(h->filter()->last_error().code, zv::drv::loader_code::kBootSectorUnusable);
    EXPECT_NE(h->start_advice().find("no boot signature"), std::string::npos) << h->start_advice();
    platform::SocketVolumeControl client(config.paths, 5s);
    platform::ControlRequest r;
    r.code = ctl::kGetState;
    r.output_size = 4;
    const auto answer = client.call("E:", r);
    ASSERT_TRUE(answer.ok());
    EXPECT_EQ(load_le32(answer.output.data()), 5u);
    // A second host cannot take over a served volume's socket.
    auto twin = VolumeHost::open(config);
    ASSERT_TRUE(twin);
    const auto twin_started = (*twin)->start(true);
    ASSERT_FALSE(twin_started);
    EXPECT_NE(twin_started.error().find("E.sock"), std::string::npos) << twin_started.error();
    h->stop();
    EXPECT_FALSE(std::filesystem::exists(tmp.path() / "run" / "volumes" / "E.sock"));
}

// A 4096-byte-sector NTFS image served as the file's default 512-byte sectors: the start
// fails, and the log names the parameter that serves it right.
TEST(VolumeHost, AdvisesTheSectorSizeTheImageWasMadeWith) {
    ZV_REQUIRE_TOOLS("mkntfs");
    test::TempDir tmp;
    const path image = tmp.path() / "4k.img";
    const test::Command made = test::make_ntfs_image(image, {16, 4096, 4096});
    ASSERT_EQ(made.status, 0) << made.output;
    const struct {
        std::uint32_t sector_size;
        bool failed;
        const char* advice;
    } cases[] = {
        {0, true, "start it with sector-size=4096"},
        {512, true, "start it with sector-size=4096"},
        {4096, false, ""},
    };
    for (const auto& c : cases) {
        HostConfig config;
        config.lower = image;
        config.letter = 'F';
        config.paths = platform::StationPaths{tmp.path(), tmp.path() / "run"};
        config.sector_size = c.sector_size;
        auto opened = VolumeHost::open(config);
        ASSERT_TRUE(opened) << opened.error();
        auto& h = *opened;
        ASSERT_TRUE(h->start(false));
        EXPECT_EQ(h->state() == drv::FilterState::Failed, c.failed) << c.sector_size;
        const std::string advice = h->start_advice();
        if (c.failed) {
            EXPECT_NE(advice.find(c.advice), std::string::npos) << advice;
            EXPECT_NE(advice.find("last error 0x1 (0, 0)"), std::string::npos) << advice;
        } else {
            EXPECT_EQ(advice, "");
        }
    }
}

// Clusters of one sector leave no room for the commit journal: the log says so at the
// start; a volume of larger clusters says nothing.
TEST(VolumeHost, SaysWhenAVolumeCanKeepNoCommitJournal) {
    ZV_REQUIRE_TOOLS("mkntfs");
    test::TempDir tmp;
    const struct {
        test::Geom geom;
        bool advised;
    } cases[] = {
        {{16, 4096, 4096}, true},
        {{16, 512, 4096}, false},
    };
    for (const auto& c : cases) {
        const path image = tmp.path() / (test::geom_name(c.geom) + ".img");
        const test::Command made = test::make_ntfs_image(image, c.geom);
        ASSERT_EQ(made.status, 0) << made.output;
        HostConfig config;
        config.lower = image;
        config.letter = 'G';
        config.paths = platform::StationPaths{tmp.path(), tmp.path() / "run"};
        config.sector_size = c.geom.sector;
        auto opened = VolumeHost::open(config);
        ASSERT_TRUE(opened) << opened.error();
        ASSERT_TRUE((*opened)->start(false));
        ASSERT_EQ((*opened)->state(), drv::FilterState::Passthrough);
        const std::string advice = (*opened)->journal_advice();
        EXPECT_EQ(advice.find("no room for the commit journal") != std::string::npos, c.advised)
            << advice;
    }
}

}  // namespace
}  // namespace zv::host
