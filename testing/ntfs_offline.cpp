#include "testing/ntfs_offline.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include "driver/loader_codes.h"

namespace zv::test {
namespace code = drv::loader_code;
using namespace drv::ntfs;

namespace {

class ImageFile {
  public:
    explicit ImageFile(const std::string& path) : fd_(::open(path.c_str(), O_RDWR)) {}
    ~ImageFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    ImageFile(const ImageFile&) = delete;
    ImageFile& operator=(const ImageFile&) = delete;
    bool ok() const { return fd_ >= 0; }
    // Bytes transferred, as a short transfer of the lower device would report them.
    std::size_t read(std::uint64_t offset, std::uint8_t* data, std::size_t size) {
        std::size_t done = 0;
        while (done < size) {
            const ssize_t n = ::pread(fd_, data + done, size - done, off_t(offset + done));
            if (n <= 0) break;
            done += std::size_t(n);
        }
        return done;
    }
    std::size_t write(std::uint64_t offset, const std::uint8_t* data, std::size_t size) {
        std::size_t done = 0;
        while (done < size) {
            const ssize_t n = ::pwrite(fd_, data + done, size - done, off_t(offset + done));
            if (n <= 0) break;
            done += std::size_t(n);
        }
        return done;
    }

  private:
    int fd_;
};

OfflineResult fail(drv::LastErrorCode c, std::uint32_t d1 = 0, std::uint32_t d2 = 0) {
    OfflineResult r;
    r.code = c;
    r.detail1 = d1;
    r.detail2 = d2;
    return r;
}

// Steps 0 to 2 without the bitmap: boot sector, the 8 records, record 3 and 6 checks.
struct Loaded {
    Geometry g;
    std::vector<std::uint8_t> records;
    std::vector<Run> bitmap_runs;
    std::uint64_t bitmap_sectors = 0;
    Bytes record(std::uint32_t i) {
        return Bytes(records).subspan(i * g.record_size, g.record_size);
    }
};

OfflineResult load_records(ImageFile& f, std::uint32_t sector_size, Loaded& l,
                           drv::LastErrorCode record3_code, drv::LastErrorCode short_code) {
    std::vector<std::uint8_t> boot(sector_size);
    const std::size_t n = f.read(0, boot.data(), boot.size());
    const auto geometry = check_boot_sector(ConstBytes(boot).first(n), sector_size);
    if (!geometry)
        return fail(geometry.error().code, geometry.error().detail1, geometry.error().detail2);
    l.g = *geometry;
    l.records.assign(8 * std::size_t(l.g.record_size), 0);
    if (f.read(l.g.mft_record_offset(0), l.records.data(), l.records.size()) != l.records.size())
        return fail(short_code);
    if (!multi_sector_check(l.record(3), l.g.record_size)) return fail(record3_code);
    Bytes r6 = l.record(6);
    if (!multi_sector_check(r6, l.g.record_size)) return fail(code::kRecord6Unusable);
    const AttributeRef data = find_attribute(r6, l.g.record_size, kAttributeData, 0);
    if (data.result != FindResult::Found) return fail(code::kRecord6Unusable);
    ConstBytes attr = ConstBytes(r6).subspan(data.offset, data.length);
    const auto count = decode_run_list(attr, {});
    if (!count || *count == 0 || data.length < 48) return fail(code::kRecord6Unusable);
    l.bitmap_runs.resize(*count);
    (void)decode_run_list(attr, l.bitmap_runs);
    std::uint64_t allocated = 0;
    for (int i = 0; i < 8; ++i) allocated |= std::uint64_t(attr[40 + i]) << (8 * i);
    l.bitmap_sectors = allocated / l.g.sector_size;
    return {};
}

// Reads the bitmap's runs one after another into a 0xFF-filled buffer of its allocated size.
bool read_bitmap(ImageFile& f, const Loaded& l, std::vector<std::uint8_t>& bitmap) {
    bitmap.assign(l.bitmap_sectors * l.g.sector_size, 0xFF);
    std::uint64_t at = 0;
    for (const Run& run : l.bitmap_runs) {
        if (at >= bitmap.size()) break;
        const std::uint64_t want =
            std::min<std::uint64_t>(run.length * l.g.cluster_size, bitmap.size() - at);
        if (f.read(run.cluster * l.g.cluster_size, bitmap.data() + at, want) != want) return false;
        at += want;
    }
    return true;
}

std::optional<std::uint64_t> stream_cluster(Loaded& l, drv::LastErrorCode& error) {
    Bytes r3 = l.record(3);
    const AttributeRef a =
        find_attribute(r3, l.g.record_size, kAttributeData, kHeaderStreamNameLength);
    error = drv::kNoError;
    if (a.result == FindResult::Corrupt) error = code::kRecord3ListCorruptLoad;
    if (a.result != FindResult::Found) return std::nullopt;
    Run first;
    RunListDecoder d(ConstBytes(r3).subspan(a.offset, a.length));
    if (d.next(first) != RunListDecoder::Status::Run) {
        error = code::kHeaderRunListBad;
        return std::nullopt;
    }
    return first.cluster;
}

bool write_records(ImageFile& f, Loaded& l, OfflineResult& r) {
    const std::uint8_t* rec = l.record(3).data();
    if (f.write(l.g.mft_record_offset(3), rec, l.g.record_size) != l.g.record_size) {
        r = fail(code::kShortMftRecordWrite);
        return false;
    }
    if (f.write(l.g.mirror_record_offset(3), rec, l.g.record_size) != l.g.record_size) {
        r = fail(code::kShortMirrorRecordWrite);
        return false;
    }
    return true;
}

}  // namespace

OfflineResult read_volume(const std::string& image, std::uint32_t sector_size, VolumeView& out) {
    ImageFile f(image);
    if (!f.ok()) return fail(code::kStartBootSector);
    Loaded l;
    OfflineResult r =
        load_records(f, sector_size, l, code::kRecord3MultiSectorLoad, code::kShortMftRecords);
    if (r.code != drv::kNoError) return r;
    out.geometry = l.g;
    out.bitmap_runs = l.bitmap_runs;
    out.bitmap_sectors = l.bitmap_sectors;
    if (!read_bitmap(f, l, out.bitmap)) return fail(code::kShortProtectedBitmap);
    out.record3.assign(l.record(3).begin(), l.record(3).end());
    drv::LastErrorCode error = drv::kNoError;
    out.header_cluster = stream_cluster(l, error);
    r.code = error;
    r.header_cluster = out.header_cluster;
    return r;
}

OfflineResult create_header_stream(const std::string& image, std::uint32_t sector_size) {
    ImageFile f(image);
    if (!f.ok()) return fail(code::kStartBootSector);
    Loaded l;
    OfflineResult r =
        load_records(f, sector_size, l, code::kRecord3MultiSectorLoad, code::kShortMftRecords);
    if (r.code != drv::kNoError) return r;
    drv::LastErrorCode error = drv::kNoError;
    if (auto existing = stream_cluster(l, error); existing || error != drv::kNoError) {
        r.code = error;
        r.header_cluster = existing;
        return r;
    }

    // Step 6: the highest free cluster becomes the header cluster; its bitmap sector goes
    // back to disk first, so a crash after it loses one cluster and never shares one.
    std::vector<std::uint8_t> bitmap;
    if (!read_bitmap(f, l, bitmap)) return fail(code::kShortNewStreamBitmap);
    const auto cluster = highest_free_cluster(bitmap, l.g.total_clusters());
    if (!cluster) return fail(code::kNoFreeCluster);
    bitmap[*cluster / 8] |= std::uint8_t(1u << (*cluster % 8));
    const auto where = locate_bitmap_sector(*cluster, l.bitmap_runs, l.g);
    if (!where) return fail(where.error());
    if (f.write(where->disk_offset, bitmap.data() + where->index * l.g.sector_size,
                l.g.sector_size) != l.g.sector_size)
        return fail(code::kShortBitmapSectorWrite);

    // Steps 7 and 9: record 3 with the new attribute, to the MFT and its mirror.
    if (const drv::LastErrorCode c =
            insert_header_stream(l.record(3), l.g.record_size, *cluster, l.g.cluster_size);
        c != drv::kNoError)
        return fail(c);
    if (!multi_sector_prepare(l.record(3), l.g.record_size))
        return fail(code::kRecord3PrepareCreate);
    if (!write_records(f, l, r)) return r;

    // Step 10: a fresh header, mode Off.
    std::vector<std::uint8_t> sector(l.g.sector_size);
    drv::ProtectionHeader{}.encode(sector);
    if (f.write(*cluster * l.g.cluster_size, sector.data(), sector.size()) != sector.size())
        return fail(code::kShortNewHeaderWrite);
    r.header_cluster = cluster;
    return r;
}

OfflineResult remove_header_stream(const std::string& image, std::uint32_t sector_size) {
    ImageFile f(image);
    if (!f.ok()) return fail(code::kStartBootSector);
    Loaded l;
    OfflineResult r =
        load_records(f, sector_size, l, code::kRecord3MultiSectorRemove, code::kShortMftReread);
    if (r.code != drv::kNoError) return r;
    const AttributeRef a =
        find_attribute(l.record(3), l.g.record_size, kAttributeData, kHeaderStreamNameLength);
    if (a.result == FindResult::Corrupt) return fail(code::kRecord3ListCorruptRemove);
    if (a.result == FindResult::NotPresent) return fail(code::kHeaderStreamAbsent);
    if (const drv::LastErrorCode c = remove_attribute(l.record(3), l.g.record_size, a.offset);
        c != drv::kNoError)
        return fail(c);
    if (!multi_sector_prepare(l.record(3), l.g.record_size))
        return fail(code::kRecord3PrepareRemove);
    write_records(f, l, r);
    return r;
}

drv::LastErrorCode read_header(const std::string& image, std::uint32_t sector_size,
                               drv::ProtectionHeader& out) {
    VolumeView v;
    const OfflineResult r = read_volume(image, sector_size, v);
    if (r.code != drv::kNoError) return r.code;
    if (!v.header_cluster) return code::kHeaderStreamAbsent;
    ImageFile f(image);
    std::vector<std::uint8_t> sector(sector_size);
    if (f.read(*v.header_cluster * v.geometry.cluster_size, sector.data(), sector.size()) !=
        sector.size())
        return code::kShortHeaderSector;
    return drv::ProtectionHeader::decode(sector, out);
}

bool write_header(const std::string& image, std::uint32_t sector_size,
                  const drv::ProtectionHeader& header) {
    VolumeView v;
    if (read_volume(image, sector_size, v).code != drv::kNoError || !v.header_cluster) return false;
    std::vector<std::uint8_t> sector(sector_size);
    header.encode(sector);
    ImageFile f(image);
    return f.write(*v.header_cluster * v.geometry.cluster_size, sector.data(), sector.size()) ==
           sector.size();
}

}  // namespace zv::test
