#pragma once
// Label, size, free space and file system of a drive. A volume mounted on this machine
// answers from its mounted view (what its file system says now). Any other volume answers
// from the driver: no control request reads sectors, so only what the cluster usage of a
// protected volume tells (its free clusters) is known; size and label stay unknown.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "control/dfunc.h"
#include "platform/paths.h"

namespace zv::manager {

enum class DriveFactsSource { none, mounted, overlay };

struct VolumeFacts {
    std::string label;
    std::string filesys;
    std::int64_t total = 0;  // bytes; 0 when unknown
    std::int64_t free = 0;   // bytes free to the caller
    DriveFactsSource source = DriveFactsSource::none;
};

using DriveFacts = std::function<std::optional<VolumeFacts>(const std::string& letter)>;

// ROOT/mounts.conf: lines "C: /mnt/c" ("#" starts a comment). Letters upper case with colon.
std::map<std::string, std::filesystem::path> load_mount_points(const platform::StationPaths& paths);
std::map<std::string, std::filesystem::path> parse_mount_points(std::string_view text);

// The file system type of the mount at `where` from a mountinfo text ("fuseblk" of ntfs-3g
// and "ntfs3" read as "NTFS"); empty when `where` is no mount point there.
std::string mount_fs_type(std::string_view mountinfo, const std::filesystem::path& where);

// Size and free space of a mount point; nullopt when it is not mounted or cannot be read.
std::optional<VolumeFacts> mounted_facts(const std::filesystem::path& where);
// What the cluster usage call gives (Protected or Committing volumes only).
std::optional<VolumeFacts> overlay_facts(DriverCalls& calls, const std::string& letter);

// The mounted view when the drive has a mount point that is mounted, else the driver.
DriveFacts station_drive_facts(const platform::StationPaths& paths, DriverCalls& calls);

}  // namespace zv::manager
