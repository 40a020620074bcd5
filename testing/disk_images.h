#pragma once
// Partitioned disk images for the tests: GPT tables written by sgdisk (on a loop device of
// 4096-byte sectors when asked), MBR tables with logical partitions written by sfdisk, file
// systems by mkntfs and mkfs.vfat placed into their partitions, and the patches that make a
// table bad the way a damaged disk is.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace zv::test {

enum class Fs { None, Ntfs, Vfat };

struct PartSpec {
    std::uint64_t mib = 0;
    std::string gpt_code;       // sgdisk's short type code: "ef00", "0700", "2700", "8300"
    std::uint8_t mbr_type = 0;  // 0x07, 0x0c, 0x83; logical partitions go in order after 4
    Fs fs = Fs::None;
    bool logical = false;  // MBR: inside the extended partition
};

struct MadePart {
    std::uint64_t offset = 0;  // bytes
    std::uint64_t size = 0;
};

// Partitions start at 1 MiB and follow each other, each logical one 1 MiB after the
// previous (room for its EBR). Empty text: made; otherwise what failed.
std::string make_gpt_disk(const std::filesystem::path& image, std::uint64_t mib,
                          std::uint32_t sector, const std::vector<PartSpec>& parts,
                          std::vector<MadePart>* made = nullptr,
                          const std::string& sgdisk_extra = "");
std::string make_mbr_disk(const std::filesystem::path& image, std::uint64_t mib,
                          const std::vector<PartSpec>& parts,
                          std::vector<MadePart>* made = nullptr);

// After bytes of a GPT were changed on purpose: both headers' entry and header CRCs
// recomputed, so only the change itself is wrong.
void refresh_gpt_crcs(const std::filesystem::path& image, std::uint32_t sector);

// Whether 4096-byte-sector GPTs can be made here (root and a loop device).
bool can_make_4k_gpt();

}  // namespace zv::test
