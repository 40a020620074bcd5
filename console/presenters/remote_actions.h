#pragma once
// What the main window asks of the file-transfer side of the console: the remote job editor,
// the installer push and the service log. The window passes its own view of the list, since
// these flows read the focused row and walk the marked rows in list order.
#include <string>
#include <vector>

namespace zv::console {

struct ListSelection {
    std::string focused;              // computer name of the focused row; empty when none
    std::vector<std::string> marked;  // computer names of the marked rows, top to bottom
    std::vector<std::string> rows;    // every row of the station list, top to bottom
};

class RemoteActions {
  public:
    virtual ~RemoteActions() = default;
    // "Zeitplaner öffnen...": fetch the focused PC's job list, edit it, push it to the marked.
    virtual void open_scheduler(const ListSelection& selection) = 0;
    // "&zorvik Remoteupdate" and Ctrl+U: the dialog "zorvik Update".
    virtual void remote_update(const ListSelection& selection) = 0;
    // Ctrl+L: fetch and show the focused PC's service log.
    virtual void fetch_log(const ListSelection& selection) = 0;
};

}  // namespace zv::console
