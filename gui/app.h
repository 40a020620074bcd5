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

// The catalog's file name: zorvik_LANG.qm, as the station package installs it (the desktop
// package depends on that one). The console package goes without the station and carries its
// own copy, zorvik-console_LANG.qm, which zvcons looks for first.
inline constexpr const char kCatalogName[] = "zorvik";
inline constexpr const char kConsoleCatalogName[] = "zorvik-console";

// Folders searched for the catalog, first match wins: $ZV_TRANSLATIONS, next to the
// program when installed (../share/zorvik/translations), the build tree, the fixed folder.
QStringList translation_folders();
// Loads the catalog for `locale` into `translator`, in each folder first under the name
// `own` (when given), then as kCatalogName; false when there is none (German).
bool load_catalog(QTranslator& translator, const QLocale& locale, const QString& own = {});
// Loads Qt's own German texts (the standard buttons of message boxes, the text fields'
// context menus) for windows that stay in German; false when the machine has none
// (Debian's qt6-translations-l10n).
bool load_qt_german(QTranslator& translator);
// The catalogs for `locale` installed: ours (load_catalog) where there is one, else Qt's
// German texts, so a message box's buttons speak the language of the window around them.
// True when ours was installed.
bool install_catalogs(QTranslator& own, QTranslator& qt, const QLocale& locale,
                      const QString& catalog);

// A display to open windows on: DISPLAY or WAYLAND_DISPLAY, or a Qt platform chosen
// explicitly (QT_QPA_PLATFORM, e.g. "offscreen" in tests and screenshots).
bool has_display(const std::function<const char*(const char*)>& getenv_fn = nullptr);

class Application {
  public:
    // `name` is the program name (settings, window class); the icon is the shield.
    // `catalog` is the catalog's file name this program's package installs (kCatalogName).
    Application(int& argc, char** argv, const char* name, const char* catalog = kCatalogName);
    QApplication& qt() { return app_; }
    int exec() { return QApplication::exec(); }

  private:
    QApplication app_;
    QTranslator translator_;
    QTranslator qt_translator_;
};

}  // namespace zv::gui
