#pragma once
// The job dialog ("Neuer Job", pages "Job" and "Zeitplan") and the auto-logon dialog
// ("Automatische Anmeldung konfigurieren"). They only show the presenter's state and hand
// every edit to it.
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
#include <QTabWidget>
#include <QToolButton>
#include <array>

#include "console/presenters/job_dialog_presenter.h"
#include "console/presenters/job_editor_presenter.h"

namespace zv::console {

class JobDialog : public QDialog {
  public:
    JobDialog(JobDialogPresenter& presenter, QWidget* parent = nullptr);
    void refresh();

    QTabWidget* pages() { return pages_; }
    QLabel* heading(int page) { return headings_[static_cast<std::size_t>(page)]; }
    QLineEdit* name_field() { return name_; }
    QLineEdit* user_field() { return user_; }
    QLineEdit* password_field() { return password_; }
    QLineEdit* run_field() { return run_; }
    QLineEdit* params_field() { return params_; }
    QCheckBox* active_box() { return active_; }
    QToolButton* user_button() { return user_button_; }
    QToolButton* browse_button() { return browse_; }
    QComboBox* interval_list() { return interval_; }
    QLineEdit* start_field() { return start_; }
    QComboBox* duration_list() { return duration_; }
    QRadioButton* power_off_radio() { return power_off_; }
    QRadioButton* restart_radio() { return restart_; }
    QGroupBox* interval_group(int interval) { return groups_[static_cast<std::size_t>(interval)]; }
    QSpinBox* every_n_days() { return xday_; }
    QCheckBox* weekday_box(int day) { return days_[static_cast<std::size_t>(day)]; }
    QRadioButton* by_day_radio() { return by_day_; }
    QRadioButton* by_weekday_radio() { return by_weekday_; }
    QSpinBox* day_of_month() { return day_of_month_; }
    QComboBox* ordinal_list() { return ordinal_; }
    QComboBox* weekday_list() { return weekday_; }
    QCheckBox* lock_box() { return lock_; }
    QLabel* schedule_label() { return schedule_; }
    QPushButton* ok_button() { return ok_; }
    QPushButton* cancel_button() { return cancel_; }
    QPushButton* apply_button() { return apply_; }

  private:
    QWidget* build_job_page();
    QWidget* build_schedule_page();
    void wire();

    JobDialogPresenter& presenter_;
    QTabWidget* pages_ = nullptr;
    std::array<QLabel*, 2> headings_{};
    QLineEdit* name_ = nullptr;
    QLineEdit* user_ = nullptr;
    QLineEdit* password_ = nullptr;
    QLineEdit* run_ = nullptr;
    QLineEdit* params_ = nullptr;
    QCheckBox* active_ = nullptr;
    QToolButton* user_button_ = nullptr;
    QToolButton* browse_ = nullptr;
    QComboBox* interval_ = nullptr;
    QLineEdit* start_ = nullptr;
    QComboBox* duration_ = nullptr;
    QRadioButton* power_off_ = nullptr;
    QRadioButton* restart_ = nullptr;
    std::array<QGroupBox*, 3> groups_{};
    QSpinBox* xday_ = nullptr;
    std::array<QCheckBox*, 7> days_{};
    QRadioButton* by_day_ = nullptr;
    QRadioButton* by_weekday_ = nullptr;
    QSpinBox* day_of_month_ = nullptr;
    QComboBox* ordinal_ = nullptr;
    QComboBox* weekday_ = nullptr;
    QCheckBox* lock_ = nullptr;
    QLabel* schedule_ = nullptr;
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* apply_ = nullptr;
};

class AutologonDialog : public QDialog {
  public:
    AutologonDialog(AutologonPresenter& presenter, QWidget* parent = nullptr);
    void refresh();

    QTabWidget* pages() { return pages_; }
    QCheckBox* enabled_box() { return enabled_; }
    // 0x01 .. 0x10 in the order of the page "Optionen".
    QCheckBox* option_box(std::uint8_t bit);
    QLineEdit* shown_user_field() { return shown_user_; }
    QLineEdit* user_field() { return user_; }
    QLineEdit* password_field() { return password_; }
    QLineEdit* domain_field() { return domain_; }
    QPushButton* ok_button() { return ok_; }
    QPushButton* cancel_button() { return cancel_; }
    QPushButton* apply_button() { return apply_; }

  private:
    AutologonPresenter& presenter_;
    QTabWidget* pages_ = nullptr;
    QCheckBox* enabled_ = nullptr;
    std::array<QCheckBox*, 5> options_{};
    QLineEdit* shown_user_ = nullptr;
    QLineEdit* user_ = nullptr;
    QLineEdit* password_ = nullptr;
    QLineEdit* domain_ = nullptr;
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* apply_ = nullptr;
};

}  // namespace zv::console
