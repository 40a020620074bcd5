// A file record as read from the MFT: multi-sector check, attribute walks, run lists of
// what is found, then the edits the loader makes (insert, remove, prepare) on the result.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "driver/ntfs.h"

namespace ntfs = zv::drv::ntfs;

namespace {

void decode_found(const std::vector<std::uint8_t>& rec, const ntfs::AttributeRef& a) {
    if (a.result != ntfs::FindResult::Found) return;
    // Exactly the attribute's bytes, so a read past its end is caught.
    const std::vector<std::uint8_t> attr(rec.begin() + a.offset, rec.begin() + a.offset + a.length);
    ntfs::Run runs[4];
    (void)ntfs::decode_run_list(attr, runs);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    // The first byte picks the record size the boot sector would have given.
    const std::uint32_t sizes[] = {512, 1024, 4096, 1000};
    const std::uint32_t record_size = sizes[data[0] % 4];
    std::vector<std::uint8_t> rec(data + 1, data + size);

    ntfs::multi_sector_check(rec, record_size);
    if (rec.size() < record_size) {
        ntfs::multi_sector_prepare(rec, record_size);
        ntfs::find_attribute(rec, record_size, 0x80, 0);
        return 0;
    }
    const auto unnamed = ntfs::find_attribute(rec, record_size, ntfs::kAttributeData, 0);
    const auto named = ntfs::find_attribute(rec, record_size, ntfs::kAttributeData, 10);
    decode_found(rec, unnamed);
    decode_found(rec, named);

    std::vector<std::uint8_t> edited = rec;
    if (ntfs::insert_header_stream(edited, record_size, 0x123456, 4096) == zv::drv::kNoError) {
        const auto again = ntfs::find_attribute(edited, record_size, ntfs::kAttributeData, 10);
        if (again.result == ntfs::FindResult::Found)
            ntfs::remove_attribute(edited, record_size, again.offset);
    }
    if (named.result == ntfs::FindResult::Found)
        ntfs::remove_attribute(rec, record_size, named.offset);
    ntfs::remove_attribute(rec, record_size, std::uint32_t(size));
    if (ntfs::multi_sector_prepare(rec, record_size)) ntfs::multi_sector_check(rec, record_size);
    return 0;
}
