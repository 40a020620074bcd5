#pragma once
// A click on a row of a PC the console is not authenticated at: for each marked one of
// them the question whether to authenticate now, then the "Authentifizieren" dialog, whose
// password's digest the console then knows.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "console/core/console.h"
#include "gui/dialogs.h"

namespace zv::console {

// The "Authentifizieren" dialog: the typed password, or nothing for "Abbrechen".
class PasswordPrompt {
  public:
    virtual ~PasswordPrompt() = default;
    virtual std::optional<std::string> ask_password() = 0;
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

class AuthenticationPresenter {
  public:
    AuthenticationPresenter(Console& console, gui::Dialogs& dialogs)
        : console_(console), dialogs_(dialogs) {}
    // A click on a row. True when it stopped the drag for the authentication questions.
    bool row_selected(const std::string& computer_name, const std::vector<std::string>& marked,
                      PasswordPrompt& prompt);

  private:
    Console& console_;
    gui::Dialogs& dialogs_;
};

}  // namespace zv::console
