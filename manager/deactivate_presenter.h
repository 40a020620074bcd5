#pragma once
// "Deaktivieren": protection off until switched on by hand, for a number of restarts, for
// the rest of the day, or until a chosen date and time. Each only prepares the next start.
#include <functional>
#include <optional>
#include <string>

#include "base/datetime.h"
#include "manager/main_presenter.h"
#include "manager/manager_env.h"

namespace zv::manager {

enum class DeactivateOption { Permanent = 0, Restarts = 1, Today = 2, Until = 3 };

// The start of the day after `now` (local).
std::optional<TDateTime> end_of_today(TDateTime now);
// The whole day of `date` plus the time of day of `time`.
std::optional<TDateTime> until_of(TDateTime date, TDateTime time);
// "Schutz wird nach dem Neustart\nbis zum 13.12.2026 09:30:00 deaktiviert"; the time is
// left out at midnight.
std::string until_label(TDateTime until);

// Protection off for good on every fixed drive, whatever its state; true when all took it.
bool deactivate_now(DriverCalls& calls);

class DeactivatePresenter {
  public:
    DeactivatePresenter(ManagerEnv& env, MainPresenter& main,
                        std::function<TDateTime()> now = now_tdatetime);

    // Opened by the sign-in window (true) or the main window (false).
    void show(bool from_sign_in);
    void choose(DeactivateOption option);
    void set_count(int count);
    void set_date(TDateTime date) { date_ = date; }
    void set_time(TDateTime time) { time_ = time; }

    DeactivateOption option() const { return option_; }
    const std::string& option_text() const { return option_text_; }
    bool count_visible() const { return option_ == DeactivateOption::Restarts; }
    bool date_visible() const { return option_ == DeactivateOption::Until; }
    int count() const { return count_; }
    TDateTime date() const { return date_; }
    TDateTime time() const { return time_; }
    bool from_sign_in() const { return from_sign_in_; }

    // "Ausführen"; false when a drive refused (the dialog stays open, nothing claimed).
    bool execute();
    void cancel();

    std::function<void()> close;      // hide the dialog
    std::function<void()> show_main;  // when opened from the main window
    std::function<void()> on_change;

  private:
    void closed();
    ManagerEnv& env_;
    MainPresenter& main_;
    std::function<TDateTime()> now_;
    DeactivateOption option_ = DeactivateOption::Permanent;
    std::string option_text_;
    int count_ = 1;
    TDateTime date_ = 0;
    TDateTime time_ = 0;
    bool from_sign_in_ = false;
};

}  // namespace zv::manager
