// The pieces of a whole disk in-process: a partition as the device under its volume, the
// rest of the disk's commit cut short after every block and finished from its journal at
// the next start, journals that cannot be used, and requests that cross partition borders.
#include <gtest/gtest.h>

#include <cstring>

#include "base/bytes.h"
#include "driver/control_codes.h"
#include "host/device_io.h"
#include "host/disk_host.h"
#include "host/file_device.h"
#include "host/partition_device.h"
#include "host/rest_overlay.h"
#include "testing/disk_images.h"
#include "testing/files.h"
#include "testing/memory_device.h"
#include "testing/temp_dir.h"
#include "testing/tools.h"

namespace zv::host {
namespace {

namespace fs = std::filesystem;
using drv::MemoryDevice;

constexpr std::uint64_t kKiB = 1024;
constexpr std::uint64_t kMiB = kKiB * kKiB;

std::size_t writes_in(const MemoryDevice& d) {
    std::size_t n = 0;
    for (const auto& t : d.log()) n += t.write ? 1 : 0;
    return n;
}

// --- a partition as a device ----------------------------------------------------------------

constexpr std::uint64_t kPartStart = 64 * kKiB;
constexpr std::uint64_t kPartSize = 128 * kKiB;

struct PartitionFixture : ::testing::Test {
    void SetUp() override {
        const auto bytes = test::pattern(kMiB, 7);
        disk.poke(0, bytes.data(), bytes.size());
    }
    // The partition's answer to a trim with `record`.
    NtStatus trim(std::vector<std::uint8_t> record) {
        drv::Request r(drv::MajorFunction::DeviceControl);
        r.control_code = drv::kIoctlManageDataSetAttributes;
        r.system_buffer = record.data();
        r.input_length = static_cast<std::uint32_t>(record.size());
        part.forward(r);
        r.wait();
        return r.status;
    }

