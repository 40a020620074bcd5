#pragma once
// "zorvik Kennwort ändern": a new protection password for the marked PCs, checked against
// the console password and its confirmation.
#include <string>
#include <vector>

#include "console/core/console.h"
#include "gui/dialogs.h"

namespace zv::console {

class NewPasswordDialog {
  public:
    enum class Field { NewPassword, Confirmation, ConsolePassword };

    NewPasswordDialog(Console& console, gui::Dialogs& dialogs)
        : console_(console), dialogs_(dialogs) {}

    // On opening: both new-password fields empty, focus in "ZvCons Kennwort".
    void open();
    // "Speichern": true when the password went out and the dialog closes.
    bool save(const std::vector<std::string>& marked);

    std::string new_password;
    std::string confirmation;
    std::string console_password;
    Field focus = Field::ConsolePassword;

  private:
    Console& console_;
    gui::Dialogs& dialogs_;
};

}  // namespace zv::console
