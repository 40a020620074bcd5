#include "statusdisplay/tray_images.h"

#include <QPainter>
#include <QPainterPath>

namespace zv::statusdisplay {
namespace {

QPainterPath shield(qreal s) {
    QPainterPath path;
    path.moveTo(s * 0.5, s * 0.03);
    path.lineTo(s * 0.93, s * 0.17);
    path.cubicTo(s * 0.93, s * 0.6, s * 0.75, s * 0.83, s * 0.5, s * 0.98);
    path.cubicTo(s * 0.25, s * 0.83, s * 0.07, s * 0.6, s * 0.07, s * 0.17);
    path.closeSubpath();
    return path;
}

void draw_shield(QPainter& p, qreal s, QColor fill, QColor edge) {
    p.setPen(QPen(edge, qMax(1.0, s / 16)));
    p.setBrush(fill);
    p.drawPath(shield(s));
}

// A padlock centred in the shield; `open` lifts the shackle off its left post.
void draw_lock(QPainter& p, qreal s, bool open) {
    const qreal line = qMax(1.5, s / 10);
    const QRectF body(s * 0.3, s * 0.45, s * 0.4, s * 0.3);
    QPen pen(Qt::white, line, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const qreal left = s * 0.37, right = s * 0.63, top = s * 0.22;
    QPainterPath shackle;
    if (open) {
        const qreal lift = s * 0.1;
        shackle.moveTo(right, body.top());
        shackle.lineTo(right, top + s * 0.08 - lift);
        shackle.arcTo(QRectF(left, top - lift, right - left, s * 0.16), 0, 180);
        shackle.lineTo(left, top + s * 0.12 - lift);
    } else {
        shackle.moveTo(left, body.top());
        shackle.lineTo(left, top + s * 0.08);
        shackle.arcTo(QRectF(left, top, right - left, s * 0.16), 180, -180);
        shackle.lineTo(right, body.top());
    }
    p.drawPath(shackle);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRect(body);
}

// A circular arrow: the changes are being written.
void draw_turning_arrow(QPainter& p, qreal s) {
    const qreal line = qMax(1.5, s / 9);
    const QRectF ring(s * 0.28, s * 0.27, s * 0.44, s * 0.44);
    p.setPen(QPen(Qt::white, line, Qt::SolidLine, Qt::FlatCap));
    p.setBrush(Qt::NoBrush);
    p.drawArc(ring, 100 * 16, 280 * 16);
    // Arrow head at the arc's start (top, pointing to the right).
    const QPointF tip(ring.center().x() + s * 0.1, ring.top());
    QPainterPath head;
    head.moveTo(tip + QPointF(s * 0.08, 0));
    head.lineTo(tip + QPointF(-s * 0.06, -s * 0.11));
    head.lineTo(tip + QPointF(-s * 0.06, s * 0.11));
    head.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawPath(head);
}

void draw_gear(QPainter& p, qreal s) {
    const QPointF c(s / 2, s / 2);
    QPainterPath gear;
    const int teeth = 8;
    for (int i = 0; i < teeth; ++i) {
        QTransform t;
        t.translate(c.x(), c.y());
        t.rotate(360.0 * i / teeth);
        gear.addPolygon(t.map(QPolygonF(QRectF(-s * 0.08, -s * 0.47, s * 0.16, s * 0.2))));
    }
    gear.addEllipse(c, s * 0.34, s * 0.34);
    gear.setFillRule(Qt::WindingFill);
    QPainterPath hole;
    hole.addEllipse(c, s * 0.13, s * 0.13);
    p.setPen(QPen(QColor(50, 55, 65), qMax(1.0, s / 20)));
    p.setBrush(QColor(120, 128, 140));
    p.drawPath(gear.simplified().subtracted(hole));
}

void draw_info(QPainter& p, qreal s) {
    p.setPen(QPen(QColor(20, 60, 130), qMax(1.0, s / 20)));
    p.setBrush(QColor(40, 110, 210));
    p.drawEllipse(QRectF(s * 0.05, s * 0.05, s * 0.9, s * 0.9));
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(s * 0.42, s * 0.18, s * 0.16, s * 0.16));
    p.drawRect(QRectF(s * 0.42, s * 0.4, s * 0.16, s * 0.42));
}

}  // namespace

QPixmap draw_tray_image(TrayImage image, int size) {
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    switch (image) {
        case TrayImage::ProtectionOn:
            draw_shield(p, s, QColor(40, 160, 70), QColor(15, 80, 30));
            draw_lock(p, s, false);
            break;
        case TrayImage::ProtectionOff:
            draw_shield(p, s, QColor(210, 50, 40), QColor(110, 20, 15));
            draw_lock(p, s, true);
            break;
        case TrayImage::Configure:
            draw_gear(p, s);
            break;
        case TrayImage::Information:
            draw_info(p, s);
            break;
        case TrayImage::Committing:
            draw_shield(p, s, QColor(40, 100, 200), QColor(15, 45, 110));
            draw_turning_arrow(p, s);
            break;
    }
    return pm;
}

QIcon tray_icon(TrayImage image) {
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64}) icon.addPixmap(draw_tray_image(image, size));
    return icon;
}

}  // namespace zv::statusdisplay
