#include "console/presenters/sign_in_presenter.h"
#include "gui/translate.h"

namespace zv::console {

// ---- start-up ----------------------------------------------------------------------------

StartupOutcome run_startup(const StartupChecks& checks, gui::Dialogs& dialogs) {
    if (!checks.only_instance()) {
        dialogs.error(kApplicationTitle, gui::tr_noop("Anwendung wurde bereitsgestartet...!"));
        return StartupOutcome::AlreadyRunning;
    }
    if (!checks.is_administrator()) {
        dialogs.error(
            kApplicationTitle,
            gui::tr_noop("Sie verfügen nicht über genügend Rechte. Melden Sie sich bitte als "
                         "Administrator an."));
        return StartupOutcome::NotAdministrator;
    }
    if (!checks.open_database()) return StartupOutcome::NoDatabase;
    return StartupOutcome::Run;
}

void SignInPresenter::open() {
    typed.clear();
    password_ = console_.stored_console_password();
}

bool SignInPresenter::sign_in() {
    if (typed == password_) {
        console_.signed_in(typed);
        return true;
    }
    dialogs_.error(kApplicationTitle, gui::tr_noop("Kennwort ungültig!"));
    typed.clear();
    return false;
}

}  // namespace zv::console
