#include "console/presenters/new_password_presenter.h"

#include "common/command_words.h"
#include "gui/translate.h"

namespace zv::console {

void NewPasswordDialog::open() {
    new_password.clear();
    confirmation.clear();
    focus = Field::ConsolePassword;
}

bool NewPasswordDialog::save(const std::vector<std::string>& marked) {
    const bool console_ok = console_password == console_.session_password();
    if (new_password == confirmation && console_ok) {
        console_.send_command(command::kSetPassword, new_password, Target::Selection, marked);
        console_.add_known_password(new_password);
        return true;
    }
    if (!console_ok) {
        dialogs_.error("Fehler", gui::tr_noop("Falsches ZvCons Kennwort!"));
        focus = Field::ConsolePassword;
        return false;
    }
    dialogs_.error(
        "", gui::tr_noop("Kennwörter stimmen nicht überein.\nBitte wiederholen Sie die Eingabe!"));
    new_password.clear();
    confirmation.clear();
    focus = Field::NewPassword;
    return false;
}

}  // namespace zv::console
