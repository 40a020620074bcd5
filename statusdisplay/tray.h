#pragma once
// The status display's widgets: the tray icon with its menu and the about box. They only
// show what the presenter holds and pass clicks on to it.
#include <QAction>
#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <functional>
#include <memory>
#include <string>

#include "statusdisplay/status_presenter.h"

namespace zv::statusdisplay {

// The icon's hints in the system's language (the presenter holds the German ones).
StatusTexts translated_status_texts();

// "Über zorvik 4.0": tool window, stays on top, centred on the screen.
class AboutDialog : public QDialog {
  public:
    explicit AboutDialog(StatusPresenter& presenter);
    void refresh();  // follows presenter.about()
    QLabel& version() { return *version_; }
    QLabel& driver() { return *driver_; }
    QPushButton& close_button() { return *close_; }

    void reject() override;  // Escape

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    StatusPresenter& presenter_;
    QLabel* version_;
    QLabel* driver_;
    QPushButton* close_;
};

class TrayView {
  public:
    using LogLine = std::function<void(const std::string&)>;
    // With `system_tray` false only the menu and the about box exist (tests, screenshots);
    // the log tells every change of the icon either way.
    TrayView(StatusPresenter& presenter, LogLine log, bool system_tray);
    ~TrayView();

    void refresh();  // follows presenter.tray() and presenter.about()
    QMenu& menu() { return menu_; }
    QAction& configure_action() { return *configure_; }
    QAction& info_action() { return *info_; }
    AboutDialog& about() { return about_; }
    QSystemTrayIcon* icon() { return icon_.get(); }

  private:
    StatusPresenter& presenter_;
    LogLine log_;
    QMenu menu_;
    QAction* configure_;
    QAction* info_;
    AboutDialog about_;
    std::unique_ptr<QSystemTrayIcon> icon_;
    std::optional<TrayState> shown_;
};

}  // namespace zv::statusdisplay
