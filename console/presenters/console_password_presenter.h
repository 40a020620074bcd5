#pragma once
// "Kennwort verwalten": the console password changed after the old one, with its
// confirmation.
#include <string>

#include "console/core/console.h"
#include "gui/dialogs.h"

namespace zv::console {

// ---- "Kennwort verwalten" --------------------------------------------------------------

class ConsolePasswordDialog {
  public:
    enum class Field { Old, New, Confirmation };
    ConsolePasswordDialog(Console& console, gui::Dialogs& dialogs)
        : console_(console), dialogs_(dialogs) {}
    void open();
    // Enter in `field`: the next field, or "Speichern" from the last. True when it closes.
    bool enter(Field field);
    // "Speichern": true when stored and the dialog closes.
    bool save();

    std::string old_password, new_password, confirmation;
    Field focus = Field::Old;

  private:
    Console& console_;
    gui::Dialogs& dialogs_;
};

}  // namespace zv::console
