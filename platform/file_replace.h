#pragma once
// A file replaced whole: written to a fresh temporary in the same folder (a name starting
// with "." that no reader's pattern takes), flushed, given its mode and renamed over the
// old one, so a reader sees the old file or the new one, never a part.
#include <sys/types.h>
#include <filesystem>
#include <string_view>

namespace zv::platform {

// False, and no temporary left behind, when any step fails.
bool replace_file(const std::filesystem::path& path, std::string_view contents, mode_t mode = 0644);

}  // namespace zv::platform
