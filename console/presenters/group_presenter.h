#pragma once
// The group list's dialogs: a duplicate name, renaming or moving unsortiert, a vanished row,
// and the question what becomes of a deleted group's stations.
#include <string>

#include "console/core/console.h"
#include "gui/dialogs.h"

namespace zv::console {

class GroupPresenter {
  public:
    GroupPresenter(Console& console, gui::Dialogs& dialogs)
        : console_(console), dialogs_(dialogs) {}
    // "Gruppe hinzufügen": false keeps the dialog open (duplicate name).
    bool add(const std::string& name);
    // "Gruppe umbenennen" opens its dialog only when this is true (else it shows why).
    bool may_rename_selected();
    // "Speichern" of that dialog: false keeps it open.
    bool rename_selected(const std::string& new_name);
    void delete_selected();
    void move_selected(Direction direction);

  private:
    Console& console_;
    gui::Dialogs& dialogs_;
};

}  // namespace zv::console
