#include "manager/drive_facts.h"

#include <fstream>
#include <sstream>

#include "control/ufunc.h"
#include "platform/system_info.h"

namespace zv::manager {

namespace fs = std::filesystem;

std::map<std::string, fs::path> parse_mount_points(std::string_view text) {
    std::map<std::string, fs::path> out;
    std::istringstream in{std::string(text)};
    for (std::string line; std::getline(in, line);) {
        if (const auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        std::istringstream words(line);
        std::string drive, where;
        if (!(words >> drive >> where)) continue;
        if (drive.size() == 1) drive += ':';
        if (drive.size() != 2 || drive[1] != ':' ||
            !std::isalpha(static_cast<unsigned char>(drive[0])))
            continue;
        drive[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(drive[0])));
        // Only absolute paths: a relative one would depend on where the Manager was started.
        if (!fs::path(where).is_absolute()) continue;
        out[drive] = where;
    }
    return out;
}

std::map<std::string, fs::path> load_mount_points(const platform::StationPaths& paths) {
    std::ifstream in(paths.root / "mounts.conf");
    std::stringstream text;
    text << in.rdbuf();
    return parse_mount_points(text.str());
}

std::string mount_fs_type(std::string_view mountinfo, const fs::path& where) {
    std::istringstream in{std::string(mountinfo)};
    std::string found;
    for (std::string line; std::getline(in, line);) {
        // id parent major:minor root mount-point options [optional...] - type source super
        std::istringstream words(line);
        std::string id, parent, dev, root, point;
        if (!(words >> id >> parent >> dev >> root >> point)) continue;
        if (point != where.string()) continue;
        const auto dash = line.find(" - ");
        if (dash == std::string::npos) continue;
        std::istringstream rest(line.substr(dash + 3));
        std::string type;
        rest >> type;
        found = type;  // the last mount on a point is the one seen
    }
    if (found == "fuseblk" || found == "ntfs3" || found == "ntfs" || found == "fuse.ntfs-3g")
        return "NTFS";
    return found;
}

std::optional<VolumeFacts> mounted_facts(const fs::path& where) {
    const std::string type = mount_fs_type(platform::mount_table(), where);
    if (type.empty()) return std::nullopt;
    std::error_code ec;
    const auto space = fs::space(where, ec);
    if (ec) return std::nullopt;
    VolumeFacts f;
    f.filesys = type;
    f.total = static_cast<std::int64_t>(space.capacity);
    f.free = static_cast<std::int64_t>(space.available);
    f.source = DriveFactsSource::mounted;
    return f;
}

std::optional<VolumeFacts> overlay_facts(DriverCalls& calls, const std::string& letter) {
    const auto usage = calls.DriveClusterUsage(letter);
    if (!usage) return std::nullopt;
    VolumeFacts f;
    f.filesys = "NTFS";  // the driver loads over nothing else
    // The driver counts in 512-byte sectors.
    f.free = static_cast<std::int64_t>(usage->free_map_clusters * usage->sectors_per_cluster * 512);
    f.source = DriveFactsSource::overlay;
    return f;
}

DriveFacts station_drive_facts(const platform::StationPaths& paths, DriverCalls& calls) {
    return [paths, &calls](const std::string& letter) -> std::optional<VolumeFacts> {
        const auto points = load_mount_points(paths);
        if (const auto it = points.find(letter); it != points.end())
            if (auto f = mounted_facts(it->second)) return f;
        return overlay_facts(calls, letter);
    };
}

}  // namespace zv::manager
