#pragma once
// The console's main window: menus, the "Steuerung" tool bar page, the group list, the
// station list (report and icon view over one model) and the detail panel. It wires Qt's
// signals to the WindowPresenter and opens the dialogs the presenter asks for.
#include <QListView>
#include <QListWidget>
#include <QMainWindow>
#include <QPointer>
#include <QStackedWidget>
#include <QTreeView>
#include <map>
#include <memory>

#include "console/presenters/window_presenter.h"
#include "console/qt/console_dialogs.h"
#include "console/qt/station_model.h"

class QLabel;
class QMenu;

namespace zv::console::qt {

// The group list: accepts a drop of marked stations.
class GroupList : public QListWidget {
    Q_OBJECT
  public:
    using QListWidget::QListWidget;
    std::function<void(int row)> dropped;

  protected:
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;
};

class MainWindow : public QMainWindow, public WindowHost {
    Q_OBJECT
  public:
    MainWindow(WindowPresenter& presenter, Console& console, gui::Dialogs& dialogs,
               QWidget* parent = nullptr);
    ~MainWindow() override;

    // --- WindowHost
    void close_window() override { close(); }
    void show_view_mode(ViewMode mode) override;
    void unmark_all() override;
    void mark_all() override;
    void open_add_group() override;
    void open_rename_group(const std::string& old_name) override;
    void open_new_password() override;
    void open_console_password() override;
    void open_info() override;
    std::optional<std::string> ask_authentication() override;
    void groups_changed() override;
    void detail_changed() override;
    void menus_changed() override;

    // For tests and screenshots.
    QTreeView* report_view() const { return report_; }
    QListView* icon_view() const { return icons_; }
    GroupList* group_list() const { return groups_; }
    QListWidget* detail_list() const { return detail_list_; }
    QAction* action(Command c, int argument = 0) const;
    StationModel* model() const { return model_; }
    // The pop-ups as they would open now (built afresh each time).
    std::unique_ptr<QMenu> station_menu();
    std::unique_ptr<QMenu> group_menu();
    std::unique_ptr<QMenu> detail_menu();
    // The dialog last opened without blocking (group names, passwords, info).
    QDialog* open_dialog() const { return dialog_; }
    // Tests answer "Authentifizieren" through this instead of a user.
    std::function<void(AuthenticateWindow&)> before_authentication;

    void closeEvent(QCloseEvent* e) override;

  private:
    void build_menus();
    QWidget* build_tool_page();
    QAction* make_action(const MenuEntry& e);
    void fill_menu(QMenu& menu, const std::vector<MenuEntry>& entries);
    void apply_columns();
    void selection_changed();
    void row_clicked(const QModelIndex& index);
    void show_dialog(QDialog* d);

    WindowPresenter& presenter_;
    Console& console_;
    gui::Dialogs& dialogs_;
    StationModel* model_;
    GroupList* groups_;
    QStackedWidget* views_;
    QTreeView* report_;
    QListView* icons_;
    QListWidget* detail_list_;
    QLabel* pc_picture_;
    QLabel* pc_text_;
    std::map<std::pair<Command, int>, QAction*> actions_;
    QPointer<QDialog> dialog_;
    bool closed_ = false;
};

}  // namespace zv::console::qt
