// Screenshots: the option is found, and a window renders to a PNG with its content and a
// title bar above it.
#include <gtest/gtest.h>
#include <QImage>
#include <QLabel>

#include "gui/screenshot.h"
#include "testing/temp_dir.h"

namespace zv::gui {
namespace {

TEST(Screenshot, OptionForms) {
    const char* a[] = {"prog", "--text", "--screenshots", "/tmp/x"};
    const char* b[] = {"prog", "--screenshots=/tmp/y"};
    const char* c[] = {"prog", "--screenshots"};  // no DIR: not asked
    EXPECT_EQ(screenshot_dir(4, const_cast<char**>(a)), std::filesystem::path("/tmp/x"));
    EXPECT_EQ(screenshot_dir(2, const_cast<char**>(b)), std::filesystem::path("/tmp/y"));
    EXPECT_EQ(screenshot_dir(2, const_cast<char**>(c)), std::nullopt);
}

TEST(Screenshot, WindowBecomesAPngTallerThanItsContent) {
    test::TempDir dir;
    QLabel label(QStringLiteral("Kennwörter"));
    label.setWindowTitle(QStringLiteral("Deploystatus"));
    label.resize(200, 50);
    const auto file = dir.path() / "sub" / "label.png";
    ASSERT_TRUE(save_screenshot(label, file));
    QImage image(QString::fromStdString(file.string()));
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.width(), 202);
    EXPECT_GT(image.height(), 60);
}

TEST(Screenshot, MessageBoxRendersWithoutBlocking) {
    test::TempDir dir;
    const auto file = dir.path() / "box.png";
    ASSERT_TRUE(save_message_screenshot(
        {Icon::error, "Fehler", "Text", Buttons::ok, Answer::ok, true}, file));
    EXPECT_FALSE(QImage(QString::fromStdString(file.string())).isNull());
}

}  // namespace
}  // namespace zv::gui
