#include "driver/partition_table.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <set>

#include "base/bytes.h"
#include "base/checked.h"
#include "driver/commit_journal.h"  // crc32

namespace zv::drv::disk {

namespace {

constexpr std::size_t kMbrEntries = 0x1BE;
constexpr std::size_t kMbrEntrySize = 16;
constexpr std::uint8_t kTypeNtfs = 0x07;
constexpr std::uint8_t kTypeProtective = 0xEE;

// EBD0A0A2-B9E5-4433-87C0-68B6B72699C7, Microsoft basic data, in its stored byte order.
constexpr Guid kBasicData = {0xA2, 0xA0, 0xD0, 0xEB, 0xE5, 0xB9, 0x33, 0x44,
                             0x87, 0xC0, 0x68, 0xB6, 0xB7, 0x26, 0x99, 0xC7};

constexpr std::size_t kGptHeaderMin = 92;
constexpr std::uint32_t kGptEntryMin = 128;

bool is_extended(std::uint8_t type) { return type == 0x05 || type == 0x0F || type == 0x85; }

Unexpected<TableError> fail(TableFault fault, std::string reason) {
    return Unexpected(TableError{fault, std::move(reason)});
}

std::string lba_text(std::uint64_t lba) { return "LBA " + std::to_string(lba); }

bool has_signature(std::span<const std::uint8_t> sector) {
    return sector.size() >= 512 && sector[510] == 0x55 && sector[511] == 0xAA;
}

bool ntfs_oem(std::span<const std::uint8_t> sector) {
    return sector.size() >= 11 && std::memcmp(sector.data() + 3, "NTFS    ", 8) == 0;
}

class Reader {
  public:
    Reader(const ReadAt& read, std::uint64_t disk_size) : read_(read), size_(disk_size) {}

    std::optional<std::vector<std::uint8_t>> at(std::uint64_t offset, std::uint64_t length) const {
        if (!range_within(offset, length, size_)) return std::nullopt;
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
        if (!read_(offset, bytes)) return std::nullopt;
        return bytes;
    }
    std::uint64_t size() const { return size_; }

