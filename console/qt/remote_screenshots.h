#pragma once
#include <filesystem>

namespace zv::console {

// Renders "zorvik Update" in the middle of a run and the log window with sample content
// into DIR/zvcons-update.png and DIR/zvcons-log.png. Nothing leaves this process.
void remote_screenshots(const std::filesystem::path& dir);

}  // namespace zv::console
