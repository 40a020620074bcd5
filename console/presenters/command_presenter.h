#pragma once
// The commands on the marked rows: each action's question before its command word goes out,
// the message when nothing is marked, "Wake on LAN" and "Rechner löschen".
#include <string>
#include <vector>

#include "console/core/console.h"
#include "gui/dialogs.h"

namespace zv::console {

// The console's actions that send a command to the marked rows.
enum class Action {
    Restart,         // "00"
    PowerOff,        // "01"
    ProtectionOn,    // "02"
    ProtectionOff,   // "03"
    NewPassword,     // "05", through the password dialog
    ProtectDrive,    // "06" + drive
    UnprotectDrive,  // "07" + drive
    UsbLevel,        // "08" + digit
    Commit,          // "09"
    WindowsUpdate,   // "20"
};

class CommandPresenter {
  public:
    CommandPresenter(Console& console, gui::Dialogs& dialogs)
        : console_(console), dialogs_(dialogs) {}
    // Shows the selection message when nothing is marked.
    bool selection_check(const std::vector<std::string>& marked);
    // The action's checks and question, then the command. `argument`: drive or level digit.
    // True when sent (for NewPassword: when the password dialog may open).
    bool run(Action action, const std::vector<std::string>& marked,
             const std::string& argument = {});
    // "Wake on LAN": the number of datagrams sent once confirmed.
    std::size_t wake(const std::vector<std::string>& marked);
    // "Rechner löschen": false when not confirmed.
    bool delete_stations(const std::vector<std::string>& marked);

  private:
    Console& console_;
    gui::Dialogs& dialogs_;
};

}  // namespace zv::console
