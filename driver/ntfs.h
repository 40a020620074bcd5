#pragma once
// The few NTFS structures the loader reads and writes: boot sector, MFT file records with
// their update sequence arrays, attributes, mapping pairs and the cluster bitmap. Every
// function works on caller-owned bytes, allocates nothing and never touches a byte outside
// the spans it is given, since all of these bytes come from a disk we do not control.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "base/result.h"
#include "driver/last_error.h"

namespace zv::drv::ntfs {

using Bytes = std::span<std::uint8_t>;
using ConstBytes = std::span<const std::uint8_t>;

// ---- boot sector ------------------------------------------------------------------------

// What the loader keeps of the boot sector.
struct Geometry {
    std::uint64_t serial_number = 0;
    std::uint32_t sector_size = 0;
    std::uint32_t sectors_per_cluster = 0;
    std::uint32_t cluster_size = 0;  // bytes
    std::uint32_t record_size = 0;   // bytes of one MFT file record
    std::uint64_t total_sectors = 0;
    std::uint64_t mft_cluster = 0;
    std::uint64_t mirror_cluster = 0;

    // First cluster number past the volume's end; bitmap bits from here on mean nothing.
    std::uint64_t total_clusters() const { return total_sectors / sectors_per_cluster; }
    // Byte offset of file record `index` in the MFT and in its mirror.
    std::uint64_t mft_record_offset(std::uint32_t index) const {
        return mft_cluster * cluster_size + std::uint64_t(index) * record_size;
    }
    std::uint64_t mirror_record_offset(std::uint32_t index) const {
        return mirror_cluster * cluster_size + std::uint64_t(index) * record_size;
    }
};

// Whether these bytes (512 at least) carry the boot signature and NTFS's OEM id.
bool is_ntfs_boot_sector(ConstBytes sector);

// Checks the bytes read from offset 0 against a device of `device_sector_size` bytes per
// sector. The error is the loader's last error: code 1 (details name a bad signature or OEM
// id) or 2. A read shorter than one sector (or than the 512 bytes holding the signature) is
// code 1 with both details 0.
Result<Geometry, LastError> check_boot_sector(ConstBytes read, std::uint32_t device_sector_size);

// ---- file records -----------------------------------------------------------------------

// The update sequence array protects every 512-byte stride of a record, whatever the
// device's sector size (a 4096-byte record on a 4096-byte-sector disk has 8 strides).
inline constexpr std::uint32_t kUpdateSequenceStride = 512;

// Record header fields the loader uses.
inline constexpr std::size_t kRecordUsaOffset = 4;
inline constexpr std::size_t kRecordUsaCount = 6;
inline constexpr std::size_t kRecordNextAttributeId = 40;
inline constexpr std::size_t kRecordFirstAttribute = 20;
inline constexpr std::size_t kRecordBytesInUse = 24;
inline constexpr std::size_t kRecordBytesAllocated = 28;

inline constexpr std::uint32_t kAttributeEnd = 0xFFFFFFFF;
inline constexpr std::uint32_t kAttributeData = 0x80;

// Checks a record just read and undoes its update sequence in place. `record` holds at
// least record_size bytes; only the first record_size are looked at. False: the record is
// damaged (bytes may be partly restored; the caller drops it).
bool multi_sector_check(Bytes record, std::uint32_t record_size);

// Applies a fresh update sequence to a record about to be written (inverse of the check).
// False, record untouched: its header is out of bounds.
bool multi_sector_prepare(Bytes record, std::uint32_t record_size);

enum class FindResult { Found, NotPresent, Corrupt };

struct AttributeRef {
    FindResult result = FindResult::NotPresent;
    std::uint32_t offset = 0;  // from the record's start (Found only)
    std::uint32_t length = 0;
};

// Finds the first attribute of `type` whose name has `name_length` UTF-16 characters (the
// characters themselves are not compared). The record must have passed the check.
AttributeRef find_attribute(ConstBytes record, std::uint32_t record_size, std::uint32_t type,
                            std::uint8_t name_length);

// Where insert_attribute opened its gap.
struct AttributeSlot {
    std::uint32_t offset = 0;  // of the new, zeroed attribute carrying only type and length
    std::uint32_t length = 0;  // rounded up to a multiple of 8
};

// Opens a gap for a new attribute before the first one of a greater type. Error 0xA0F6: no
// room, or an attribute list we cannot walk (the record is then untouched).
Result<AttributeSlot, LastErrorCode> insert_attribute(Bytes record, std::uint32_t record_size,
                                                      std::uint32_t type, std::uint32_t length);

// Removes the attribute at `offset` (as found by find_attribute). No error or 0xA0FB.
LastErrorCode remove_attribute(Bytes record, std::uint32_t record_size, std::uint32_t offset);

// ---- mapping pairs ----------------------------------------------------------------------

struct Run {
    std::uint64_t cluster = 0;
    std::uint64_t length = 0;  // clusters, at least 1
    friend bool operator==(const Run&, const Run&) = default;
};

// Why a run list cannot be used.
enum class RunListError : std::uint8_t {
    NotMappingPairs,  // resident, shorter than its header, or its pairs start outside it
    BadPair,          // a field missing or wider than 8 bytes, or cut by the attribute's end
    BadRun,           // a length below 1, or a run starting below 0 or ending past 2^63
};

// Walks the mapping pairs of one non-resident attribute (its bytes from the attribute's
// start, at least its length). next() yields runs until End; Error stops for good, and
// error() then says why.
class RunListDecoder {
  public:
    enum class Status { Run, End, Error };
    explicit RunListDecoder(ConstBytes attribute);
    Status next(Run& run);
    RunListError error() const { return error_; }

