#include "console/presenters/console_password_presenter.h"
#include "gui/translate.h"

namespace zv::console {

namespace {

// Its messages stay in front of every window until answered.
gui::Message system_modal_error(const std::string& caption, const std::string& text) {
    return {gui::Icon::error, caption, text, gui::Buttons::ok, gui::Answer::ok, true};
}

}  // namespace

void ConsolePasswordDialog::open() {
    old_password.clear();
    new_password.clear();
    confirmation.clear();
    focus = Field::Old;
}

bool ConsolePasswordDialog::enter(Field field) {
    switch (field) {
        case Field::Old:
            focus = Field::New;
            return false;
        case Field::New:
            focus = Field::Confirmation;
            return false;
        case Field::Confirmation:
            return save();
    }
    return false;
}

bool ConsolePasswordDialog::save() {
    if (new_password.empty() || confirmation.empty()) {
        dialogs_.show(system_modal_error(
            "Fehler", gui::tr_noop("Kennwortinformationen sind nicht vollständig.\nBitte "
                                   "füllen Sie alle Felder aus.")));
        return false;
    }
    if (new_password == confirmation) {
        if (old_password == console_.session_password()) {
            if (!console_.change_console_password(new_password)) return false;
            new_password.clear();
            confirmation.clear();
            return true;
        }
        dialogs_.show(system_modal_error(
            "Fehler", gui::tr_noop("Bitte geben Sie das korrekte alte Kennwort ein.")));
        old_password.clear();
        focus = Field::Old;
        return false;
    }
    new_password.clear();
    confirmation.clear();
    focus = Field::New;
    dialogs_.show(system_modal_error(
        "Fehler",
        gui::tr_noop("Kennwörter stimmen nicht überein.\nBitte wiederholen Sie die Eingabe!")));
    return false;
}

}  // namespace zv::console
