#include "console/qt/pictures.h"

#include <QPainter>
#include <QPainterPath>

namespace zv::console::qt {

namespace {

const QColor kGreen(46, 139, 87);
const QColor kRed(200, 55, 45);
const QColor kGrey(140, 140, 140);
const QColor kBlue(40, 90, 160);

QPainterPath shield(const QRectF& r) {
    QPainterPath p;
    p.moveTo(r.center().x(), r.top());
    p.lineTo(r.right(), r.top() + r.height() * 0.18);
    p.cubicTo(r.right(), r.top() + r.height() * 0.65, r.center().x() + r.width() * 0.2,
              r.bottom() - r.height() * 0.08, r.center().x(), r.bottom());
    p.cubicTo(r.center().x() - r.width() * 0.2, r.bottom() - r.height() * 0.08, r.left(),
              r.top() + r.height() * 0.65, r.left(), r.top() + r.height() * 0.18);
    p.closeSubpath();
    return p;
}

// A monitor with a badge in the lower right corner.
QPixmap monitor(int size, const QColor& badge, bool tick, bool cross) {
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    const QRectF screen(s * 0.06, s * 0.1, s * 0.78, s * 0.56);
    p.setPen(QPen(QColor(60, 60, 70), std::max(1.0, s / 20)));
    p.setBrush(QColor(225, 235, 248));
    p.drawRoundedRect(screen, s * 0.05, s * 0.05);
    p.setBrush(QColor(60, 60, 70));
    p.drawRect(QRectF(s * 0.37, s * 0.66, s * 0.16, s * 0.1));
    p.drawRect(QRectF(s * 0.22, s * 0.76, s * 0.46, s * 0.06));
    const QRectF b(s * 0.48, s * 0.42, s * 0.5, s * 0.56);
    p.setPen(QPen(Qt::white, std::max(1.0, s / 24)));
    p.setBrush(badge);
    p.drawPath(shield(b));
    QPen mark(Qt::white, std::max(1.5, s / 12), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(mark);
    if (tick) {
        p.drawLine(QPointF(b.left() + b.width() * 0.28, b.top() + b.height() * 0.5),
                   QPointF(b.left() + b.width() * 0.45, b.top() + b.height() * 0.66));
        p.drawLine(QPointF(b.left() + b.width() * 0.45, b.top() + b.height() * 0.66),
                   QPointF(b.left() + b.width() * 0.74, b.top() + b.height() * 0.32));
    }
    if (cross) {
        p.drawLine(QPointF(b.left() + b.width() * 0.32, b.top() + b.height() * 0.3),
                   QPointF(b.left() + b.width() * 0.68, b.top() + b.height() * 0.66));
        p.drawLine(QPointF(b.left() + b.width() * 0.68, b.top() + b.height() * 0.3),
                   QPointF(b.left() + b.width() * 0.32, b.top() + b.height() * 0.66));
    }
    if (!tick && !cross) {
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(b.center().x(), b.top() + b.height() * 0.48), s / 22, s / 22);
    }
    return pm;
}

QPixmap drive(int size, const QColor& led) {
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    p.setPen(QPen(QColor(70, 70, 80), 1));
    p.setBrush(QColor(205, 208, 214));
    p.drawRoundedRect(QRectF(s * 0.08, s * 0.3, s * 0.84, s * 0.42), s * 0.08, s * 0.08);
    p.setBrush(led);
    p.drawEllipse(QRectF(s * 0.7, s * 0.45, s * 0.13, s * 0.13));
    return pm;
}

QPixmap usb(int size) {
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    p.setPen(QPen(QColor(60, 60, 70), 1));
    p.setBrush(QColor(60, 60, 70));
    p.drawRoundedRect(QRectF(s * 0.3, s * 0.35, s * 0.4, s * 0.55), s * 0.06, s * 0.06);
    p.setBrush(QColor(200, 200, 205));
    p.drawRect(QRectF(s * 0.36, s * 0.08, s * 0.28, s * 0.27));
    p.setBrush(QColor(60, 60, 70));
    p.drawRect(QRectF(s * 0.41, s * 0.15, s * 0.06, s * 0.08));
    p.drawRect(QRectF(s * 0.53, s * 0.15, s * 0.06, s * 0.08));
    return pm;
}

QIcon sized(const std::function<QPixmap(int)>& draw) {
    QIcon icon;
    for (int s : {16, 24, 32, 48}) icon.addPixmap(draw(s));
    return icon;
}

}  // namespace

QIcon status_icon(StatusPicture picture) {
    switch (picture) {
        case StatusPicture::Protected:
            return sized([](int s) { return monitor(s, kGreen, true, false); });
        case StatusPicture::Unprotected:
            return sized([](int s) { return monitor(s, kRed, false, true); });
        case StatusPicture::Unknown:
            return sized([](int s) { return monitor(s, kGrey, false, false); });
    }
    return {};
}

QIcon detail_icon(DetailPicture picture) {
    switch (picture) {
        case DetailPicture::DriveMode1:
            return sized([](int s) { return drive(s, kGreen); });
        case DetailPicture::DriveMode2:
            return sized([](int s) { return drive(s, QColor(230, 160, 30)); });
        case DetailPicture::DriveUnprotected:
            return sized([](int s) { return drive(s, kRed); });
        case DetailPicture::Usb:
            return sized(usb);
    }
    return {};
}

QPixmap pc_picture(bool is_protected, int size) {
    return monitor(size, is_protected ? kGreen : kRed, is_protected, !is_protected);
}

QIcon command_icon(Command command) {
    switch (command) {
        case Command::ProtectionOn:
            return status_icon(StatusPicture::Protected);
        case Command::ProtectionOff:
            return status_icon(StatusPicture::Unprotected);
        default:
            break;
    }
    return sized([command](int size) {
        QPixmap pm(size, size);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        const qreal s = size;
        QPen pen(kBlue, std::max(1.5, s / 10), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(pen);
        const QRectF r(s * 0.18, s * 0.18, s * 0.64, s * 0.64);
        switch (command) {
            case Command::Commit:  // a tick in a box: take the changes
                p.drawRoundedRect(r, s * 0.08, s * 0.08);
                p.drawLine(QPointF(s * 0.32, s * 0.5), QPointF(s * 0.45, s * 0.64));
                p.drawLine(QPointF(s * 0.45, s * 0.64), QPointF(s * 0.7, s * 0.36));
                break;
            case Command::Restart:  // a circular arrow
                p.drawArc(r, 60 * 16, 300 * 16);
                p.drawLine(QPointF(s * 0.66, s * 0.2), QPointF(s * 0.68, s * 0.36));
                p.drawLine(QPointF(s * 0.68, s * 0.36), QPointF(s * 0.52, s * 0.34));
                break;
            case Command::PowerOff:  // the power symbol
                pen.setColor(kRed);
                p.setPen(pen);
                p.drawArc(r, 120 * 16, 300 * 16);
                p.drawLine(QPointF(s * 0.5, s * 0.1), QPointF(s * 0.5, s * 0.48));
                break;
            case Command::WakeOnLan:  // a sun rising
                pen.setColor(QColor(220, 150, 20));
                p.setPen(pen);
                p.drawArc(QRectF(s * 0.28, s * 0.4, s * 0.44, s * 0.44), 0, 180 * 16);
                p.drawLine(QPointF(s * 0.12, s * 0.62), QPointF(s * 0.88, s * 0.62));
                p.drawLine(QPointF(s * 0.5, s * 0.12), QPointF(s * 0.5, s * 0.28));
                p.drawLine(QPointF(s * 0.2, s * 0.28), QPointF(s * 0.3, s * 0.38));
                p.drawLine(QPointF(s * 0.8, s * 0.28), QPointF(s * 0.7, s * 0.38));
                break;
            default:
                p.drawEllipse(r);
                break;
        }
        return pm;
    });
}

}  // namespace zv::console::qt
