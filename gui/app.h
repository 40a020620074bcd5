#pragma once
// What every window program does first: a QApplication with the program's name and icon,
// UTF-8 texts, the catalog of the system's language, and the presenters' translate()
// routed to Qt's translation lookup.

#include <QApplication>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <QTranslator>
#include <functional>
#include <string>
#include <string_view>

#include "gui/translate.h"

namespace zv::gui {

inline QString to_qt(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}
inline std::string from_qt(const QString& text) { return text.toUtf8().toStdString(); }

// translate() for widget code, as a QString.
QString qtranslate(const char* context, const char* text);

// The catalog's one context (gui/translate.h) and where the installed catalogs live.
inline constexpr const char kCatalogContext[] = "zorvik";
inline constexpr const char kTranslationsFolder[] = "/usr/share/zorvik/translations";

// Folders searched for zorvik_LANG.qm, first match wins: $ZV_TRANSLATIONS, next to the
// program when installed (../share/zorvik/translations), the build tree, the fixed folder.
QStringList translation_folders();
// Loads the catalog for `locale` into `translator`; false when there is none (German).
bool load_catalog(QTranslator& translator, const QLocale& locale);

// A display to open windows on: DISPLAY or WAYLAND_DISPLAY, or a Qt platform chosen
// explicitly (QT_QPA_PLATFORM, e.g. "offscreen" in tests and screenshots).
bool has_display(const std::function<const char*(const char*)>& getenv_fn = nullptr);

class Application {
  public:
    // `name` is the program name (settings, window class); the icon is the shield.
    Application(int& argc, char** argv, const char* name);
    QApplication& qt() { return app_; }
    int exec() { return QApplication::exec(); }

  private:
    QApplication app_;
    QTranslator translator_;
};

}  // namespace zv::gui
