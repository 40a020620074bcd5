#include "testing/disk_images.h"

#include <fstream>

#include "base/bytes.h"
#include "driver/commit_journal.h"  // crc32
#include "testing/files.h"
#include "testing/image_tools.h"

namespace zv::test {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kMiB = 1u << 20;

std::string place_file_systems(const fs::path& image, std::uint32_t sector,
                               const std::vector<PartSpec>& parts,
                               const std::vector<MadePart>& made) {
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (parts[i].fs == Fs::None) continue;
        const fs::path part = image.string() + ".part";
        const std::string format = parts[i].fs == Fs::Ntfs
                                       ? mkntfs_command(sector, 4096)
                                       : std::string("mkfs.vfat -S ") + std::to_string(sector);
        const Command c = make_image(part, made[i].size / kMiB, format);
        if (c.status != 0) return "format partition " + std::to_string(i + 1) + ": " + c.output;
        const Command d = shell(
            "dd if=" + part.string() + " of=" + image.string() +
            " bs=1M conv=notrunc,sparse status=none seek=" + std::to_string(made[i].offset / kMiB));
        fs::remove(part);
        if (d.status != 0) return "dd: " + d.output;
    }
    return {};
}

std::string blank(const fs::path& image, std::uint64_t mib) {
    { std::ofstream(image, std::ios::binary | std::ios::trunc); }
    std::error_code ec;
    fs::resize_file(image, mib * kMiB, ec);
    return ec ? "resize: " + ec.message() : std::string();
}

}  // namespace

bool can_make_4k_gpt() {
    return missing_tool({"root", "/dev/loop-control", "losetup", "sgdisk"}).empty();
}

std::string make_gpt_disk(const fs::path& image, std::uint64_t mib, std::uint32_t sector,
                          const std::vector<PartSpec>& parts, std::vector<MadePart>* made_out,
                          const std::string& sgdisk_extra) {
    if (auto e = blank(image, mib); !e.empty()) return e;
    std::string args = sgdisk_extra;
    std::vector<MadePart> made;
    std::uint64_t at = kMiB;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::uint64_t first = at / sector;
        const std::uint64_t last = (at + parts[i].mib * kMiB) / sector - 1;
        const std::string n = std::to_string(i + 1);
        args += " -n " + n + ":" + std::to_string(first) + ":" + std::to_string(last) + " -t " + n +
                ":" + parts[i].gpt_code;
        made.push_back({at, parts[i].mib * kMiB});
        at += parts[i].mib * kMiB;
    }
    std::string device = image.string();
    std::string loop;
    if (sector != 512) {
        const Command l = shell("losetup -b " + std::to_string(sector) + " -f --show " + device);
        if (l.status != 0) return "losetup: " + l.output;
        loop = l.output.substr(0, l.output.find('\n'));
        device = loop;
    }
    const Command g = shell("sgdisk" + args + " " + device);
    if (!loop.empty()) shell("losetup -d " + loop);
    if (g.status != 0) return "sgdisk: " + g.output;
    if (made_out) *made_out = made;
    return place_file_systems(image, sector, parts, made);
}

std::string make_mbr_disk(const fs::path& image, std::uint64_t mib,
                          const std::vector<PartSpec>& parts, std::vector<MadePart>* made_out) {
    if (auto e = blank(image, mib); !e.empty()) return e;
    std::string script = "label: dos\n";
    std::vector<MadePart> made;
    std::uint64_t at = kMiB;
    bool extended = false;
    std::uint64_t logical_total = 0;
    for (const PartSpec& p : parts)
        if (p.logical) logical_total += (p.mib + 1) * kMiB;
    for (const PartSpec& p : parts) {
        if (p.logical && !extended) {
            script += "start=" + std::to_string(at / 512) +
                      ", size=" + std::to_string(logical_total / 512) + ", type=5\n";
            extended = true;
        }
        if (p.logical) at += kMiB;  // the EBR's own MiB
        char type[8];
        std::snprintf(type, sizeof type, "%x", p.mbr_type);
        script += "start=" + std::to_string(at / 512) +
                  ", size=" + std::to_string(p.mib * kMiB / 512) + ", type=" + type + "\n";
        made.push_back({at, p.mib * kMiB});
        at += p.mib * kMiB;
    }
    const fs::path script_file = image.string() + ".sfdisk";
    { std::ofstream(script_file) << script; }
    const Command s = shell("sfdisk -q " + image.string() + " < " + script_file.string());
    fs::remove(script_file);
    if (s.status != 0) return "sfdisk: " + s.output + "\n" + script;
    if (made_out) *made_out = made;
    return place_file_systems(image, 512, parts, made);
}

void refresh_gpt_crcs(const fs::path& image, std::uint32_t sector) {
    const std::uint64_t size = fs::file_size(image);
    for (const std::uint64_t lba : {std::uint64_t(1), size / sector - 1}) {
        std::vector<std::uint8_t> h = read_bytes(image, lba * sector, sector);
        const std::uint64_t entries = load_le64(h.data() + 72);
        const std::uint64_t length =
            std::uint64_t(load_le32(h.data() + 80)) * load_le32(h.data() + 84);
        if (length <= (1u << 20)) {
            const auto e = read_bytes(image, entries * sector, length);
            store_le32(h.data() + 88, drv::crc32(e));
        }
        const std::uint32_t header_size = load_le32(h.data() + 12);
        store_le32(h.data() + 16, 0);
        store_le32(h.data() + 16, drv::crc32(std::span<const std::uint8_t>(
                                      h.data(), std::min<std::size_t>(header_size, h.size()))));
        write_bytes(image, lba * sector, h);
    }
}

}  // namespace zv::test
