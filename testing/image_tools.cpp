#include "testing/image_tools.h"

#include <fstream>

#include "testing/tools.h"

namespace zv::test {

namespace fs = std::filesystem;

Command make_image(const fs::path& image, std::uint64_t mib, const std::string& format) {
    { std::ofstream(image, std::ios::binary | std::ios::trunc); }
    std::error_code ec;
    fs::resize_file(image, mib << 20, ec);
    if (ec) return Command{-1, "resize " + image.string() + ": " + ec.message()};
    return shell(format + " " + image.string());
}

std::string geom_name(const Geom& g) {
    return std::to_string(g.mib) + "M_s" + std::to_string(g.sector) + "_c" +
           std::to_string(g.cluster);
}

std::string mkntfs_command(std::uint32_t sector, std::uint32_t cluster) {
    return "mkntfs -F -q -f -s " + std::to_string(sector) + " -c " + std::to_string(cluster) +
           " -p 0 -H 0 -S 0";
}

Command make_ntfs_image(const fs::path& image, const Geom& g) {
    return make_image(image, g.mib, mkntfs_command(g.sector, g.cluster));
}

bool can_mount_ntfs() {
    return tools_required() || missing_tool({"root", "/dev/fuse", "ntfs-3g"}).empty();
}

std::string mount_write_read(const std::string& image, const fs::path& dir, std::string& skipped) {
    if (!can_mount_ntfs()) {
        skipped = "no root, /dev/fuse or ntfs-3g";
        return {};
    }
    const fs::path mnt = dir / "mnt";
    fs::create_directories(mnt);
    const Command m = shell("ntfs-3g " + image + " " + mnt.string());
    if (m.status != 0) return "mount: " + m.output;
    std::string err;
    { std::ofstream(mnt / "probe.txt") << "written through ntfs-3g\n"; }
    std::ifstream in(mnt / "probe.txt");
    std::string line;
    std::getline(in, line);
    if (line != "written through ntfs-3g") err = "read back '" + line + "'";
    in.close();
    const Command u = shell("umount " + mnt.string());
    if (u.status != 0) err += " umount: " + u.output;
    return err;
}

}  // namespace zv::test
