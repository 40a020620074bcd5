#include "manager/overlay_bar.h"

#include <algorithm>

#include "gui/translate.h"

namespace zv::manager {

OverlayBar overlay_bar(const OverlayUsage& u) {
    OverlayBar b;
    b.letter = u.letter;
    b.fill_percent = std::clamp(u.percent_used, 0, 100);
    b.level = u.level;
    b.caption = std::to_string(b.fill_percent) + gui::translate("zvkm", " % belegt");
    if (u.level == UsageLevel::warning) b.caption += gui::translate("zvkm", " – bald voll");
    if (u.level == UsageLevel::critical) b.caption += gui::translate("zvkm", " – fast voll");
    b.detail = u.text();
    return b;
}

}  // namespace zv::manager
