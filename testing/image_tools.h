#pragma once
// Image files in a temporary folder, volumes made by mkntfs (or any other formatter) and the
// shell tools that check them (ntfs-3g, ntfsinfo, ...), for the tests of the driver.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "testing/temp_dir.h"  // TempDir: the tests' scratch folder

namespace zv::test {

struct Command {
    int status = -1;
    std::string output;  // stdout and stderr together
};

// Runs `cmd` through the shell.
Command run(const std::string& cmd);
// Whether `tool` is on PATH.
bool have(const char* tool);

std::vector<std::uint8_t> read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);
// Up to `size` bytes at `offset`; fewer where the file ends.
std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path, std::uint64_t offset,
                                     std::size_t size);
// Overwrites bytes in place; the file keeps its size unless they reach past its end.
void write_bytes(const std::filesystem::path& path, std::uint64_t offset,
                 const std::vector<std::uint8_t>& bytes);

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

// Whether ntfs-3g can mount here: it needs root, /dev/fuse and the tool.
bool can_mount_ntfs();
// Mounts `image` with ntfs-3g below `dir`, writes and reads a file, unmounts. Empty when it
// worked or could not be tried here (the reason then in `skipped`).
std::string mount_write_read(const std::string& image, const std::filesystem::path& dir,
                             std::string& skipped);

}  // namespace zv::test
