#pragma once
// "zorvik Scheduler": the job list of one PC with menus, tool bar and popup, and the import
// panel that replaces them while an import is chosen. Also the RemoteJobEditor the file
// transfers open, which shows this window modally.
#include <QAction>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QToolBar>
#include <QTreeWidget>
#include <array>
#include <functional>

#include "console/presenters/job_editor.h"
#include "console/presenters/job_editor_presenter.h"
#include "gui/dialogs.h"
#include "gui/qt_clock.h"
#include "gui/qt_dialogs.h"

namespace zv::console {

// Message boxes of the editor: the seam's Yes/No/Cancel carry the editor's own button
// texts where a question has them ("Alle", "Markierte", ...). Boxes sit on the window that
// is modal at the time (the job dialog while it is open).
class JobEditorDialogs : public gui::Dialogs {
  public:
    explicit JobEditorDialogs(QWidget* parent = nullptr) : parent_(parent) {}
    void set_parent(QWidget* parent) { parent_ = parent; }
    gui::Answer show(const gui::Message& message) override;

  private:
    QPointer<QWidget> parent_;
};

class JobListWindow : public QMainWindow, public JobEditorView {
  public:
    explicit JobListWindow(JobEditorPresenter& presenter, QWidget* parent = nullptr);

    void refresh() override;
    void run_job_dialog(JobDialogPresenter& dialog) override;
    void run_autologon_dialog(AutologonPresenter& dialog) override;

    // Runs when the editor really closed (the questions let it).
    std::function<void()> on_closed;

    QTreeWidget* list() { return list_; }
    QTreeWidget* import_list() { return import_list_; }
    QWidget* import_panel() { return import_panel_; }
    QToolBar* tool_bar() { return tools_; }
    QAction* action_import() { return import_; }
    QAction* action_export() { return export_; }
    QAction* action_quit() { return quit_; }
    QAction* action_add() { return add_; }
    QAction* action_remove() { return remove_; }
    QAction* action_configure() { return configure_; }
    QAction* action_enable() { return enable_; }
    QAction* action_disable() { return disable_; }
    QAction* action_options() { return options_; }
    QAction* column_action(JobColumn c) { return columns_[static_cast<std::size_t>(c)]; }
    QPushButton* import_all_button() { return import_all_; }
    QPushButton* import_none_button() { return import_none_; }
    QPushButton* import_accept_button() { return import_accept_; }
    QPushButton* import_cancel_button() { return import_cancel_; }

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void build_actions();
    void build_import_panel();
    void refresh_list();
    void refresh_import();
    void marks_changed();
    int scaled(int width) const;

    JobEditorPresenter& presenter_;
    QTreeWidget* list_ = nullptr;
    QWidget* import_panel_ = nullptr;
    QTreeWidget* import_list_ = nullptr;
    QToolBar* tools_ = nullptr;
    QAction* import_ = nullptr;
    QAction* export_ = nullptr;
    QAction* quit_ = nullptr;
    QAction* add_ = nullptr;
    QAction* remove_ = nullptr;
    QAction* configure_ = nullptr;
    QAction* enable_ = nullptr;
    QAction* disable_ = nullptr;
    QAction* options_ = nullptr;
    std::array<QAction*, kJobColumnCount> columns_{};
    QPushButton* import_all_ = nullptr;
    QPushButton* import_none_ = nullptr;
    QPushButton* import_accept_ = nullptr;
    QPushButton* import_cancel_ = nullptr;
    bool refreshing_ = false;
};

// The editor as the console's file transfers use it: each edit() opens the list window
// modally on the buffer and returns the transfer flag once it closed.
class QtRemoteJobEditor : public RemoteJobEditor {
  public:
    explicit QtRemoteJobEditor(QWidget* parent = nullptr);
    bool edit(std::vector<std::uint8_t>& job_buffer) override;

    // The open window, for tests that drive it; null between edits.
    JobListWindow* window() { return window_; }
    // Runs once the window is shown (tests script the user from there).
    std::function<void(JobListWindow&)> on_shown;

  private:
    QPointer<QWidget> parent_;
    gui::QtClock clock_;
    JobEditorDialogs dialogs_;
    gui::QtFileDialogs files_;
    JobEditorPresenter presenter_;
    JobListWindow* window_ = nullptr;
};

}  // namespace zv::console
