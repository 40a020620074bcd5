#pragma once
// Image files in a temporary folder, volumes made by mkntfs (or any other formatter) and the
// shell tools that check them (ntfs-3g, ntfsinfo, ...), for the tests of the driver.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "testing/files.h"     // read_file, read_bytes, write_bytes
#include "testing/process.h"   // run, shell, have, Command
#include "testing/temp_dir.h"  // TempDir: the tests' scratch folder
#include "testing/tools.h"     // ZV_REQUIRE_TOOLS

namespace zv::test {

// A new sparse file of `mib` MiB at `image`, formatted by `format` (a command line that gets
// the image's path appended, e.g. "mkfs.vfat").
Command make_image(const std::filesystem::path& image, std::uint64_t mib,
                   const std::string& format);

// The size and layout of an NTFS volume made by mkntfs.
struct Geom {
    std::uint64_t mib;
    std::uint32_t sector;
    std::uint32_t cluster;
};
// A name that tells geometries apart in test names and file names: "16M_s512_c4096".
std::string geom_name(const Geom& g);
// The mkntfs command line for a whole-disk volume with these sector and cluster sizes.
std::string mkntfs_command(std::uint32_t sector, std::uint32_t cluster);
Command make_ntfs_image(const std::filesystem::path& image, const Geom& g);

// Whether to try an ntfs-3g mount: it needs root, /dev/fuse and the tool. Under
// ZV_REQUIRE_TOOLS=1 always, so that a machine that cannot mount fails the test loudly.
bool can_mount_ntfs();
// Mounts `image` with ntfs-3g below `dir`, writes and reads a file, unmounts. Empty when it
// worked or could not be tried here (the reason then in `skipped`; never under
// ZV_REQUIRE_TOOLS=1).
std::string mount_write_read(const std::string& image, const std::filesystem::path& dir,
                             std::string& skipped);

}  // namespace zv::test
