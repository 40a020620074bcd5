#include "gui/app.h"

#include <QCoreApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <cstdlib>

#include "gui/translate.h"

namespace zv::gui {
namespace {

// One catalog context: the German text alone is the key (gui/translate.h).
std::string qt_translate(const char*, const char* text) {
    return QCoreApplication::translate(kCatalogContext, text).toUtf8().toStdString();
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

QString qtranslate(const char* context, const char* text) {
    return to_qt(translate(context, text));
}

QStringList translation_folders() {
    QStringList dirs;
    const QByteArray own = qgetenv("ZV_TRANSLATIONS");
    if (!own.isEmpty()) dirs << QString::fromLocal8Bit(own);
    const QString bin = QCoreApplication::applicationDirPath();
    dirs << bin + QStringLiteral("/../share/zorvik/translations")  // installed: /usr/bin
         << bin + QStringLiteral("/../translations")               // the build tree
         << QString::fromUtf8(kTranslationsFolder);
    return dirs;
}

bool load_catalog(QTranslator& translator, const QLocale& locale, const QString& own) {
    QStringList names;
    if (!own.isEmpty()) names << own;
    names << QString::fromUtf8(kCatalogName);
    for (const QString& dir : translation_folders())
        for (const QString& name : names)
            if (translator.load(locale, name, QStringLiteral("_"), dir)) return true;
    return false;
}

bool load_qt_german(QTranslator& translator) {
    return translator.load(QStringLiteral("qtbase_de"),
                           QLibraryInfo::path(QLibraryInfo::TranslationsPath));
}

bool install_catalogs(QTranslator& own, QTranslator& qt, const QLocale& locale,
                      const QString& catalog) {
    if (load_catalog(own, locale, catalog)) return QCoreApplication::installTranslator(&own);
    if (load_qt_german(qt)) QCoreApplication::installTranslator(&qt);
    return false;
}

bool has_display(const std::function<const char*(const char*)>& getenv_fn) {
    auto get = [&](const char* name) -> bool {
        const char* v = getenv_fn ? getenv_fn(name) : std::getenv(name);
        return v && *v;
    };
    return get("DISPLAY") || get("WAYLAND_DISPLAY") || get("QT_QPA_PLATFORM");
}

Application::Application(int& argc, char** argv, const char* name, const char* catalog)
    : app_(argc, argv) {
    QCoreApplication::setApplicationName(QString::fromUtf8(name));
    QCoreApplication::setOrganizationName(QStringLiteral("zorvik"));
    QApplication::setWindowIcon(shield_icon());
    // QLocale::system() reads LC_ALL, LC_MESSAGES and LANG itself, so LANG=en_US.UTF-8
    // gives English even where that locale was never generated. German needs no catalog of
    // ours, but Qt's own buttons are English without theirs.
    install_catalogs(translator_, qt_translator_, QLocale::system(), QString::fromUtf8(catalog));
    set_translator(qt_translate);
}

}  // namespace zv::gui
