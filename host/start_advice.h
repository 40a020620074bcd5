#pragma once
// What the administrator reads in nbdkit's log when a volume starts Failed: the three
// numbers of the last error say where a start went wrong, this says what that means and
// what to do, in one sentence.
#include <cstdint>
#include <string>

#include "driver/last_error.h"

namespace zv::host {

struct StartFacts {
    drv::LastError error;
    std::uint32_t served_sector_size = 0;  // what the volume is served with
    std::uint32_t boot_sector_size = 0;    // what its NTFS boot sector says; 0: not NTFS
};

// Bytes per sector an NTFS boot sector (512 bytes at least) gives, or 0 when these bytes
// are no NTFS boot sector. Read straight from the disk, so even a volume the loader could
// not use can be told apart from one served with the wrong sector size.
std::uint32_t ntfs_bytes_per_sector(const std::uint8_t* boot_sector);

// "started unprotected, last error 0x1 (0, 0): ..." with what the code means and what to do.
std::string explain_start_failure(const StartFacts& facts);

}  // namespace zv::host
