#pragma once
// The partition table of a whole disk: MBR with its extended chain, or GPT with primary and
// backup copies, read through a callback, so nothing here knows where the bytes come from.
// Every length comes from a disk we do not control: the reader allocates what it reads,
// checks every count before it uses it and never looks past a buffer it read.
#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"

namespace zv::drv::disk {

// Reads out.size() bytes at byte `offset`; false when they cannot all be read.
using ReadAt = std::function<bool(std::uint64_t offset, std::span<std::uint8_t> out)>;

enum class Scheme : std::uint8_t {
    None,  // no table: one file system from byte 0 (or nothing we know)
    Mbr,
    Gpt,
};

using Guid = std::array<std::uint8_t, 16>;  // as stored on disk

struct Partition {
    std::uint32_t number = 0;  // MBR: 1-4 primary, 5... logical; GPT: entry index + 1
    std::uint64_t offset = 0;  // bytes from the start of the disk
    std::uint64_t size = 0;    // bytes
    std::uint8_t mbr_type = 0;
    Guid type_guid{};
    // The table says NTFS (MBR 0x07, GPT basic data) and the partition's first sector is
    // an NTFS boot sector that fits the partition: a volume of the driver.
    bool ntfs = false;
};

struct Layout {
    Scheme scheme = Scheme::None;
    std::uint32_t sector_size = 0;      // the one the table was found with
    std::vector<Partition> partitions;  // table order
    // What the administrator should know although the table is usable (the GPT backup was
    // used); empty when nothing.
    std::string note;
};

// Why a table cannot be used. The numbers are stable: they travel as a volume's last-error
// detail to the tools.
enum class TableFault : std::uint32_t {
    Unreadable = 1,      // a sector of the table could not be read
    BadMbrEntry = 2,     // a status byte other than 0x00/0x80, or an empty start or size
    PastEnd = 3,         // a partition or table structure beyond the disk or usable area
    Overlap = 4,         // two partitions share sectors
    GptDamaged = 5,      // neither GPT copy is sound
    EbrLoop = 6,         // the extended chain returns to an EBR or never ends
    TooManyEntries = 7,  // more entries than the header's room allows
    NtfsSizeLies = 8,    // an NTFS boot sector claims more than its partition holds
};

struct TableError {
    TableFault fault = TableFault::Unreadable;
    std::string reason;  // one sentence for the log
};

// Reads the table of a disk of `disk_size` bytes whose sector size is `sector_size` (512
// or 4096; a GPT written for the other of the two is found as well) and looks at the first
// sector of every partition the table calls NTFS.
Result<Layout, TableError> read_layout(const ReadAt& read, std::uint64_t disk_size,
                                       std::uint32_t sector_size);

// The logical-partition limit: a chain longer than this is taken as a loop.
inline constexpr std::uint32_t kMaxLogical = 128;
// The largest GPT entry array read (the usual 128 entries of 128 bytes are 16 KiB).
inline constexpr std::uint64_t kMaxEntryArray = 1u << 20;

}  // namespace zv::drv::disk
