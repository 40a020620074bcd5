#pragma once
// Secure mode in the window: the stations that asked to be enrolled, each accepted after the
// administrator compared its fingerprint, and the move of marked enrolled stations to
// `secure`. Questions and results through the dialogs; texts through gui::tr.
#include <string>
#include <vector>

#include "console/core/console.h"
#include "gui/dialogs.h"

namespace zv::console {

class SecurePresenter {
  public:
    SecurePresenter(Console& console, gui::Dialogs& dialogs)
        : console_(console), dialogs_(dialogs) {}

    // One row per pending station: name, address, fingerprint (the list of the dialog).
    struct PendingRow {
        std::string name, address, fingerprint;
    };
    std::vector<PendingRow> pending_rows() const;
    // "Anmeldungen": each pending station asked for in turn, with its fingerprint; the
    // number accepted.
    std::size_t review_pending();
    // "Sicheren Modus einschalten" on the marked rows, once confirmed. False when nothing
    // was sent (declined, or a marked station is not enrolled).
    bool move_to_secure(const std::vector<std::string>& marked);

  private:
    Console& console_;
    gui::Dialogs& dialogs_;
};

}  // namespace zv::console
