#pragma once
// What the overlay bar of one protected drive shows: how full, from which share it turns
// amber and red, its colour now, the words on it and the sentence behind it. The widget
// (qt/overlay_bar_widget.h) only draws this.
#include <string>

#include "manager/main_presenter.h"

namespace zv::manager {

struct OverlayBar {
    std::string letter;
    int fill_percent = 0;  // 0 to 100
    int warning_percent = kOverlayWarningPercent;
    int critical_percent = kOverlayCriticalPercent;
    UsageLevel level = UsageLevel::ok;
    std::string caption;  // on the bar: "78 % belegt"
    std::string detail;   // the full sentence (tool tip and the line beside it)
};

OverlayBar overlay_bar(const OverlayUsage& usage);

}  // namespace zv::manager
