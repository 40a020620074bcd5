#pragma once
// The detail panel of the focused PC: its drives and USB level as lines with pictures, and
// whether the PC is protected.
#include <optional>
#include <string>
#include <vector>

#include "common/records.h"

namespace zv::console {

// ---- the detail panel --------------------------------------------------------------------

enum class DetailPicture { DriveMode1, DriveMode2, DriveUnprotected, Usb };

struct DetailLine {
    std::string caption;
    DetailPicture picture;
};

struct DetailPanel {
    std::vector<DetailLine> lines;
    std::optional<bool> pc_protected;  // nullopt: both pictures hidden
    std::string text;
    bool empty() const { return lines.empty() && !pc_protected && text.empty(); }
};

DetailPanel detail_panel_of(const TStatusRecord& record);

enum class DetailPopup { None, Drive, Usb };

}  // namespace zv::console
