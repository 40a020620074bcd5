#include "testing/tools.h"

#include <stdlib.h>
#include <unistd.h>

#include <map>

#include "testing/process.h"

namespace zv::test {

bool tools_required() {
    const char* v = std::getenv("ZV_REQUIRE_TOOLS");
    return v != nullptr && std::string_view(v) == "1";
}

std::string missing_tool(std::initializer_list<std::string_view> tools) {
    for (const std::string_view t : tools) {
        const std::string name(t);
        if (name == "root") {
            if (::geteuid() != 0) return name;
        } else if (name.find('/') != std::string::npos) {
            if (::access(name.c_str(), R_OK | W_OK) != 0) return name;
        } else if (!have(name)) {
            return name;
        }
    }
    return {};
}

std::string missing_message(const std::string& tool) {
    // Where each tool comes from on Debian, so the message says what to install.
    static const std::map<std::string, std::string> packages = {
        {"mkntfs", "ntfs-3g"},       {"ntfs-3g", "ntfs-3g"},    {"ntfscat", "ntfs-3g"},
        {"ntfscp", "ntfs-3g"},       {"ntfsinfo", "ntfs-3g"},   {"ntfsfix", "ntfs-3g"},
        {"ntfscluster", "ntfs-3g"},  {"nbdkit", "nbdkit"},      {"nbdfuse", "libnbd-bin"},
        {"nbdinfo", "libnbd-bin"},   {"nbdcopy", "libnbd-bin"}, {"fusermount3", "fuse3"},
        {"/dev/fuse", "fuse3"},      {"qemu-io", "qemu-utils"}, {"qemu-img", "qemu-utils"},
        {"mkfs.vfat", "dosfstools"}, {"umount", "mount"},       {"sgdisk", "gdisk"},
        {"sfdisk", "fdisk"}};
    if (tool == "root") return "these tests need root";
    const auto it = packages.find(tool);
    if (it == packages.end()) return tool + " is missing";
    return tool + " is missing (package " + it->second + "; scripts/setup installs it)";
}

bool extra_check_tool(const std::string& tool) {
    if (missing_tool({tool}).empty()) return true;
    if (tools_required()) ADD_FAILURE() << missing_message(tool) << " (ZV_REQUIRE_TOOLS=1)";
    return false;
}

}  // namespace zv::test