  private:
    const ReadAt& read_;
    std::uint64_t size_;
};

// ---- MBR ----------------------------------------------------------------------------------

struct MbrEntry {
    std::uint8_t status = 0;
    std::uint8_t type = 0;
    std::uint64_t first = 0;  // sectors, relative to the table's base
    std::uint64_t count = 0;
};

MbrEntry mbr_entry(std::span<const std::uint8_t> sector, int index) {
    const std::uint8_t* e = sector.data() + kMbrEntries + kMbrEntrySize * index;
    return {e[0], e[4], load_le32(e + 8), load_le32(e + 12)};
}

Result<void, TableError> add_mbr_partition(std::vector<Partition>& out, std::uint32_t number,
                                           std::uint8_t type, std::uint64_t first_sector,
                                           std::uint64_t sectors, std::uint32_t ss,
                                           std::uint64_t disk_size) {
    const std::uint64_t offset = first_sector * ss;  // both below 2^33: no overflow
    const std::uint64_t size = sectors * ss;
    if (!range_within(offset, size, disk_size))
        return fail(TableFault::PastEnd,
                    "partition " + std::to_string(number) + " (" + lba_text(first_sector) + ", " +
                        std::to_string(sectors) + " sectors) reaches past the end of the disk");
    Partition p;
    p.number = number;
    p.offset = offset;
    p.size = size;
    p.mbr_type = type;
    out.push_back(p);
    return {};
}

Result<void, TableError> check_entry(const MbrEntry& e, const std::string& where) {
    if (e.status != 0x00 && e.status != 0x80)
        return fail(TableFault::BadMbrEntry,
                    where + " has the status byte " + std::to_string(e.status) + ", not 0 or 0x80");
    if (e.first == 0 || e.count == 0)
        return fail(TableFault::BadMbrEntry, where + " has an empty start or size");
    return {};
}

Result<void, TableError> read_ebr_chain(const Reader& disk, std::uint32_t ss,
                                        std::uint64_t ext_first, std::uint64_t ext_count,
                                        std::vector<Partition>& out) {
    std::set<std::uint64_t> seen;
    std::uint64_t ebr = ext_first;
    std::uint32_t number = 5;
    while (true) {
        if (!seen.insert(ebr).second || seen.size() > kMaxLogical)
            return fail(TableFault::EbrLoop, "the chain of extended boot records comes back to " +
                                                 lba_text(ebr) + " or never ends");
        auto sector = disk.at(ebr * ss, ss);
        if (!sector)
            return fail(TableFault::Unreadable,
                        "the extended boot record at " + lba_text(ebr) + " cannot be read");
        if (!has_signature(*sector))
            return fail(TableFault::BadMbrEntry,
                        "the extended boot record at " + lba_text(ebr) + " has no signature");
        const MbrEntry logical = mbr_entry(*sector, 0);
        const MbrEntry link = mbr_entry(*sector, 1);
        if (logical.type != 0) {
            const std::string where = "logical partition " + std::to_string(number);
            if (auto ok = check_entry(logical, where); !ok) return ok;
            const std::uint64_t first = ebr + logical.first;
            if (first + logical.count > ext_first + ext_count)
                return fail(TableFault::PastEnd, where + " reaches past its extended partition");
            if (auto ok = add_mbr_partition(out, number, logical.type, first, logical.count, ss,
                                            disk.size());
                !ok)
                return ok;
            ++number;
        }
        if (link.type == 0) return {};
        if (!is_extended(link.type) || link.first >= ext_count)
            return fail(TableFault::PastEnd, "the extended boot record at " + lba_text(ebr) +
                                                 " links outside its extended partition");
        ebr = ext_first + link.first;
    }
}

Result<Layout, TableError> read_mbr(const Reader& disk, std::span<const std::uint8_t> mbr,
                                    std::uint32_t ss) {
    Layout layout;
    layout.scheme = Scheme::Mbr;
    layout.sector_size = ss;
    bool extended_seen = false;
    for (int i = 0; i < 4; ++i) {
        const MbrEntry e = mbr_entry(mbr, i);
        if (e.type == 0) continue;
        const auto number = static_cast<std::uint32_t>(i + 1);
        if (auto ok = check_entry(e, "partition " + std::to_string(number)); !ok)
            return Unexpected(ok.error());
        if (is_extended(e.type)) {
            if (extended_seen)
                return fail(TableFault::BadMbrEntry, "the table holds two extended partitions");
            extended_seen = true;
            if (!range_within(e.first * ss, e.count * ss, disk.size()))
                return fail(TableFault::PastEnd,
                            "the extended partition reaches past the end of the disk");
            if (auto ok = read_ebr_chain(disk, ss, e.first, e.count, layout.partitions); !ok)
                return Unexpected(ok.error());
            continue;
        }
        if (auto ok = add_mbr_partition(layout.partitions, number, e.type, e.first, e.count, ss,
                                        disk.size());
            !ok)
            return Unexpected(ok.error());
    }
    // Table order: primaries by slot, then the logicals in chain order.
    std::stable_sort(layout.partitions.begin(), layout.partitions.end(),
                     [](const Partition& a, const Partition& b) { return a.number < b.number; });
    return layout;
}

// ---- GPT ----------------------------------------------------------------------------------

struct GptHeader {
    std::uint64_t my_lba = 0;
    std::uint64_t alternate_lba = 0;
    std::uint64_t first_usable = 0;
    std::uint64_t last_usable = 0;
    std::uint64_t entries_lba = 0;
    std::uint32_t entry_count = 0;
    std::uint32_t entry_size = 0;
    std::uint32_t entries_crc = 0;
};

// One copy of the GPT, header at `lba`: its header and the entries it names, or why it is
// not sound.
struct GptCopy {
    GptHeader header;
    std::vector<std::uint8_t> entries;
};

Result<GptCopy, TableError> read_gpt_copy(const Reader& disk, std::uint32_t ss, std::uint64_t lba,
                                          bool primary) {
    const std::string which = primary ? "the primary GPT" : "the backup GPT";
    auto sector = disk.at(lba * ss, ss);
    if (!sector) return fail(TableFault::Unreadable, which + " header cannot be read");
    const std::uint8_t* h = sector->data();
    if (std::memcmp(h, "EFI PART", 8) != 0)
        return fail(TableFault::GptDamaged, which + " header has no signature");
    const std::uint32_t header_size = load_le32(h + 12);
    if (header_size < kGptHeaderMin || header_size > ss)
        return fail(TableFault::GptDamaged,
                    which + " header gives a size of " + std::to_string(header_size) + " bytes");
    std::vector<std::uint8_t> copy(sector->begin(), sector->begin() + header_size);
    std::memset(copy.data() + 16, 0, 4);
    if (crc32(copy) != load_le32(h + 16))
        return fail(TableFault::GptDamaged, which + " header fails its CRC");
    GptHeader g;
    g.my_lba = load_le64(h + 24);
    g.alternate_lba = load_le64(h + 32);
    g.first_usable = load_le64(h + 40);
    g.last_usable = load_le64(h + 48);
    g.entries_lba = load_le64(h + 72);
    g.entry_count = load_le32(h + 80);
    g.entry_size = load_le32(h + 84);
    g.entries_crc = load_le32(h + 88);
    const std::uint64_t sectors = disk.size() / ss;
    if (g.my_lba != lba)
        return fail(TableFault::GptDamaged, which + " header names " + lba_text(g.my_lba) +
                                                " as its own place, not " + lba_text(lba));
    if (g.first_usable > g.last_usable || g.last_usable >= sectors)
        return fail(TableFault::PastEnd, which + " header's usable area (" +
                                             lba_text(g.first_usable) + " to " +
                                             lba_text(g.last_usable) + ") is not on the disk");
    if (g.entry_size < kGptEntryMin || g.entry_size % 8 != 0)
        return fail(TableFault::GptDamaged,
                    which + " entries are " + std::to_string(g.entry_size) + " bytes each");
    const std::uint64_t array = std::uint64_t(g.entry_count) * g.entry_size;
    const std::uint64_t array_sectors = (array + ss - 1) / ss;
    // The entries lie between the header and the usable area (primary) or between the
    // usable area and the header (backup); an array that does not fit names more entries
    // than the header's own layout allows.
    const bool fits_place = primary ? g.entries_lba > lba && g.entries_lba < g.first_usable &&
                                          array_sectors <= g.first_usable - g.entries_lba
                                    : g.entries_lba > g.last_usable && g.entries_lba < lba &&
                                          array_sectors <= lba - g.entries_lba;
    if (array > kMaxEntryArray || !fits_place)
        return fail(TableFault::TooManyEntries,
                    which + " header names " + std::to_string(g.entry_count) + " entries of " +
                        std::to_string(g.entry_size) + " bytes at " + lba_text(g.entries_lba) +
                        ", more than fit where it puts them");
    auto entries = disk.at(g.entries_lba * ss, array);
    if (!entries) return fail(TableFault::Unreadable, which + " entries cannot be read");
    if (crc32(*entries) != g.entries_crc)
        return fail(TableFault::GptDamaged, which + " entries fail their CRC");
    return GptCopy{g, std::move(*entries)};
}

Result<Layout, TableError> read_gpt(const Reader& disk, std::uint32_t ss) {
    Layout layout;
    layout.scheme = Scheme::Gpt;
    layout.sector_size = ss;
    const std::uint64_t last = disk.size() / ss - 1;
    auto copy = read_gpt_copy(disk, ss, 1, true);
    if (!copy) {
        auto backup = read_gpt_copy(disk, ss, last, false);
        if (!backup) {
            // Both unsound: the primary's reason is the one an administrator looks at first,
            // unless it is only "damaged" and the backup says more.
            TableError e = copy.error();
            if (e.fault == TableFault::GptDamaged && backup.error().fault != TableFault::GptDamaged)
                e.fault = backup.error().fault;
            e.reason += "; " + backup.error().reason;
            if (e.fault == TableFault::GptDamaged)
                e.reason = "both GPT copies are damaged: " + e.reason;
            return Unexpected(e);
        }
        layout.note = copy.error().reason + "; the backup GPT at " + lba_text(last) + " is used";
        copy = std::move(backup);
    }
    const GptHeader& g = copy->header;
    for (std::uint32_t i = 0; i < g.entry_count; ++i) {
        const std::uint8_t* e = copy->entries.data() + std::size_t(i) * g.entry_size;
        Guid type;
        std::memcpy(type.data(), e, type.size());
        if (std::all_of(type.begin(), type.end(), [](std::uint8_t b) { return b == 0; })) continue;
        const std::uint64_t first = load_le64(e + 32);
        const std::uint64_t end = load_le64(e + 40);  // inclusive
        const std::string where = "GPT entry " + std::to_string(i + 1);
        if (first > end) return fail(TableFault::BadMbrEntry, where + " ends before it starts");
        if (first < g.first_usable || end > g.last_usable)
            return fail(TableFault::PastEnd, where + " (" + lba_text(first) + " to " +
                                                 lba_text(end) +
                                                 ") lies outside the usable area of the disk");
        Partition p;
        p.number = i + 1;
        p.offset = first * ss;
        p.size = (end - first + 1) * ss;
        p.type_guid = type;
        layout.partitions.push_back(p);
    }
    return layout;
}

// ---- what lies in the partitions ----------------------------------------------------------

Result<void, TableError> check_overlaps(const Layout& layout) {
    std::vector<const Partition*> sorted;
    for (const Partition& p : layout.partitions) sorted.push_back(&p);
    std::sort(sorted.begin(), sorted.end(),
              [](const Partition* a, const Partition* b) { return a->offset < b->offset; });
    for (std::size_t i = 1; i < sorted.size(); ++i)
        if (sorted[i - 1]->offset + sorted[i - 1]->size > sorted[i]->offset)
            return fail(TableFault::Overlap, "partitions " + std::to_string(sorted[i - 1]->number) +
                                                 " and " + std::to_string(sorted[i]->number) +
                                                 " overlap");
    return {};
}

Result<void, TableError> find_volumes(const Reader& disk, Layout& layout) {
    for (Partition& p : layout.partitions) {
        const bool ntfs_type =
            layout.scheme == Scheme::Mbr ? p.mbr_type == kTypeNtfs : p.type_guid == kBasicData;
        if (!ntfs_type || p.size < 512) continue;
        auto boot = disk.at(p.offset, 512);
        if (!boot)
            return fail(TableFault::Unreadable, "the first sector of partition " +
                                                    std::to_string(p.number) + " cannot be read");
        if (!has_signature(*boot) || !ntfs_oem(*boot)) continue;  // basic data, not NTFS
        const std::uint64_t bps = load_le16(boot->data() + 0x0B);
        const std::uint64_t total = load_le64(boot->data() + 0x28);
        const auto bytes = checked_mul(bps, total);
        if (bps == 0 || !bytes || *bytes > p.size)
            return fail(TableFault::NtfsSizeLies,
                        "the NTFS boot sector of partition " + std::to_string(p.number) +
                            " claims " + std::to_string(total) + " sectors of " +
                            std::to_string(bps) + " bytes, more than the partition's " +
                            std::to_string(p.size) + " bytes");
        p.ntfs = true;
    }
    return {};
}

// Whether a GPT header sits at LBA 1 of a disk with this sector size.
bool gpt_signature_at(const Reader& disk, std::uint32_t ss) {
    auto h = disk.at(ss, 8);
    return h && std::memcmp(h->data(), "EFI PART", 8) == 0;
}

}  // namespace

Result<Layout, TableError> read_layout(const ReadAt& read, std::uint64_t disk_size,
                                       std::uint32_t sector_size) {
    const Reader disk(read, disk_size);
    if (sector_size != 512 && sector_size != 4096) sector_size = 512;
    Layout none;
    none.sector_size = sector_size;
    if (disk_size < 2 * 4096ull) return none;
    auto mbr = disk.at(0, 512);
    if (!mbr) return fail(TableFault::Unreadable, "the first sector cannot be read");
    if (!has_signature(*mbr) || ntfs_oem(*mbr)) return none;

    bool protective = false;
    for (int i = 0; i < 4; ++i)
        protective = protective || mbr_entry(*mbr, i).type == kTypeProtective;

    Result<Layout, TableError> layout = none;
    if (protective) {
        // The header is found where the sector size puts it; a disk image written for the
        // other common size is read with that one.
        const std::uint32_t other = sector_size == 512 ? 4096 : 512;
        const std::uint32_t ss =
            !gpt_signature_at(disk, sector_size) && gpt_signature_at(disk, other) ? other
                                                                                  : sector_size;
        layout = read_gpt(disk, ss);
    } else {
        auto first = disk.at(0, sector_size);
        if (!first) return fail(TableFault::Unreadable, "the first sector cannot be read");
        layout = read_mbr(disk, *first, sector_size);
    }
    if (!layout) return layout;
    if (auto ok = check_overlaps(*layout); !ok) return Unexpected(ok.error());
    if (auto ok = find_volumes(disk, *layout); !ok) return Unexpected(ok.error());
    return layout;
}

}  // namespace zv::drv::disk
