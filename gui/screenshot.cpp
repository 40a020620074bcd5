#include "gui/screenshot.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <cstring>

#include "gui/app.h"
#include "gui/qt_dialogs.h"

namespace zv::gui {

std::optional<std::filesystem::path> screenshot_dir(int argc, char** argv) {
    static constexpr const char* kOption = "--screenshots";
    const std::size_t n = std::strlen(kOption);
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], kOption) == 0 && i + 1 < argc)
            return std::filesystem::path(argv[i + 1]);
        if (std::strncmp(argv[i], kOption, n) == 0 && argv[i][n] == '=')
            return std::filesystem::path(argv[i] + n + 1);
    }
    return std::nullopt;
}

bool save_screenshot(QWidget& window, const std::filesystem::path& file) {
    window.show();
    // Twice: the first pass lays out, the second settles size hints that changed with it.
    QApplication::processEvents();
    QApplication::processEvents();
    const QPixmap content = window.grab();

    const int bar = QFontMetrics(window.font()).height() + 10;
    QImage image(content.width() + 2, content.height() + bar + 1, QImage::Format_ARGB32);
    image.fill(QColor(90, 90, 90));
    QPainter p(&image);
    p.fillRect(1, 1, content.width(), bar - 1, QColor(45, 70, 120));
    const QIcon icon = window.windowIcon();
    int text_x = 8;
    if (!icon.isNull()) {
        const int s = bar - 8;
        p.drawPixmap(6, 4, icon.pixmap(s, s));
        text_x = 6 + s + 6;
    }
    QFont f = window.font();
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRect(text_x, 0, content.width() - text_x, bar), Qt::AlignVCenter | Qt::AlignLeft,
               window.windowTitle());
    p.drawPixmap(1, bar, content);
    p.end();
    window.hide();
    std::error_code ec;
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
    return image.save(QString::fromStdString(file.string()), "PNG");
}

bool save_message_screenshot(const Message& message, const std::filesystem::path& file) {
    auto box = make_message_box(message, nullptr);
    box->setWindowModality(Qt::NonModal);  // show() must not block the screenshot run
    return save_screenshot(*box, file);
}

}  // namespace zv::gui
