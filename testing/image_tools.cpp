#include "testing/image_tools.h"

#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>

namespace zv::test {

namespace fs = std::filesystem;

Command run(const std::string& cmd) {
    Command c;
    FILE* p = ::popen((cmd + " 2>&1").c_str(), "r");
    if (!p) return c;
    std::array<char, 4096> buf;
    std::size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) c.output.append(buf.data(), n);
    c.status = ::pclose(p);
    return c;
}

bool have(const char* tool) { return run(std::string("command -v ") + tool).status == 0; }

std::vector<std::uint8_t> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void write_file(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<std::uint8_t> read_bytes(const fs::path& path, std::uint64_t offset,
                                     std::size_t size) {
    std::ifstream in(path, std::ios::binary);
    in.seekg(std::streamoff(offset));
    std::vector<std::uint8_t> b(size);
    in.read(reinterpret_cast<char*>(b.data()), std::streamsize(size));
    b.resize(std::size_t(in.gcount()));
    return b;
}

void write_bytes(const fs::path& path, std::uint64_t offset,
                 const std::vector<std::uint8_t>& bytes) {
    std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(std::streamoff(offset));
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

Command make_image(const fs::path& image, std::uint64_t mib, const std::string& format) {
    { std::ofstream(image, std::ios::binary | std::ios::trunc); }
    std::error_code ec;
    fs::resize_file(image, mib << 20, ec);
    if (ec) return Command{-1, "resize " + image.string() + ": " + ec.message()};
    return run(format + " " + image.string());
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

bool can_mount_ntfs() { return ::geteuid() == 0 && fs::exists("/dev/fuse") && have("ntfs-3g"); }

std::string mount_write_read(const std::string& image, const fs::path& dir,
                             std::string& skipped) {
    if (!can_mount_ntfs()) {
        skipped = "no root, /dev/fuse or ntfs-3g";
        return {};
    }
    const fs::path mnt = dir / "mnt";
    fs::create_directories(mnt);
    const Command m = run("ntfs-3g " + image + " " + mnt.string());
    if (m.status != 0) return "mount: " + m.output;
    std::string err;
    { std::ofstream(mnt / "probe.txt") << "written through ntfs-3g\n"; }
    std::ifstream in(mnt / "probe.txt");
    std::string line;
    std::getline(in, line);
    if (line != "written through ntfs-3g") err = "read back '" + line + "'";
    in.close();
    const Command u = run("umount " + mnt.string());
    if (u.status != 0) err += " umount: " + u.output;
    return err;
}

}  // namespace zv::test
