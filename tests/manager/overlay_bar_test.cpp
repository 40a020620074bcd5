// The overlay bar's presenter: fill, level and words from the cluster usage, at the edges
// of the amber and red levels.
#include "manager/overlay_bar.h"

#include <gtest/gtest.h>

namespace zv::manager {
namespace {

TEST(OverlayBar, LevelsAndWordsFromTheUsage) {
    struct Case {
        std::uint64_t used, free;
        int fill;
        UsageLevel level;
        const char* caption;
    };
    const Case cases[] = {
        {0, 1000, 0, UsageLevel::ok, "0 % belegt"},
        {749, 251, 74, UsageLevel::ok, "74 % belegt"},
        {75, 25, 75, UsageLevel::warning, "75 % belegt – bald voll"},
        {899, 101, 89, UsageLevel::warning, "89 % belegt – bald voll"},
        {90, 10, 90, UsageLevel::critical, "90 % belegt – fast voll"},
        {5, 0, 100, UsageLevel::critical, "100 % belegt – fast voll"},  // nothing left
        {0, 0, 100, UsageLevel::critical, "100 % belegt – fast voll"},  // no room at all
    };
    for (const auto& c : cases) {
        const OverlayBar b =
            overlay_bar(overlay_usage("C:", ctl::ClusterUsageRecord{8, c.free, c.used}));
        EXPECT_EQ(b.fill_percent, c.fill) << c.used;
        EXPECT_EQ(b.level, c.level) << c.used;
        EXPECT_EQ(b.caption, c.caption) << c.used;
        EXPECT_EQ(b.letter, "C:");
        EXPECT_EQ(b.warning_percent, 75);
        EXPECT_EQ(b.critical_percent, 90);
        EXPECT_EQ(b.detail, overlay_usage("C:", ctl::ClusterUsageRecord{8, c.free, c.used}).text());
    }
}

}  // namespace
}  // namespace zv::manager