    MemoryDevice disk{512, kMiB};
    PartitionDevice part{disk, kPartStart, kPartSize, u"\\Device\\ZorvikVolumeC"};
};

struct SpanCase {
    std::uint64_t offset;
    std::size_t length;
    std::size_t moved;  // bytes the partition takes: nothing past its end
};
const SpanCase kSpans[] = {
    {0, 4096, 4096},
    {kPartSize - 4096, 4096, 4096},
    {kPartSize - 512, 4096, 512},  // across the end: cut there
    {kPartSize, 512, 0},           // at the end
    {kPartSize + 64 * kKiB, 512, 0},
};

TEST_F(PartitionFixture, ReadsAndWritesLandAtThePartitionsOffsetAndStopAtItsEnd) {
    EXPECT_EQ(part.size_bytes(), kPartSize);
    EXPECT_EQ(part.sector_size(), 512u);
    for (const SpanCase& c : kSpans) {
        const std::vector<std::uint8_t> before = disk.snapshot();
        std::vector<std::uint8_t> got(c.length, 0xEE);
        const Moved r = read_now(part, c.offset, got.data(), got.size());
        EXPECT_TRUE(nt_success(r.status)) << c.offset;
        ASSERT_EQ(r.bytes, c.moved) << c.offset;
        EXPECT_TRUE(
            std::equal(got.begin(), got.begin() + c.moved, before.begin() + kPartStart + c.offset))
            << c.offset;

        const std::vector<std::uint8_t> data = test::pattern(c.length, 100 + c.offset);
        const Moved w = write_now(part, c.offset, data.data(), data.size());
        EXPECT_TRUE(nt_success(w.status)) << c.offset;
        ASSERT_EQ(w.bytes, c.moved) << c.offset;
        std::vector<std::uint8_t> expected = before;
        std::copy(data.begin(), data.begin() + c.moved, expected.begin() + kPartStart + c.offset);
        EXPECT_EQ(disk.snapshot(), expected) << "written at " << c.offset << " and nowhere else";
    }
}

TEST_F(PartitionFixture, FlushReachesTheDisk) {
    EXPECT_EQ(flush_now(part), STATUS_SUCCESS);
    EXPECT_EQ(disk.flush_points().size(), 1u);
    disk.set_flush_status(STATUS_IO_DEVICE_ERROR);
    EXPECT_EQ(flush_now(part), STATUS_IO_DEVICE_ERROR);
}

std::vector<std::uint8_t> trim_record(std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges,
                                      std::uint32_t ranges_offset = kDsmRangesOffset) {
    std::vector<std::uint8_t> r(ranges_offset + ranges.size() * kDsmRangeSize, 0);
    store_le32(r.data(), kDsmHeaderSize);
    store_le32(r.data() + 4, kDsmActionTrim);
    store_le32(r.data() + 20, ranges_offset);
    store_le32(r.data() + 24, static_cast<std::uint32_t>(ranges.size() * kDsmRangeSize));
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        store_le64(r.data() + ranges_offset + i * kDsmRangeSize, ranges[i].first);
        store_le64(r.data() + ranges_offset + i * kDsmRangeSize + 8, ranges[i].second);
    }
    return r;
}

TEST(ShiftedTrim, RangesMoveToTheDiskAndStayInsideThePartition) {
    using Ranges = std::vector<std::pair<std::uint64_t, std::uint64_t>>;
    const struct {
        const char* name;
        Ranges in, out;
    } cases[] = {
        {"inside", {{4096, 8192}}, {{kPartStart + 4096, 8192}}},
        {"across the end", {{kPartSize - 4096, 16384}}, {{kPartStart + kPartSize - 4096, 4096}}},
        {"past the end", {{kPartSize + 4096, 4096}}, {{kPartStart + kPartSize, 0}}},
        {"a count that wraps", {{4096, ~0ull}}, {{kPartStart + 4096, kPartSize - 4096}}},
        {"several", {{0, 512}, {kPartSize, 512}}, {{kPartStart, 512}, {kPartStart + kPartSize, 0}}},
    };
    for (const auto& c : cases) {
        const auto in = trim_record(c.in);
        const auto out =
            shifted_trim(in.data(), static_cast<std::uint32_t>(in.size()), kPartStart, kPartSize);
        ASSERT_EQ(out.size(), in.size()) << c.name;
        EXPECT_TRUE(std::equal(in.begin(), in.begin() + kDsmRangesOffset, out.begin())) << c.name;
        for (std::size_t i = 0; i < c.out.size(); ++i) {
            EXPECT_EQ(load_le64(out.data() + kDsmRangesOffset + i * kDsmRangeSize), c.out[i].first)
                << c.name;
            EXPECT_EQ(load_le64(out.data() + kDsmRangesOffset + i * kDsmRangeSize + 8),
                      c.out[i].second)
                << c.name;
        }
    }
}

TEST_F(PartitionFixture, MalformedTrimIsRefusedAndNotPassedOn) {
    auto ranges_past = trim_record({{0, 512}});
    store_le32(ranges_past.data() + 24, 2 * kDsmRangeSize);  // more ranges than the record holds
    auto ragged = trim_record({{0, 512}});
    store_le32(ragged.data() + 24, kDsmRangeSize - 1);
    const std::vector<std::vector<std::uint8_t>> bad = {
        std::vector<std::uint8_t>(kDsmHeaderSize - 1, 0), ranges_past, ragged};
    for (const auto& record : bad)
        EXPECT_EQ(trim(record), STATUS_INVALID_PARAMETER) << record.size();
    EXPECT_TRUE(disk.forwarded().empty());

    EXPECT_EQ(trim(trim_record({{4096, 4096}})), STATUS_SUCCESS);
    ASSERT_EQ(disk.forwarded().size(), 1u);
    EXPECT_EQ(disk.forwarded()[0].control_code, drv::kIoctlManageDataSetAttributes);
}

// --- the rest of the disk: a commit cut short --------------------------------------------

struct Change {
    std::uint64_t offset;
    std::vector<std::uint8_t> bytes;
};

// The table sector, a write across two blocks, the disk's last block.
std::vector<Change> rest_changes() {
    return {{0, test::pattern(512, 1)},
            {8192 + 100, test::pattern(5000, 2)},
            {kMiB - 4096, test::pattern(4096, 3)}};
}
constexpr std::size_t kChangedBlocks = 4;

std::vector<std::uint8_t> applied(std::vector<std::uint8_t> disk,
                                  const std::vector<Change>& changes) {
    for (const Change& c : changes)
        std::copy(c.bytes.begin(), c.bytes.end(), disk.begin() + c.offset);
    return disk;
}

// A commit whose copy home fails after `copied` blocks (or whose flush fails, when every
// block was copied) leaves its journal; the next start writes everything home from it.
TEST(RestCommit, CutAfterEveryBlockIsFinishedFromTheJournal) {
    test::TempDir tmp;
    const fs::path journal = tmp.path() / "rest-of-disk-C.journal";
    for (std::size_t copied = 0; copied <= kChangedBlocks; ++copied) {
        MemoryDevice disk(512, kMiB);
        const auto original = test::pattern(kMiB, 11);
        disk.poke(0, original.data(), original.size());
        const std::vector<std::uint8_t> meant = applied(original, rest_changes());

        RestOverlay rest(disk, 16 * kMiB);
        rest.set_active(true);
        for (const Change& c : rest_changes())
            ASSERT_EQ(
                rest.write(c.bytes.data(), static_cast<std::uint32_t>(c.bytes.size()), c.offset),
                STATUS_SUCCESS);
        EXPECT_EQ(disk.snapshot(), original) << "held, not written";
        EXPECT_EQ(rest.bytes_held(), kChangedBlocks * kRestBlock);

        std::size_t writes = 0;
        disk.set_fault_rule([&](const MemoryDevice::Transfer& t) {
            MemoryDevice::Fault f;
            if (t.write && writes++ >= copied) f.status = STATUS_IO_DEVICE_ERROR;
            return f;
        });
        if (copied == kChangedBlocks) disk.set_flush_status(STATUS_IO_DEVICE_ERROR);
        EXPECT_FALSE(nt_success(rest.commit(journal))) << copied;
        ASSERT_TRUE(fs::exists(journal)) << copied;
        EXPECT_NE(disk.snapshot(), copied == 0 ? meant : original) << "cut midway at " << copied;

        // The next start: a sound disk, nothing held any more.
        disk.set_fault_rule({});
        disk.set_flush_status(STATUS_SUCCESS);
        const auto finished = RestOverlay::finish_cut_commit(disk, journal);
        ASSERT_TRUE(finished) << copied;
        EXPECT_EQ(*finished, kChangedBlocks);
        EXPECT_EQ(disk.snapshot(), meant) << "cut after " << copied << " blocks";
        EXPECT_FALSE(fs::exists(journal));
        EXPECT_EQ(RestOverlay::finish_cut_commit(disk, journal), std::optional<std::size_t>(0));
    }
}

TEST(RestCommit, AWholeCommitWritesHomeAndLeavesNoJournal) {
    test::TempDir tmp;
    const fs::path journal = tmp.path() / "rest-of-disk-C.journal";
    MemoryDevice disk(512, kMiB);
    const auto original = test::pattern(kMiB, 12);
    disk.poke(0, original.data(), original.size());
    RestOverlay rest(disk, 16 * kMiB);
    rest.set_active(true);
    for (const Change& c : rest_changes())
        ASSERT_EQ(rest.write(c.bytes.data(), static_cast<std::uint32_t>(c.bytes.size()), c.offset),
                  STATUS_SUCCESS);
    ASSERT_EQ(rest.commit(journal), STATUS_SUCCESS);
    EXPECT_EQ(disk.snapshot(), applied(original, rest_changes()));
    EXPECT_FALSE(fs::exists(journal));
    EXPECT_FALSE(fs::exists(journal.string() + ".new"));
    EXPECT_EQ(rest.bytes_held(), 0u);
}

// A journal that is not whole, or not this disk's, is not used: nothing is written and it
// stays for the administrator.
TEST(RestCommit, ADamagedJournalIsRefusedWithoutWriting) {
    const std::uint64_t size = kMiB;
    const std::vector<RestBlock> blocks = {{0, test::pattern(4096, 4)},
                                           {8192, test::pattern(4096, 5)}};
    const std::vector<std::uint8_t> sound = rest_journal_bytes(blocks, size);
    auto flipped = sound;
    flipped[20 + 12 + 100] ^= 0x01;  // a byte of the first block
    auto magic = sound;
    magic[0] = 'X';
    const struct {
        const char* name;
        std::vector<std::uint8_t> file;
    } cases[] = {
        {"a flipped byte", flipped},
        {"torn", std::vector<std::uint8_t>(sound.begin(), sound.end() - 1)},
        {"half", std::vector<std::uint8_t>(sound.begin(), sound.begin() + sound.size() / 2)},
        {"empty", {}},
        {"foreign", magic},
        {"another disk", rest_journal_bytes(blocks, 2 * size)},
        {"a block past the end", rest_journal_bytes({{size - 512, test::pattern(4096, 6)}}, size)},
    };
    test::TempDir tmp;
    const fs::path journal = tmp.path() / "rest-of-disk-C.journal";
    for (const auto& c : cases) {
        MemoryDevice disk(512, size);
        ASSERT_TRUE(test::write_file(journal, c.file));
        EXPECT_FALSE(RestOverlay::finish_cut_commit(disk, journal)) << c.name;
        EXPECT_EQ(writes_in(disk), 0u) << c.name;
        EXPECT_TRUE(fs::exists(journal)) << c.name;
        EXPECT_FALSE(parse_rest_journal(c.file, size)) << c.name;
    }
    EXPECT_TRUE(parse_rest_journal(sound, size));

    // Only the part file of a commit that had not begun: removed, nothing written.
    fs::remove(journal);
    ASSERT_TRUE(test::write_file(journal.string() + ".new", sound));
    MemoryDevice disk(512, size);
    EXPECT_EQ(RestOverlay::finish_cut_commit(disk, journal), std::optional<std::size_t>(0));
    EXPECT_EQ(writes_in(disk), 0u);
    EXPECT_FALSE(fs::exists(journal.string() + ".new"));
}

// --- a whole GPT disk ------------------------------------------------------------------------

// EFI 8 MiB at 1 MiB, C: 8 MiB at 9 MiB, D: 8 MiB at 17 MiB, a gap up to the backup table.
const std::vector<test::PartSpec> kParts = {
    {8, "ef00", 0, test::Fs::Vfat}, {8, "0700", 0, test::Fs::Ntfs}, {8, "0700", 0, test::Fs::Ntfs}};
constexpr std::uint64_t kDiskMib = 32;

struct WholeDisk : ::testing::Test {
    // One disk made for all the tests; each works on its own copy.
    static void SetUpTestSuite() {
        if (!test::missing_tool({"sgdisk", "mkntfs", "mkfs.vfat"}).empty()) return;
        made_image() = made_tmp().path() / "disk.img";
        made_error() = test::make_gpt_disk(made_image(), kDiskMib, 512, kParts, &made_parts());
    }
    static test::TempDir& made_tmp() {
        static test::TempDir t;
        return t;
    }
    static fs::path& made_image() {
        static fs::path p;
        return p;
    }
    static std::string& made_error() {
        static std::string e;
        return e;
    }
    static std::vector<test::MadePart>& made_parts() {
        static std::vector<test::MadePart> m;
        return m;
    }

