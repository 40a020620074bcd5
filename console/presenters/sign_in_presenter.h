#pragma once
// Before the window: the start-up checks and why the program must end, and the sign-in
// with the console password.
#include <functional>
#include <string>

#include "console/core/console.h"
#include "gui/dialogs.h"

namespace zv::console {

inline constexpr const char* kApplicationTitle = "zorvik ZvKonsole";
inline constexpr int kHintTimeoutMs = 10000;

// ---- start-up ----------------------------------------------------------------------------

enum class StartupOutcome { Run, AlreadyRunning, NotAdministrator, NoDatabase };

struct StartupChecks {
    std::function<bool()> only_instance;     // false: another copy holds the lock
    std::function<bool()> is_administrator;  // uid 0 or a member of the admin group
    std::function<bool()> open_database;
};

// Runs the checks in order and shows why the program must end.
StartupOutcome run_startup(const StartupChecks& checks, gui::Dialogs& dialogs);

// ---- sign-in -----------------------------------------------------------------------------

class SignInPresenter {
  public:
    SignInPresenter(Console& console, gui::Dialogs& dialogs)
        : console_(console), dialogs_(dialogs) {}
    // On opening: the field is emptied and the console password read afresh.
    void open();
    // "Anmelden" (or Enter): true when the typed text is the password; else the error is
    // shown and the field emptied.
    bool sign_in();
    std::string typed;

  private:
    Console& console_;
    gui::Dialogs& dialogs_;
    std::string password_;
};

}  // namespace zv::console
