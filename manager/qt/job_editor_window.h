#pragma once
// "zorvik Scheduler": the job tree with its "Export" column, the details panel with the pages
// "Details" and "Zeitplan", the auto-logon panel, tool bar and menus. The widgets only show
// JobEditorPresenter::state() and hand the user's actions to the presenter.
#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "gui/qt_dialogs.h"
#include "manager/job_editor_presenter.h"

namespace zv::manager {

class JobEditorWindow : public QDialog {
  public:
    explicit JobEditorWindow(JobEditorPresenter& presenter, QWidget* parent = nullptr);

    // Shows the state as it is now; the presenter calls it after every change.
    void refresh();
    // Closing asks the presenter first (the reload question), whichever way it is closed.
    void done(int result) override;

    // For tests and screenshots.
    QTreeWidget* tree() { return tree_; }
    QWidget* details_panel() { return details_; }
    QTabWidget* pages() { return pages_; }
    QStackedWidget* front() { return front_; }
    QAction* action_new() { return new_; }
    QAction* action_edit() { return edit_; }
    QAction* action_activate() { return activate_; }
    QAction* action_deactivate() { return deactivate_; }
    QAction* action_delete() { return delete_; }
    QAction* action_export() { return export_; }
    QAction* action_import() { return import_; }
    QAction* action_alogon() { return alogon_; }
    QAction* action_close() { return close_; }
    QPushButton* save_button() { return save_; }
    QPushButton* cancel_button() { return cancel_; }
    QLineEdit* name_field() { return name_; }
    QLineEdit* run_field() { return run_; }
    QLineEdit* user_field() { return user_; }
    QLineEdit* password_field() { return password_; }
    QLineEdit* start_field() { return start_; }
    QComboBox* interval_list() { return interval_; }
    QComboBox* duration_list() { return duration_; }
    QCheckBox* run_once_box() { return run_once_; }
    QSpinBox* timeout_spin() { return timeout_; }
    QLabel* summary_label() { return summary_; }
    QCheckBox* weekday_box(int day) { return days_[static_cast<std::size_t>(day)]; }
    QCheckBox* alogon_enabled_box() { return al_enabled_; }
    QLineEdit* alogon_user_field() { return al_user_; }
    QPushButton* alogon_save_button() { return al_save_; }

  private:
    void build_actions();
    QWidget* build_details();
    QWidget* build_details_page();
    QWidget* build_schedule_page();
    QWidget* build_alogon();
    void rebuild_tree();
    void refresh_fields();
    void refresh_alogon();
    void item_selected();

    JobEditorPresenter& presenter_;
    bool closing_ = false;

    QAction* new_ = nullptr;
    QAction* edit_ = nullptr;
    QAction* activate_ = nullptr;
    QAction* deactivate_ = nullptr;
    QAction* delete_ = nullptr;
    QAction* export_ = nullptr;
    QAction* import_ = nullptr;
    QAction* alogon_ = nullptr;
    QAction* close_ = nullptr;
    QAction* menu_new_ = nullptr;
    QAction* menu_delete_ = nullptr;

    QStackedWidget* front_ = nullptr;
    QTreeWidget* tree_ = nullptr;
    std::vector<std::string> tree_shown_;  // what the tree was last built from
    QWidget* details_ = nullptr;
    QTabWidget* pages_ = nullptr;
    std::array<QLabel*, 2> headers_{};
    QLineEdit* name_ = nullptr;
    QCheckBox* active_ = nullptr;
    QLineEdit* run_ = nullptr;
    QLineEdit* params_ = nullptr;
    QLineEdit* user_ = nullptr;
    QLineEdit* password_ = nullptr;
    QComboBox* interval_ = nullptr;
    QLabel* start_label_ = nullptr;
    QLineEdit* start_ = nullptr;
    QComboBox* duration_ = nullptr;
    QCheckBox* run_once_ = nullptr;
    QLabel* timeout_label_ = nullptr;
    QSpinBox* timeout_ = nullptr;
    QCheckBox* lock_ = nullptr;
    QButtonGroup* job_end_ = nullptr;
    QGroupBox* daily_ = nullptr;
    QGroupBox* weekly_ = nullptr;
    QGroupBox* monthly_ = nullptr;
    QSpinBox* xday_ = nullptr;
    std::array<QCheckBox*, 7> days_{};
    QRadioButton* by_day_ = nullptr;
    QRadioButton* by_weekday_ = nullptr;
    QSpinBox* day_of_month_ = nullptr;
    QComboBox* ordinal_ = nullptr;
    QComboBox* weekday_ = nullptr;
    QLabel* summary_ = nullptr;
    QPushButton* save_ = nullptr;
    QPushButton* cancel_ = nullptr;

    QCheckBox* al_enabled_ = nullptr;
    std::array<QCheckBox*, 5> al_options_{};
    QLineEdit* al_shown_ = nullptr;
    QLineEdit* al_user_ = nullptr;
    QLineEdit* al_password_ = nullptr;
    QLineEdit* al_domain_ = nullptr;
    QPushButton* al_save_ = nullptr;
};

// Shows the editor modally over `parent` until it closes. `presenter` lives as long as the
// program (its reload flag outlives each showing); boxes and file dialogs given here are
// centred on the editor while it shows.
void open_job_editor(QWidget* parent, JobEditorPresenter& presenter,
                     gui::QtDialogs* dialogs = nullptr, gui::QtFileDialogs* files = nullptr);

// What the Manager wires to "Zeitplaner öffnen...": one presenter for the program run with
// Qt boxes, the PAM check and the station's settings; each call shows the editor modally.
std::function<void(QWidget* parent)> job_editor_opener(const platform::Registry& registry,
                                                       const platform::StationPaths& paths,
                                                       gui::Clock& clock);

}  // namespace zv::manager