    void SetUp() override {
        ZV_REQUIRE_TOOLS("sgdisk", "mkntfs", "mkfs.vfat");
        ASSERT_EQ(made_error(), "");
        image = tmp.path() / "disk.img";
        fs::copy_file(made_image(), image);
        made = made_parts();
        ASSERT_EQ(made.size(), 3u);
        fs::create_directories(tmp.path() / "root");
        platform::PathOverrides o;
        o.root = tmp.path() / "root";
        o.run = tmp.path() / "run";
        config.lower = image;
        config.paths = platform::resolve_paths(o);
        config.log = [this](const std::string& line) { log.push_back(line); };
    }
    fs::path journal() const { return config.paths.root / "rest-of-disk-C.journal"; }

    test::TempDir tmp;
    fs::path image;
    std::vector<test::MadePart> made;
    DiskConfig config;
    std::vector<std::string> log;
};

std::vector<std::uint8_t> whole(const fs::path& image) {
    return test::read_bytes(image, 0, kDiskMib * kMiB);
}

bool any_note(const std::vector<std::string>& notes, const std::string& part) {
    for (const auto& n : notes)
        if (n.find(part) != std::string::npos) return true;
    return false;
}

// A journal left by a commit of the rest cut short is finished before the table is read:
// the disk is what the commit meant, its volumes come up as before.
TEST_F(WholeDisk, OpenFinishesACutCommitOfTheRest) {
    const std::vector<RestBlock> blocks = {
        {2 * kMiB, test::pattern(4096, 21)},
        {made[2].offset + made[2].size, test::pattern(4096, 22)}};
    std::vector<std::uint8_t> meant = whole(image);
    for (const RestBlock& b : blocks)
        std::copy(b.bytes.begin(), b.bytes.end(), meant.begin() + b.offset);
    ASSERT_TRUE(test::write_file(journal(), rest_journal_bytes(blocks, kDiskMib * kMiB)));

    auto disk = DiskHost::open(config);
    ASSERT_TRUE(disk) << disk.error();
    ASSERT_EQ((*disk)->volumes().size(), 2u);
    EXPECT_TRUE(any_note((*disk)->start_notes(), "finished now from its journal (2 blocks)"));
    disk->reset();
    EXPECT_EQ(whole(image), meant);
    EXPECT_FALSE(fs::exists(journal()));
}

TEST_F(WholeDisk, OpenLeavesADamagedJournalAndTheDiskAlone) {
    auto file = rest_journal_bytes({{2 * kMiB, test::pattern(4096, 23)}}, kDiskMib * kMiB);
    file[40] ^= 0x80;
    ASSERT_TRUE(test::write_file(journal(), file));
    const auto before = whole(image);
    auto disk = DiskHost::open(config);
    ASSERT_TRUE(disk) << disk.error();
    EXPECT_TRUE(any_note((*disk)->start_notes(), "cannot be used"));
    disk->reset();
    EXPECT_EQ(whole(image), before);
    EXPECT_TRUE(fs::exists(journal()));
}

// Requests that cross from the rest of the disk into a partition and from one partition into
// the next land where they were sent, in both directions; zeroing does the same.
TEST_F(WholeDisk, RequestsAcrossPartitionBordersLandInPlace) {
    auto opened = DiskHost::open(config);
    ASSERT_TRUE(opened) << opened.error();
    DiskHost& disk = **opened;
    ASSERT_TRUE(disk.start(false));
    const std::uint64_t c_start = made[1].offset, d_start = made[2].offset;
    const struct {
        const char* name;
        std::uint64_t offset;
        std::uint32_t length;
    } cases[] = {
        {"EFI into C:", c_start - 8192, 16384},
        {"C: into D:", d_start - 4096, 8192},
        {"D: into the gap", d_start + made[2].size - 2048, 4096},
    };
    for (const auto& c : cases) {
        const auto data = test::pattern(c.length, static_cast<std::uint32_t>(c.offset));
        ASSERT_EQ(disk.write(data.data(), c.length, c.offset), STATUS_SUCCESS) << c.name;
        std::vector<std::uint8_t> got(c.length);
        ASSERT_EQ(disk.read(got.data(), c.length, c.offset), STATUS_SUCCESS) << c.name;
        EXPECT_EQ(got, data) << c.name;
        ASSERT_EQ(disk.flush(), STATUS_SUCCESS);
        EXPECT_EQ(test::read_bytes(image, c.offset, c.length), data) << c.name;

        ASSERT_EQ(disk.zero(c.length - 1024, c.offset + 512), STATUS_SUCCESS) << c.name;
        ASSERT_EQ(disk.flush(), STATUS_SUCCESS);
        std::vector<std::uint8_t> zeroed = data;
        std::fill(zeroed.begin() + 512, zeroed.end() - 512, 0);
        EXPECT_EQ(test::read_bytes(image, c.offset, c.length), zeroed) << c.name;
    }
    disk.stop();
}

}  // namespace
}  // namespace zv::host
