// Job lists come from the registry, from uploaded files and from the console's files.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "common/job_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    for (const zv::JobListResult& r :
         {zv::parse_job_list(bytes), zv::decode_stored_job_list(bytes)}) {
        if (!r) {
            if (r.error().offset > size) std::abort();
            continue;
        }
        // What was read serialises to a list that reads back to the same bytes.
        const auto once = zv::serialize_job_list(*r);
        const auto again = zv::parse_job_list(once);
        if (!again || zv::serialize_job_list(*again) != once) std::abort();
    }
    return 0;
}
