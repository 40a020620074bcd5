#pragma once
// One way for every window program to picture its windows: started with
// `--screenshots DIR` it fills each window with sample content, renders it with
// save_screenshot() and exits. scripts/screenshots runs every program so.

#include <QWidget>
#include <filesystem>
#include <optional>
#include <string>

#include "gui/dialogs.h"

namespace zv::gui {

// The DIR of `--screenshots DIR` (or `--screenshots=DIR`); nullopt when not asked.
std::optional<std::filesystem::path> screenshot_dir(int argc, char** argv);

// Shows and lays out `window`, renders it below a plain title bar with its caption (no
// window manager draws one offscreen) into `file` (PNG). True when written.
bool save_screenshot(QWidget& window, const std::filesystem::path& file);

// The same for the message box `message` would show.
bool save_message_screenshot(const Message& message, const std::filesystem::path& file);

}  // namespace zv::gui
