#pragma once
// The station database's dialogs: the offer of a new database when none is found, why it
// could not be made or opened, and every later database error ("Datenbankfehler").
#include "console/core/console.h"
#include "gui/dialogs.h"

namespace zv::console {

class DatabasePresenter {
  public:
    // Becomes the core's error handler; `dialogs` must outlive the core.
    DatabasePresenter(Console& console, gui::Dialogs& dialogs);
    // Opens the database, offering to create it from the template when missing. False when
    // declined (then closing writes nothing) or when it cannot be created or opened.
    bool open();

  private:
    Console& console_;
    gui::Dialogs& dialogs_;
};

}  // namespace zv::console
