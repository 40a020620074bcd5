#pragma once
// "zorvik Install Manager 4.0": the tree, one panel per node, the menus. The widgets only
// show InstallPresenter::state() and hand the user's actions to the presenter.

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QPushButton>
#include <QStackedWidget>
#include <QTreeWidget>
#include <array>

#include "installmanager/install_presenter.h"

namespace zv::installmanager {

// "Anmeldung": the password of this PC before its setup is imported.
class SignInDialog : public QDialog {
  public:
    SignInDialog(InstallPresenter& presenter, QWidget* parent);
    QLineEdit* password_field() { return password_; }
    QPushButton* sign_in_button() { return button_; }

  private:
    void try_sign_in();
    InstallPresenter& presenter_;
    QLineEdit* password_;
    QPushButton* button_;
};

// "Über...": name, version and maker; a click on it closes it.
class AboutDialog : public QDialog {
  public:
    explicit AboutDialog(QWidget* parent);
};

class InstallWindow : public QMainWindow {
  public:
    explicit InstallWindow(InstallPresenter& presenter, QWidget* parent = nullptr);

    // Shows the state as it is now; the presenter calls it after every change.
    void refresh();

    // Menu actions, for tests that drive the window.
    QAction* action_open() { return open_; }
    QAction* action_import() { return import_; }
    QAction* action_save() { return save_; }
    QAction* action_save_as() { return save_as_; }
    QAction* action_quit() { return quit_; }
    QAction* action_about() { return about_; }

    QTreeWidget* tree() { return tree_; }
    QTreeWidgetItem* node_item(Node n) { return nodes_[static_cast<std::size_t>(n)]; }
    QStackedWidget* panels() { return panels_; }
    QAbstractButton* version_radio(int version) { return versions_->button(version); }
    QAbstractButton* usb_radio(int level) { return usb_->button(level); }
    QWidget* usb_group() { return usb_group_; }
    QPushButton* activate_button() { return activate_; }
    QPushButton* deactivate_button() { return deactivate_; }
    QLabel* status_label() { return status_label_; }
    QListWidget* drive_list() { return drives_; }
    QLineEdit* new_password() { return new_password_; }
    QLineEdit* current_password() { return current_password_; }
    QCheckBox* crypt_box() { return crypt_; }
    QCheckBox* reboot_box() { return reboot_; }
    QCheckBox* summary_box() { return summary_; }
    SignInDialog* sign_in_dialog() { return sign_in_; }

  private:
    void build_menus();
    QWidget* build_panel(Node node);
    QWidget* panel_controls(Node node);

    InstallPresenter& presenter_;
    QAction* open_ = nullptr;
    QAction* import_ = nullptr;
    QAction* save_ = nullptr;
    QAction* save_as_ = nullptr;
    QAction* quit_ = nullptr;
    QAction* about_ = nullptr;
    QTreeWidget* tree_ = nullptr;
    std::array<QTreeWidgetItem*, kNodeCount> nodes_{};
    QStackedWidget* panels_ = nullptr;
    QButtonGroup* versions_ = nullptr;
    QButtonGroup* usb_ = nullptr;
    QWidget* usb_group_ = nullptr;
    QPushButton* activate_ = nullptr;
    QPushButton* deactivate_ = nullptr;
    QLabel* status_label_ = nullptr;
    QListWidget* drives_ = nullptr;
    QLineEdit* new_password_ = nullptr;
    QLineEdit* current_password_ = nullptr;
    QCheckBox* crypt_ = nullptr;
    QCheckBox* reboot_ = nullptr;
    QCheckBox* summary_ = nullptr;
    SignInDialog* sign_in_ = nullptr;
};

}  // namespace zv::installmanager
