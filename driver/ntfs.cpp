#include "driver/ntfs.h"

#include <algorithm>
#include <cstring>

#include "base/bytes.h"
#include "base/checked.h"
#include "driver/loader_codes.h"

namespace zv::drv::ntfs {
namespace {

// Bounds shared by the check on read and the preparation for write.
bool record_header_in_bounds(ConstBytes record, std::uint32_t record_size) {
    if (record_size < 64 || record_size % kUpdateSequenceStride != 0 || record.size() < record_size)
        return false;
    const std::uint8_t* r = record.data();
    const std::uint32_t usa_offset = load_le16(r + kRecordUsaOffset);
    const std::uint32_t usa_count = load_le16(r + kRecordUsaCount);
    const std::uint32_t first_attribute = load_le16(r + kRecordFirstAttribute);
    if (first_attribute >= record_size || usa_offset >= record_size ||
        usa_offset + 2 * usa_count > record_size)
        return false;
    return usa_count == record_size / kUpdateSequenceStride + 1;
}

// One step of the attribute walk: the attribute at `offset` as the walk sees it.
struct WalkStep {
    enum Kind { Attribute, End, Corrupt } kind;
    std::uint32_t type = 0;
    std::uint32_t length = 0;
    std::uint8_t name_length = 0;
};

constexpr std::size_t kBootSignatureOffset = 510;
constexpr std::uint16_t kBootSignature = 0xAA55;
constexpr std::size_t kOemIdOffset = 3;
constexpr char kNtfsOemId[] = "NTFS    ";

// The smallest attribute header that holds type, length, flags, name and id.
constexpr std::uint32_t kMinAttributeLength = 16;

WalkStep walk_step(const std::uint8_t* r, std::uint32_t record_size, std::uint64_t offset) {
    if (offset + 4 > record_size) return {WalkStep::Corrupt};
    const std::uint32_t type = load_le32(r + offset);
    if (type == kAttributeEnd) return {WalkStep::End};
    if (offset + kMinAttributeLength > record_size) return {WalkStep::Corrupt};
    const std::uint32_t length = load_le32(r + offset + 4);
    // A length below a header would walk in place (or backwards) for ever.
    if (length < kMinAttributeLength) return {WalkStep::Corrupt};
    if (offset + length + 4 > record_size) return {WalkStep::Corrupt};
    const std::uint8_t name_length = r[offset + 9];
    const std::uint32_t name_offset = load_le16(r + offset + 10);
    if (name_offset + 2u * name_length > length) return {WalkStep::Corrupt};
    return {WalkStep::Attribute, type, length, name_length};
}

// The end marker is 4 bytes; NTFS keeps 4 more behind it inside the bytes in use, which we
// carry along when they fit.
std::uint32_t tail_end(std::uint32_t end, std::uint32_t limit) {
    return std::max(end + 4, std::min(end + 8, limit));
}

}  // namespace

bool is_ntfs_boot_sector(ConstBytes s) {
    return s.size() >= 512 && load_le16(s.data() + kBootSignatureOffset) == kBootSignature &&
           std::memcmp(s.data() + kOemIdOffset, kNtfsOemId, sizeof kNtfsOemId - 1) == 0;
}

Result<Geometry, LastError> check_boot_sector(ConstBytes read, std::uint32_t device_sector_size) {
    const auto unusable = [](std::uint32_t detail1 = 0, std::uint32_t detail2 = 0) {
        return Unexpected(LastError{loader_code::kBootSectorUnusable, detail1, detail2});
    };
    if (device_sector_size == 0 || read.size() < device_sector_size || read.size() < 512)
        return unusable();
    const std::uint8_t* b = read.data();
    const std::uint16_t signature = load_le16(b + kBootSignatureOffset);
    if (signature != kBootSignature) return unusable(loader_code::kBootDetailSignature, signature);
    if (std::memcmp(b + kOemIdOffset, kNtfsOemId, sizeof kNtfsOemId - 1) != 0)
        return unusable(loader_code::kBootDetailOemId, load_le32(b + kOemIdOffset));
    if (load_le16(b + 11) != device_sector_size) return unusable();
    Geometry g;
    g.serial_number = load_le64(b + 72);
    g.sector_size = device_sector_size;
    g.sectors_per_cluster = b[13];
    g.cluster_size = g.sector_size * g.sectors_per_cluster;
    g.total_sectors = load_le64(b + 40);
    g.mft_cluster = load_le64(b + 48);
    g.mirror_cluster = load_le64(b + 56);
    const std::int8_t v = static_cast<std::int8_t>(b[64]);
    std::uint64_t record_size = 0;
    if (v < 0) {
        // 2^-v: anything from 2^17 on is out of range anyway; do not shift past the width.
        record_size = v >= -31 ? (std::uint64_t(1) << -v) : 0;
    } else {
        record_size = std::uint64_t(v) * g.cluster_size;
    }
    const std::uint64_t spc = g.sectors_per_cluster;
    const bool in_range = spc >= 1 && spc <= 128 && record_size >= 512 && record_size <= 65024 &&
                          g.mft_cluster >= 1 && g.mirror_cluster >= 1 &&
                          g.mft_cluster <= g.total_sectors / spc &&
                          g.mirror_cluster <= g.total_sectors / spc;
    if (!in_range) return Unexpected(LastError{loader_code::kGeometryOutOfRange});
    g.record_size = std::uint32_t(record_size);
    return g;
}

bool multi_sector_check(Bytes record, std::uint32_t record_size) {
    if (!record_header_in_bounds(record, record_size)) return false;
    std::uint8_t* r = record.data();
    if (std::memcmp(r, "FILE", 4) != 0) return false;
    const std::uint32_t usa = load_le16(r + kRecordUsaOffset);
    const std::uint32_t strides = record_size / kUpdateSequenceStride;
    const std::uint16_t usn = load_le16(r + usa);
    for (std::uint32_t i = 0; i < strides; ++i) {
        if (load_le16(r + (i + 1) * kUpdateSequenceStride - 2) != usn) return false;
    }
    for (std::uint32_t i = 0; i < strides; ++i) {
        std::uint8_t* tail = r + (i + 1) * kUpdateSequenceStride - 2;
        std::memcpy(tail, r + usa + 2 * (i + 1), 2);
    }
    return true;
}

bool multi_sector_prepare(Bytes record, std::uint32_t record_size) {
    if (!record_header_in_bounds(record, record_size)) return false;
    std::uint8_t* r = record.data();
    const std::uint32_t usa = load_le16(r + kRecordUsaOffset);
    const std::uint32_t strides = record_size / kUpdateSequenceStride;
    std::uint16_t usn = std::uint16_t(load_le16(r + usa) + 1);
    if (usn == 0) usn = 1;
    store_le16(r + usa, usn);
    for (std::uint32_t i = 0; i < strides; ++i) {
        std::uint8_t* tail = r + (i + 1) * kUpdateSequenceStride - 2;
        std::memcpy(r + usa + 2 * (i + 1), tail, 2);
        store_le16(tail, usn);
    }
    return true;
}

AttributeRef find_attribute(ConstBytes record, std::uint32_t record_size, std::uint32_t type,
                            std::uint8_t name_length) {
    AttributeRef ref;
    if (record_size < 64 || record.size() < record_size) {
        ref.result = FindResult::Corrupt;
        return ref;
    }
    const std::uint8_t* r = record.data();
    std::uint64_t offset = load_le16(r + kRecordFirstAttribute);
    for (;;) {
        const WalkStep s = walk_step(r, record_size, offset);
        if (s.kind == WalkStep::Corrupt) {
            ref.result = FindResult::Corrupt;
            return ref;
        }
        if (s.kind == WalkStep::End) {
            ref.result = FindResult::NotPresent;
            return ref;
        }
        if (s.type == type && s.name_length == name_length) {
            ref.result = FindResult::Found;
            ref.offset = std::uint32_t(offset);
            ref.length = s.length;
            return ref;
        }
        offset += s.length;
    }
}

Result<AttributeSlot, LastErrorCode> insert_attribute(Bytes record, std::uint32_t record_size,
                                                      std::uint32_t type, std::uint32_t length) {
    const Unexpected no_room(loader_code::kRecord3NoRoom);
    if (record_size < 64 || record.size() < record_size || length == 0 || length > record_size ||
        type == kAttributeEnd)
        return no_room;
    const std::uint32_t len = (length + 7) & ~7u;
    std::uint8_t* r = record.data();
    const std::uint32_t in_use = load_le32(r + kRecordBytesInUse);
    const std::uint32_t allocated = load_le32(r + kRecordBytesAllocated);
    if (std::uint64_t(in_use) + len > allocated) return no_room;

    std::uint64_t offset = load_le16(r + kRecordFirstAttribute);
    std::optional<std::uint32_t> insert_at;
    for (;;) {
        const WalkStep s = walk_step(r, record_size, offset);
        if (s.kind == WalkStep::Corrupt) return no_room;
        if (s.kind == WalkStep::End) break;
        if (!insert_at && s.type > type) insert_at = std::uint32_t(offset);
        offset += s.length;
    }
    const std::uint32_t end = std::uint32_t(offset);
    if (!insert_at) insert_at = end;
    if (std::uint64_t(end) + 4 + len > record_size) return no_room;

    const std::uint32_t tail = tail_end(end, record_size - len);
    std::memmove(r + *insert_at + len, r + *insert_at, tail - *insert_at);
    std::memset(r + *insert_at, 0, len);
    store_le32(r + *insert_at, type);
    store_le32(r + *insert_at + 4, len);
    store_le32(r + kRecordBytesInUse, in_use + len);
    return AttributeSlot{*insert_at, len};
}

LastErrorCode remove_attribute(Bytes record, std::uint32_t record_size, std::uint32_t offset) {
    const LastErrorCode fail = loader_code::kHeaderStreamNotRemoved;
    if (record_size < 64 || record.size() < record_size) return fail;
    std::uint8_t* r = record.data();
    // The offset must be one the walk reaches, so the bytes moved are whole attributes.
    std::uint64_t at = load_le16(r + kRecordFirstAttribute);
    std::uint32_t length = 0;
    for (;;) {
        const WalkStep s = walk_step(r, record_size, at);
        if (s.kind == WalkStep::Corrupt) return fail;
        if (s.kind == WalkStep::End) break;
        if (at == offset) length = s.length;
        at += s.length;
    }
    if (length == 0) return fail;
    const std::uint32_t end = std::uint32_t(at);
    const std::uint32_t in_use = load_le32(r + kRecordBytesInUse);
    if (in_use < length) return fail;
    const std::uint32_t tail = tail_end(end, record_size);
    std::memmove(r + offset, r + offset + length, tail - (offset + length));
    std::memset(r + tail - length, 0, length);
    store_le32(r + kRecordBytesInUse, in_use - length);
    return kNoError;
}

RunListDecoder::RunListDecoder(ConstBytes attribute) : attr_(attribute) {
    // Mapping pairs exist only in non-resident attributes; the offset at 32 means something
    // else in a resident one.
    if (attr_.size() < 34 || attr_[8] != 1) {
        fail(RunListError::NotMappingPairs);
        return;
    }
    const std::uint32_t length = load_le32(attr_.data() + 4);
    if (length > attr_.size()) {
        fail(RunListError::NotMappingPairs);
        return;
    }
    attr_ = attr_.first(length);
    pos_ = load_le16(attr_.data() + 32);
    if (pos_ >= attr_.size()) fail(RunListError::NotMappingPairs);
}

RunListDecoder::Status RunListDecoder::fail(RunListError e) {
    failed_ = true;
    error_ = e;
    return Status::Error;
}

RunListDecoder::Status RunListDecoder::next(Run& run) {
    if (failed_) return Status::Error;
    const std::uint8_t header = attr_[pos_];
    if (header == 0) return Status::End;
    const std::size_t length_size = header & 0x0F;
    const std::size_t offset_size = header >> 4;
    // A field wider than 8 bytes cannot be held; a run without an offset field is sparse and
    // has no clusters on disk, which neither the bitmap nor the header stream may have.
    if (length_size == 0 || length_size > 8 || offset_size == 0 || offset_size > 8 ||
        pos_ + 1 + length_size + offset_size >= attr_.size())
        return fail(RunListError::BadPair);
    const std::uint8_t* p = attr_.data() + pos_ + 1;
    auto signed_field = [](const std::uint8_t* f, std::size_t n) {
        std::uint64_t v = 0;
        for (std::size_t i = 0; i < n; ++i) v |= std::uint64_t(f[i]) << (8 * i);
        if (n < 8 && (f[n - 1] & 0x80)) v |= ~std::uint64_t(0) << (8 * n);
        return static_cast<std::int64_t>(v);
    };
    const std::int64_t length = signed_field(p, length_size);
    const std::int64_t delta = signed_field(p + length_size, offset_size);
    const auto cluster = checked_add(cluster_, delta);
    // The run's end must be a cluster number too.
    if (length <= 0 || !cluster || *cluster < 0 || !checked_add(*cluster, length))
        return fail(RunListError::BadRun);
    cluster_ = *cluster;
    pos_ += 1 + length_size + offset_size;
    run.cluster = std::uint64_t(*cluster);
    run.length = std::uint64_t(length);
    return Status::Run;
}

Result<std::size_t, RunListError> decode_run_list(ConstBytes attribute, std::span<Run> out) {
    RunListDecoder decoder(attribute);
    std::size_t count = 0;
    Run run;
    for (;;) {
        switch (decoder.next(run)) {
            case RunListDecoder::Status::Error:
                return Unexpected(decoder.error());
            case RunListDecoder::Status::End:
                return count;
            case RunListDecoder::Status::Run:
                if (count < out.size()) out[count] = run;
                ++count;
                break;
        }
    }
}

HeaderStreamAttribute build_header_stream_attribute(std::uint64_t cluster,
                                                    std::uint32_t cluster_size,
                                                    std::uint16_t attribute_id) {
    HeaderStreamAttribute a;
    if (cluster >> 63) return a;  // not a cluster number any volume has
    std::uint32_t k = 1;
    while (k < 8 && (cluster >> (8 * k - 1)) != 0) ++k;
    a.length = (91 + k + 7) & ~7u;
    std::uint8_t* b = a.bytes;
    store_le32(b + 0, kAttributeData);
    store_le32(b + 4, a.length);
    b[8] = 1;  // non-resident
    b[9] = kHeaderStreamNameLength;
    store_le16(b + 10, 64);
    store_le16(b + 12, 0);
    store_le16(b + 14, attribute_id);
    store_le64(b + 16, 0);  // starting VCN
    store_le64(b + 24, 0);  // last VCN
    store_le16(b + 32, 88);
    store_le16(b + 34, 0);
    store_le64(b + 40, cluster_size);
    store_le64(b + 48, cluster_size);
    store_le64(b + 56, cluster_size);
    for (std::uint32_t i = 0; i < kHeaderStreamNameLength; ++i)
        store_le16(b + 64 + 2 * i, std::uint16_t(kHeaderStreamName[i]));
    b[88] = std::uint8_t(k * 16 + 1);
    b[89] = 1;
    for (std::uint32_t i = 0; i < k; ++i) b[90 + i] = std::uint8_t(cluster >> (8 * i));
    b[90 + k] = 0;
    return a;
}

LastErrorCode insert_header_stream(Bytes record, std::uint32_t record_size, std::uint64_t cluster,
                                   std::uint32_t cluster_size) {
    const HeaderStreamAttribute attr = build_header_stream_attribute(cluster, cluster_size, 0);
    if (attr.length == 0) return loader_code::kRecord3NoRoom;
    const auto slot = insert_attribute(record, record_size, kAttributeData, attr.length);
    if (!slot) return slot.error();
    std::uint8_t* r = record.data();
    const std::uint16_t id = load_le16(r + kRecordNextAttributeId);
    std::memcpy(r + slot->offset, attr.bytes, attr.length);
    store_le16(r + slot->offset + 14, id);
    store_le16(r + kRecordNextAttributeId, id == 0xFFFF ? 1 : std::uint16_t(id + 1));
    return kNoError;
}

std::optional<std::uint64_t> highest_free_cluster(ConstBytes bitmap, std::uint64_t total_clusters) {
    if (bitmap.empty() || total_clusters == 0) return std::nullopt;
    // Bytes wholly past the volume's end hold no free cluster.
    std::uint64_t i = std::min<std::uint64_t>(bitmap.size() - 1, (total_clusters - 1) / 8);
    for (;;) {
        const std::uint8_t b = bitmap[i];
        if (b != 0xFF) {
            for (int bit = 7; bit >= 0; --bit) {
                const std::uint64_t c = i * 8 + std::uint64_t(bit);
                if (c < total_clusters && !(b & (1u << bit))) return c;
            }
        }
        if (i == 0) return std::nullopt;
        --i;
    }
}

Result<BitmapSector, LastErrorCode> locate_bitmap_sector(std::uint64_t cluster,
                                                         std::span<const Run> bitmap_runs,
                                                         const Geometry& geometry) {
    const Unexpected outside(loader_code::kBitmapSectorOutsideRuns);
    if (geometry.sector_size == 0 || geometry.sectors_per_cluster == 0) return outside;
    BitmapSector res;
    const std::uint64_t bits_per_sector = 8 * std::uint64_t(geometry.sector_size);
    const std::uint64_t spc = geometry.sectors_per_cluster;
    res.index = cluster / bits_per_sector;
    std::uint64_t covered = 0;  // bitmap sectors in the runs before this one
    for (const Run& run : bitmap_runs) {
        const auto sectors = checked_mul(run.length, spc);
        if (!sectors) return outside;
        if (res.index - covered < *sectors) {
            // Never write a bitmap sector anywhere but inside the volume.
            const auto first = checked_mul(run.cluster, spc);
            const auto sector = first ? checked_add(*first, res.index - covered) : std::nullopt;
            if (!sector || *sector >= geometry.total_sectors) return outside;
            res.disk_offset = *sector * geometry.sector_size;
            return res;
        }
        const auto next = checked_add(covered, *sectors);
        if (!next) return outside;
        covered = *next;
    }
    return outside;
}

}  // namespace zv::drv::ntfs
