#pragma once
// The Manager's windows: sign-in, main window, commit dialog, deactivation dialog. They
// only show what the presenters hold and hand clicks to them.
#include <QButtonGroup>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTimeEdit>
#include <QTreeWidget>
#include <functional>

#include "manager/commit_presenter.h"
#include "manager/deactivate_presenter.h"
#include "manager/main_presenter.h"
#include "manager/qt/overlay_bar_widget.h"
#include "manager/signin_presenter.h"

namespace zv::manager {

// Runs `f` on the window thread (workers hand their changes over with it).
void post_to_window_thread(std::function<void()> f);

// "Anmeldung zorvik".
class SignInWindow : public QDialog {
  public:
    explicit SignInWindow(SignInPresenter& presenter);
    void refresh();
    QLineEdit* password() { return password_; }
    QPushButton* sign_in_button() { return sign_in_; }
    QPushButton* cancel_button() { return cancel_; }
    QPushButton* activate_button() { return activate_; }
    QPushButton* commit_button() { return commit_; }
    QPushButton* deactivate_button() { return deactivate_; }

    void reject() override;  // Escape and the close box end the program

  private:
    void field(SignInPresenter::FieldAfter after);
    SignInPresenter& presenter_;
    QLineEdit* password_;
    QPushButton* sign_in_;
    QPushButton* cancel_;
    QPushButton* activate_;
    QPushButton* commit_;
    QPushButton* deactivate_;
};

// The task panels in the order of the task list.
enum class Task { protection, drives, usb, advanced, update, scheduler, password, info };

class MainWindow : public QMainWindow {
  public:
    explicit MainWindow(MainPresenter& presenter);
    void refresh();
    void show_task(Task task);

    QListWidget* tasks() { return tasks_; }
    QStackedWidget* panels() { return panels_; }
    QPushButton* activate_button() { return activate_; }
    QPushButton* deactivate_button() { return deactivate_; }
    QPushButton* commit_button() { return commit_; }
    QLabel* status_label() { return status_label_; }
    QLabel* drive_status() { return drive_status_; }
    QLabel* picture() { return picture_; }
    QLabel* status_bar_user() { return bar_user_; }
    QLabel* status_bar_state() { return bar_state_; }
    QTreeWidget* drive_list() { return drives_; }
    QGroupBox* drive_bar() { return drive_bar_; }
    QGroupBox* details_bar() { return details_bar_; }
    QPushButton* protect_drive() { return protect_drive_; }
    QPushButton* unprotect_drive() { return unprotect_drive_; }
    QAbstractButton* usb_radio(int level) { return usb_->button(level); }
    QAbstractButton* tray_radio(int mode) { return tray_->button(mode); }
    QAbstractButton* shutdown_radio(int choice) { return shutdown_->button(choice); }
    QLineEdit* current_password() { return current_; }
    QLineEdit* new_password() { return fresh_; }
    QLineEdit* confirm_password() { return confirm_; }
    QPushButton* change_button() { return change_; }
    QPushButton* update_button() { return update_; }
    QLabel* update_label() { return update_label_; }
    QLabel* usage_label() { return usage_; }
    // One bar per protected drive, in the order of the usage lines.
    std::vector<OverlayBarWidget*> usage_bars() const;
    QLabel* info_label() { return info_; }

    // Asked before the window closes (a running update run).
    std::function<bool()> may_close;
    // The update run behind "Windows Update"; the program wires it.
    std::function<void()> start_update;
    // The window has closed: the program ends.
    std::function<void()> on_closed;

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    QWidget* protection_panel();
    QWidget* drive_panel();
    QWidget* usb_panel();
    QWidget* advanced_panel();
    QWidget* update_panel();
    QWidget* password_panel();
    QWidget* info_panel();
    void refresh_drives();
    void refresh_usage();

    MainPresenter& presenter_;
    QListWidget* tasks_;
    QStackedWidget* panels_;
    QPushButton* activate_ = nullptr;
    QPushButton* deactivate_ = nullptr;
    QPushButton* commit_ = nullptr;
    QLabel* status_label_ = nullptr;
    QLabel* drive_status_ = nullptr;
    QLabel* picture_ = nullptr;
    QLabel* usage_ = nullptr;
    QWidget* usage_bars_ = nullptr;
    QLabel* bar_user_;
    QLabel* bar_state_;
    QTreeWidget* drives_ = nullptr;
    QGroupBox* drive_bar_ = nullptr;
    QGroupBox* details_bar_ = nullptr;
    QLabel* details_ = nullptr;
    QPushButton* protect_drive_ = nullptr;
    QPushButton* unprotect_drive_ = nullptr;
    QButtonGroup* usb_ = nullptr;
    QButtonGroup* tray_ = nullptr;
    QButtonGroup* shutdown_ = nullptr;
    QLineEdit* current_ = nullptr;
    QLineEdit* fresh_ = nullptr;
    QLineEdit* confirm_ = nullptr;
    QPushButton* change_ = nullptr;
    QPushButton* update_ = nullptr;
    QLabel* update_label_ = nullptr;
    QLabel* info_ = nullptr;
    bool filling_ = false;  // radio buttons set from the presenter, not clicked
    Task current_task_ = Task::protection;
};

// "Änderungen übernehmen".
class CommitDialog : public QDialog {
  public:
    explicit CommitDialog(CommitPresenter& presenter, QWidget* parent = nullptr);
    void refresh();
    void open_modal();  // shows the question panel and waits until the dialog closes
    QPushButton* yes_button() { return yes_; }
    QPushButton* no_button() { return no_; }
    QPushButton* cancel_button() { return cancel_; }
    QStackedWidget* panels() { return panels_; }
    QLabel* status() { return status_; }
    void reject() override;  // no way out while the commit runs

  private:
    CommitPresenter& presenter_;
    QStackedWidget* panels_;
    QPushButton* yes_;
    QPushButton* no_;
    QPushButton* cancel_;
    QLabel* status_;
};

// "Deaktivieren".
class DeactivateDialog : public QDialog {
  public:
    explicit DeactivateDialog(DeactivatePresenter& presenter, QWidget* parent = nullptr);
    void refresh();
    QComboBox* options() { return options_; }
    QLabel* option_text() { return text_; }
    QSpinBox* count() { return count_; }
    QDateEdit* date() { return date_; }
    QTimeEdit* time() { return time_; }
    QPushButton* run_button() { return run_; }
    QPushButton* cancel_button() { return cancel_; }
    void reject() override;

  private:
    DeactivatePresenter& presenter_;
    QComboBox* options_;
    QLabel* text_;
    QLabel* count_label_;
    QSpinBox* count_;
    QDateEdit* date_;
    QTimeEdit* time_;
    QPushButton* run_;
    QPushButton* cancel_;
    bool filling_ = false;
};

// Qt's date and time of a TDateTime, and back.
QDateTime to_qt_datetime(TDateTime t);
TDateTime from_qt_datetime(const QDateTime& t);

}  // namespace zv::manager
