#pragma once
// The logic of the console's two password dialogs, for the window to wire up:
// "zorvik Kennwort ändern" (a new protection password for the marked PCs) and
// "Authentifizieren" (a password whose digest the console then knows).
#include <string>
#include <vector>

#include "console/core/console.h"

namespace zv::console {

class NewPasswordDialog {
  public:
    enum class Field { NewPassword, Confirmation, ConsolePassword };

    NewPasswordDialog(Console& console, gui::Dialogs& dialogs) : console_(console), dialogs_(dialogs) {}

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

class AuthenticateDialog : public PasswordPrompt {
  public:
    // The window shows the dialog with an emptied field and returns the text on "Ok".
    using Show = std::function<std::optional<std::string>()>;
    explicit AuthenticateDialog(Show show) : show_(std::move(show)) {}
    std::optional<std::string> ask_password() override { return show_(); }

  private:
    Show show_;
};

}  // namespace zv::console
