#pragma once
// Applies the loader's NTFS steps synchronously to an image file: the same helpers, the
// same order of reads and writes, the same last-error codes, without the request path.
// Tests use it to check the on-disk result against the real NTFS tools.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "driver/ntfs.h"
#include "driver/protection_header.h"

namespace zv::test {

struct OfflineResult {
    drv::LastErrorCode code = drv::kNoError;  // of the failing step
    std::uint32_t detail1 = 0;
    std::uint32_t detail2 = 0;
    std::optional<std::uint64_t> header_cluster;
};

// What a load reads: geometry, the cluster bitmap (as the loader's buffer: allocated size,
// runs read in order) and the header stream's cluster when record 3 has one.
struct VolumeView {
    drv::ntfs::Geometry geometry;
    std::vector<drv::ntfs::Run> bitmap_runs;
    std::uint64_t bitmap_sectors = 0;
    std::vector<std::uint8_t> bitmap;
    std::vector<std::uint8_t> record3;  // after the multi-sector check
    std::optional<std::uint64_t> header_cluster;

    bool cluster_used(std::uint64_t cluster) const {
        return cluster / 8 < bitmap.size() && (bitmap[cluster / 8] >> (cluster % 8)) & 1;
    }
};

// Reads the volume as a load does. A code when any step fails.
OfflineResult read_volume(const std::string& image, std::uint32_t sector_size, VolumeView& out);

// Creates the header stream (highest free cluster, bitmap sector, record 3 in MFT and
// mirror, fresh header with mode Off). A volume that already has one is left alone.
OfflineResult create_header_stream(const std::string& image, std::uint32_t sector_size);

// Removes the header stream from record 3 in MFT and mirror; its cluster stays marked.
OfflineResult remove_header_stream(const std::string& image, std::uint32_t sector_size);

// Header sector of the volume's header stream: decode code, and the header on no error.
drv::LastErrorCode read_header(const std::string& image, std::uint32_t sector_size,
                               drv::ProtectionHeader& out);
bool write_header(const std::string& image, std::uint32_t sector_size,
                  const drv::ProtectionHeader& header);

}  // namespace zv::test
