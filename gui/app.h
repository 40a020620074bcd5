#pragma once
// What every window program does first: a QApplication with the program's name and icon,
// UTF-8 texts, and tr() of the presenters routed to Qt's translation lookup.

#include <QApplication>
#include <QString>
#include <functional>
#include <string>
#include <string_view>

namespace zv::gui {

inline QString to_qt(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}
inline std::string from_qt(const QString& text) { return text.toUtf8().toStdString(); }

// tr() for widget code: the presenters' hook, as a QString.
QString qtr(const char* context, const char* text);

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
};

}  // namespace zv::gui
