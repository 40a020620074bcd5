#include "gui/app.h"

#include <QCoreApplication>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <cstdlib>

#include "gui/translate.h"

namespace zv::gui {
namespace {

std::string qt_translate(const char* context, const char* text) {
    return QCoreApplication::translate(context, text).toUtf8().toStdString();
}

// The program icon: a blue shield, drawn so no image file has to be installed with it.
QIcon shield_icon() {
    QIcon icon;
    for (int size : {16, 22, 32, 48, 64}) {
        QPixmap pm(size, size);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        const qreal s = size;
        QPainterPath path;
        path.moveTo(s * 0.5, s * 0.06);
        path.lineTo(s * 0.9, s * 0.2);
        path.cubicTo(s * 0.9, s * 0.6, s * 0.72, s * 0.82, s * 0.5, s * 0.96);
        path.cubicTo(s * 0.28, s * 0.82, s * 0.1, s * 0.6, s * 0.1, s * 0.2);
        path.closeSubpath();
        p.setPen(QPen(QColor(20, 50, 110), qMax(1.0, s / 16)));
        p.setBrush(QColor(40, 100, 200));
        p.drawPath(path);
        icon.addPixmap(pm);
    }
    return icon;
}

}  // namespace

QString qtr(const char* context, const char* text) { return to_qt(tr(context, text)); }

bool has_display(const std::function<const char*(const char*)>& getenv_fn) {
    auto get = [&](const char* name) -> bool {
        const char* v = getenv_fn ? getenv_fn(name) : std::getenv(name);
        return v && *v;
    };
    return get("DISPLAY") || get("WAYLAND_DISPLAY") || get("QT_QPA_PLATFORM");
}

Application::Application(int& argc, char** argv, const char* name) : app_(argc, argv) {
    QCoreApplication::setApplicationName(QString::fromUtf8(name));
    QCoreApplication::setOrganizationName(QStringLiteral("zorvik"));
    QApplication::setWindowIcon(shield_icon());
    set_translator(qt_translate);
}

}  // namespace zv::gui