  private:
    Status fail(RunListError e);

    ConstBytes attr_;
    std::size_t pos_ = 0;
    std::int64_t cluster_ = 0;
    bool failed_ = false;
    RunListError error_ = RunListError::NotMappingPairs;
};

// Decodes the whole run list into `out` (or just counts it when out is empty) and gives the
// number of runs in it, which may exceed out.size(): only out.size() are stored.
Result<std::size_t, RunListError> decode_run_list(ConstBytes attribute, std::span<Run> out);

// ---- the header stream ------------------------------------------------------------------

// Name of the data stream of $Volume that holds the header cluster.
inline constexpr char16_t kHeaderStreamName[] = u"$ZorvikDrv";
inline constexpr std::uint8_t kHeaderStreamNameLength = 10;
inline constexpr std::size_t kHeaderStreamMaxLength = 104;

struct HeaderStreamAttribute {
    std::uint8_t bytes[kHeaderStreamMaxLength] = {};
    std::uint32_t length = 0;  // 96 or 104
};

// The complete attribute bytes describing one cluster at `cluster` (attribute id set too).
HeaderStreamAttribute build_header_stream_attribute(std::uint64_t cluster,
                                                    std::uint32_t cluster_size,
                                                    std::uint16_t attribute_id);

// Inserts the header stream into record 3, taking its id from the record's next-attribute-
// id field and advancing that (0xFFFF is followed by 1). No error or 0xA0F6.
LastErrorCode insert_header_stream(Bytes record, std::uint32_t record_size, std::uint64_t cluster,
                                   std::uint32_t cluster_size);

// ---- cluster bitmap ---------------------------------------------------------------------

// Highest-numbered free cluster of `bitmap`, bits from `total_clusters` on counting as used.
std::optional<std::uint64_t> highest_free_cluster(ConstBytes bitmap, std::uint64_t total_clusters);

struct BitmapSector {
    std::uint64_t index = 0;        // sector index within the bitmap data
    std::uint64_t disk_offset = 0;  // byte offset of that sector on the volume
};

// Where the bitmap sector holding `cluster`'s bit lies on disk, through the bitmap's runs.
// Error 0x97A0: not inside the runs, or not inside the volume.
Result<BitmapSector, LastErrorCode> locate_bitmap_sector(std::uint64_t cluster,
                                                         std::span<const Run> bitmap_runs,
                                                         const Geometry& geometry);

}  // namespace zv::drv::ntfs
