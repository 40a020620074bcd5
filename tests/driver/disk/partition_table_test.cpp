// The partition table reader over images whose tables sgdisk and sfdisk wrote and whose file
// systems mkntfs and mkfs.vfat made; the bad tables are those images with one fault each.
#include "driver/partition_table.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <functional>

#include "base/bytes.h"
#include "testing/disk_images.h"
#include "testing/image_tools.h"

namespace zv::drv::disk {
namespace {

namespace fs = std::filesystem;
using test::Fs;
using test::PartSpec;

constexpr std::uint64_t kMiB = 1u << 20;

Result<Layout, TableError> read_image(const fs::path& image, std::uint32_t sector = 512) {
    const int fd = ::open(image.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    const ReadAt read = [fd](std::uint64_t offset, std::span<std::uint8_t> out) {
        return ::pread(fd, out.data(), out.size(), static_cast<off_t>(offset)) ==
               static_cast<ssize_t>(out.size());
    };
    auto layout = read_layout(read, fs::file_size(image), sector);
    ::close(fd);
    return layout;
}

struct Expected {
    std::uint32_t number;
    bool ntfs;
};

struct LayoutCase {
    const char* name;
    bool gpt;
    std::uint32_t sector;
    std::vector<PartSpec> parts;
    std::vector<Expected> expected;
    std::string sgdisk_extra;
};

class Layouts : public ::testing::TestWithParam<LayoutCase> {};

// A Windows disk as it is: the EFI or boot partition, C:, often D:, a recovery partition;
// basic data that is FAT is no volume, nor are the partitions of other systems.
const LayoutCase kLayouts[] = {
    {"mbr_primary_and_logical",
     false,
     512,
     {{8, "", 0x0c, Fs::Vfat},
      {20, "", 0x07, Fs::Ntfs},
      {12, "", 0x07, Fs::Ntfs, true},
      {4, "", 0x83, Fs::None, true},
      {12, "", 0x07, Fs::Ntfs, true}},
     {{1, false}, {2, true}, {5, true}, {6, false}, {7, true}},
     ""},
    {"gpt_512",
     true,
     512,
     {{8, "ef00", 0, Fs::Vfat},
      {20, "0700", 0, Fs::Ntfs},
      {4, "0700", 0, Fs::Vfat},
      {12, "0700", 0, Fs::Ntfs},
      {4, "2700", 0, Fs::None}},
     {{1, false}, {2, true}, {3, false}, {4, true}, {5, false}},
     ""},
    // The entry array where the header says, not at LBA 2.
    {"gpt_512_entries_moved",
     true,
     512,
     {{8, "ef00", 0, Fs::Vfat}, {20, "0700", 0, Fs::Ntfs}},
     {{1, false}, {2, true}},
     " -j 1024"},
    {"gpt_4096",
     true,
     4096,
     {{8, "ef00", 0, Fs::Vfat}, {20, "0700", 0, Fs::Ntfs}, {12, "0700", 0, Fs::Ntfs}},
     {{1, false}, {2, true}, {3, true}},
     ""},
};

TEST_P(Layouts, EveryPartitionInTableOrderWithItsVolumes) {
    const LayoutCase& c = GetParam();
    ZV_REQUIRE_TOOLS("mkntfs", "mkfs.vfat", c.gpt ? "sgdisk" : "sfdisk");
    if (c.sector == 4096) ZV_REQUIRE_TOOLS("root", "/dev/loop-control", "losetup");
    test::TempDir dir;
    const fs::path image = dir.path() / "disk.img";
    std::vector<test::MadePart> made;
    const std::string err =
        c.gpt ? test::make_gpt_disk(image, 80, c.sector, c.parts, &made, c.sgdisk_extra)
              : test::make_mbr_disk(image, 80, c.parts, &made);
    ASSERT_EQ(err, "");
    // A file is read with 512-byte sectors: the 4096-byte table is found all the same.
    const auto layout = read_image(image, 512);
    ASSERT_TRUE(layout) << layout.error().reason;
    EXPECT_EQ(layout->scheme, c.gpt ? Scheme::Gpt : Scheme::Mbr);
    EXPECT_EQ(layout->sector_size, c.sector);
    EXPECT_EQ(layout->note, "");
    ASSERT_EQ(layout->partitions.size(), c.expected.size());
    for (std::size_t i = 0; i < c.expected.size(); ++i) {
        const Partition& p = layout->partitions[i];
        EXPECT_EQ(p.number, c.expected[i].number) << i;
        EXPECT_EQ(p.ntfs, c.expected[i].ntfs) << i;
        EXPECT_EQ(p.offset, made[i].offset) << i;
        EXPECT_EQ(p.size, made[i].size) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Disk, Layouts, ::testing::ValuesIn(kLayouts),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Layouts, OneNtfsFromByteZeroIsNoTable) {
    ZV_REQUIRE_TOOLS("mkntfs");
    test::TempDir dir;
    const fs::path image = dir.path() / "volume.img";
    ASSERT_EQ(test::make_ntfs_image(image, {16, 512, 4096}).status, 0);
    const auto layout = read_image(image);
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->scheme, Scheme::None);
    EXPECT_TRUE(layout->partitions.empty());
}

// ---- bad tables -------------------------------------------------------------------------

// GPT 512: EFI 8 MiB at 1 MiB, NTFS 20 MiB at 9 MiB, NTFS 12 MiB at 29 MiB; 64 MiB disk.
constexpr std::uint64_t kGptDiskMib = 64;
const std::vector<PartSpec> kGptParts = {
    {8, "ef00", 0, Fs::Vfat}, {20, "0700", 0, Fs::Ntfs}, {12, "0700", 0, Fs::Ntfs}};
// MBR: NTFS 20 MiB primary, extended with two logical NTFS of 8 MiB.
const std::vector<PartSpec> kMbrParts = {
    {20, "", 0x07, Fs::Ntfs}, {8, "", 0x07, Fs::Ntfs, true}, {8, "", 0x07, Fs::Ntfs, true}};

void patch_le64(const fs::path& image, std::uint64_t at, std::uint64_t v) {
    std::vector<std::uint8_t> b(8);
    store_le64(b.data(), v);
    ASSERT_TRUE(test::write_bytes(image, at, b));
}
void patch_le32(const fs::path& image, std::uint64_t at, std::uint32_t v) {
    std::vector<std::uint8_t> b(4);
    store_le32(b.data(), v);
    ASSERT_TRUE(test::write_bytes(image, at, b));
}
void flip(const fs::path& image, std::uint64_t at) {
    auto b = test::read_bytes(image, at, 1);
    b[0] ^= 0xFF;
    ASSERT_TRUE(test::write_bytes(image, at, b));
}

std::uint64_t backup_header(const fs::path&) { return (kGptDiskMib * kMiB) - 512; }
// GPT entry i (0-based) of the primary array at LBA 2 and the backup array before the
// backup header (sgdisk's layout of 128 entries).
std::uint64_t primary_entry(int i) { return 2 * 512 + 128 * std::uint64_t(i); }
std::uint64_t backup_entry(int i) { return kGptDiskMib * kMiB - 33 * 512 + 128 * std::uint64_t(i); }

struct BadCase {
    const char* name;
    bool gpt;
    std::function<void(const fs::path&)> damage;
    TableFault fault;
    bool usable;  // the backup is used, and the note says so
};

const BadCase kBad[] = {
    {"mbr_overlap", false,
     [](const fs::path& img) {  // the primary grows into the extended partition
         patch_le32(img, 0x1BE + 12, 24 * kMiB / 512);
     },
     TableFault::Overlap, false},
    {"gpt_overlap", true,
     [](const fs::path& img) {
         for (auto at : {primary_entry(2), backup_entry(2)})
             patch_le64(img, at + 32, 20 * kMiB / 512);
         test::refresh_gpt_crcs(img, 512);
     },
     TableFault::Overlap, false},
    {"mbr_past_end", false,
     [](const fs::path& img) { patch_le32(img, 0x1BE + 12, 200 * kMiB / 512); },
     TableFault::PastEnd, false},
    {"gpt_past_end", true,
     [](const fs::path& img) {
         for (auto at : {primary_entry(2), backup_entry(2)})
             patch_le64(img, at + 40, 300 * kMiB / 512);
         test::refresh_gpt_crcs(img, 512);
     },
     TableFault::PastEnd, false},
    {"gpt_primary_crc_backup_sound", true,
     [](const fs::path& img) { flip(img, 512 + 40); },  // first usable LBA, CRC now wrong
     TableFault::GptDamaged, true},
    {"gpt_primary_entries_crc_backup_sound", true,
     [](const fs::path& img) { flip(img, primary_entry(1) + 56); },  // a name byte
     TableFault::GptDamaged, true},
    {"gpt_both_copies_damaged", true,
     [](const fs::path& img) {
         flip(img, 512 + 40);
         flip(img, backup_header(img) + 40);
     },
     TableFault::GptDamaged, false},
    {"mbr_ebr_chain_loops", false,
     [](const fs::path& img) {  // the second EBR links back to the first
         const auto mbr = test::read_bytes(img, 0, 512);
         const std::uint64_t ext = load_le32(mbr.data() + 0x1BE + 16 + 8);
         const auto first = test::read_bytes(img, ext * 512, 512);
         const std::uint64_t second = ext + load_le32(first.data() + 0x1BE + 16 + 8);
         patch_le32(img, second * 512 + 0x1BE + 16 + 8, 0);
         patch_le32(img, second * 512 + 0x1BE + 16 + 12, 9 * kMiB / 512);
         auto link = test::read_bytes(img, second * 512 + 0x1BE + 16 + 4, 1);
         link[0] = 0x05;
         ASSERT_TRUE(test::write_bytes(img, second * 512 + 0x1BE + 16 + 4, link));
     },
     TableFault::EbrLoop, false},
    {"gpt_more_entries_than_room", true,
     [](const fs::path& img) {
         for (auto at : {std::uint64_t(512), backup_header(img)}) patch_le32(img, at + 80, 4096);
         test::refresh_gpt_crcs(img, 512);
     },
     TableFault::TooManyEntries, false},
    {"ntfs_boot_sector_claims_more", true,
     [](const fs::path& img) { patch_le64(img, 9 * kMiB + 0x28, 30 * kMiB / 512); },
     TableFault::NtfsSizeLies, false},
};

class BadTables : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadTables, SayWhyOrUseTheSoundBackup) {
    const BadCase& c = GetParam();
    ZV_REQUIRE_TOOLS("mkntfs", "mkfs.vfat", c.gpt ? "sgdisk" : "sfdisk");
    test::TempDir dir;
    const fs::path image = dir.path() / "disk.img";
    ASSERT_EQ(c.gpt ? test::make_gpt_disk(image, kGptDiskMib, 512, kGptParts)
                    : test::make_mbr_disk(image, kGptDiskMib, kMbrParts),
              "");
    ASSERT_TRUE(read_image(image)) << "the fixture itself is sound";
    c.damage(image);
    const auto layout = read_image(image);
    if (c.usable) {
        ASSERT_TRUE(layout) << layout.error().reason;
        EXPECT_NE(layout->note.find("backup GPT"), std::string::npos) << layout->note;
        ASSERT_EQ(layout->partitions.size(), 3u);
        EXPECT_TRUE(layout->partitions[1].ntfs);
        EXPECT_EQ(layout->partitions[2].offset, 29 * kMiB);
        return;
    }
    ASSERT_FALSE(layout);
    EXPECT_EQ(layout.error().fault, c.fault) << layout.error().reason;
    EXPECT_FALSE(layout.error().reason.empty());
}

INSTANTIATE_TEST_SUITE_P(Disk, BadTables, ::testing::ValuesIn(kBad),
                         [](const auto& info) { return std::string(info.param.name); });

// Every read the reader makes lies inside the disk, whatever a table claims.
TEST(BadTables, ReadsStayInsideTheDisk) {
    std::vector<std::uint8_t> disk(64 * 1024, 0);
    disk[510] = 0x55;
    disk[511] = 0xAA;
    disk[0x1BE + 4] = 0xEE;
    std::memcpy(disk.data() + 512, "EFI PART", 8);
    bool outside = false;
    const ReadAt read = [&](std::uint64_t offset, std::span<std::uint8_t> out) {
        if (offset > disk.size() || out.size() > disk.size() - offset) {
            outside = true;
            return false;
        }
        std::memcpy(out.data(), disk.data() + offset, out.size());
        return true;
    };
    EXPECT_FALSE(read_layout(read, disk.size(), 512));
    EXPECT_FALSE(outside);
}

}  // namespace
}  // namespace zv::drv::disk
