// The overlay bar widget draws what its presenter says: the fill up to the share in the
// level's colour, the rest empty, the marks of the levels.
#include "manager/qt/overlay_bar_widget.h"

#include <gtest/gtest.h>
#include <QImage>
#include <QTest>

namespace zv::manager {
namespace {

TEST(OverlayBarWidget, FillsUpToTheShareInTheLevelsColour) {
    const struct {
        std::uint64_t used, free;
        UsageLevel level;
    } cases[] = {
        {40, 60, UsageLevel::ok}, {80, 20, UsageLevel::warning}, {95, 5, UsageLevel::critical}};
    for (const auto& c : cases) {
        OverlayBarWidget w;
        w.set_bar(overlay_bar(overlay_usage("D:", ctl::ClusterUsageRecord{8, c.free, c.used})));
        w.resize(401, 24);
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        const QImage img = w.grab().toImage();
        const int y = 3;  // above the caption
        const QColor fill = OverlayBarWidget::fill_colour(c.level);
        const int share = static_cast<int>(c.used);
        EXPECT_EQ(img.pixelColor(400 * (share - 5) / 100, y), fill) << share;
        EXPECT_NE(img.pixelColor(400 * (share + 3) / 100, y), fill) << share;
        // The marks where amber and red begin, past the fill.
        if (share < 75) {
            EXPECT_EQ(img.pixelColor(1 + 399 * 75 / 100, y),
                      OverlayBarWidget::fill_colour(UsageLevel::warning));
        }
        if (share < 90) {
            EXPECT_EQ(img.pixelColor(1 + 399 * 90 / 100, y),
                      OverlayBarWidget::fill_colour(UsageLevel::critical));
        }
        EXPECT_EQ(w.accessibleName().toStdString(), "D: " + w.bar().caption);
    }
}

}  // namespace
}  // namespace zv::manager
