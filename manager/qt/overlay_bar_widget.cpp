#include "manager/qt/overlay_bar_widget.h"

#include <QPainter>

namespace zv::manager {

namespace {
QString to_qt(const std::string& s) { return QString::fromStdString(s); }
}  // namespace

OverlayBarWidget::OverlayBarWidget(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void OverlayBarWidget::set_bar(const OverlayBar& bar) {
    bar_ = bar;
    setToolTip(to_qt(bar.detail));
    setAccessibleName(to_qt(bar.letter + " " + bar.caption));
    update();
}

QColor OverlayBarWidget::fill_colour(UsageLevel level) {
    switch (level) {
        case UsageLevel::critical:
            return QColor(0xC6, 0x28, 0x28);
        case UsageLevel::warning:
            return QColor(0xF0, 0xA0, 0x20);
        case UsageLevel::ok:
            break;
    }
    return QColor(0x4C, 0xA0, 0x50);
}

QSize OverlayBarWidget::sizeHint() const {
    const int h = fontMetrics().height() + 8;
    return {fontMetrics().horizontalAdvance(to_qt(bar_.caption)) + 80, h};
}

QSize OverlayBarWidget::minimumSizeHint() const { return {120, fontMetrics().height() + 8}; }

void OverlayBarWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect frame = rect().adjusted(0, 0, -1, -1);
    p.fillRect(frame, palette().color(QPalette::Base));
    const int inner = frame.width() - 1;
    const int fill = inner * bar_.fill_percent / 100;
    if (fill > 0)
        p.fillRect(QRect(frame.left() + 1, frame.top() + 1, fill, frame.height() - 1),
                   fill_colour(bar_.level));
    // Where amber and red begin.
    for (const int at : {bar_.warning_percent, bar_.critical_percent}) {
        const int x = frame.left() + 1 + inner * at / 100;
        p.setPen(QPen(at == bar_.critical_percent ? fill_colour(UsageLevel::critical)
                                                  : fill_colour(UsageLevel::warning),
                      2));
        p.drawLine(x, frame.top() + 1, x, frame.bottom());
    }
    p.setPen(palette().color(QPalette::Mid));
    p.drawRect(frame);
    p.setPen(palette().color(QPalette::Text));
    p.drawText(frame, Qt::AlignCenter, to_qt(bar_.caption));
}

}  // namespace zv::manager
