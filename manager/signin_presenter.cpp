#include "manager/signin_presenter.h"

#include "control/ufunc.h"
#include "gui/translate.h"

namespace zv::manager {

SignInPresenter::SignInPresenter(ManagerEnv& env, MainPresenter& main) : env_(env), main_(main) {}

void SignInPresenter::create() {
    const bool on = env_.calls.AnyDriveProtected();
    can_activate_ = !on;
    can_commit_ = can_deactivate_ = on;
    if (on_change) on_change();
}

void SignInPresenter::after_commit() {
    can_activate_ = true;
    can_commit_ = can_deactivate_ = false;
    if (on_change) on_change();
}

bool SignInPresenter::check(const std::string& typed) {
    const std::string digest = DigestToHex(PasswordDigest(Password::from_utf8(typed)));
    if (busy) busy(std::chrono::milliseconds(300));
    // The Manager matches the stored digest only: an all-zero one (no password stored, and
    // storing the default failed) lets nobody in.
    if (!env_.calls.PasswordMatches(Password::from_utf8(typed))) {
        env_.dialogs.show(
            {gui::Icon::error, gui::translate("zvkm", "Fehler"),
             gui::translate("zvkm", "Falsches Kennwort. Geben Sie das Kennwort erneut ein."),
             gui::Buttons::ok, gui::Answer::ok, false});
        main_.pass.clear();
        return false;
    }
    main_.pass = digest;
    return true;
}

SignInPresenter::FieldAfter SignInPresenter::sign_in(const std::string& typed) {
    if (!check(typed)) return {true, true};
    if (show_main) show_main();
    return {false, false};
}

SignInPresenter::FieldAfter SignInPresenter::quick_activate(const std::string& typed) {
    if (!check(typed)) return {true, true};
    main_.do_active();
    // The main window's buttons changed with it; the quick buttons follow.
    if (main_.view().picture == Picture::pending) {
        can_activate_ = false;
        can_deactivate_ = true;
        if (on_change) on_change();
    }
    return {true, false};
}

SignInPresenter::FieldAfter SignInPresenter::quick_commit(const std::string& typed) {
    if (!check(typed)) return {true, true};
    if (open_commit) open_commit();
    return {true, false};
}

SignInPresenter::FieldAfter SignInPresenter::quick_deactivate(const std::string& typed) {
    // A wrong password keeps what was typed, so only the mistake needs fixing.
    if (!check(typed)) return {false, true};
    if (open_deactivation) open_deactivation();
    return {true, false};
}

void SignInPresenter::cancel() {
    if (quit) quit();
}

}  // namespace zv::manager
