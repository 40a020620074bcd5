#pragma once
// A station of the console's table and the window's view of the table's changes.
#include <chrono>
#include <string>
#include <vector>

#include <optional>

#include "common/records.h"
#include "secure/identity.h"
#include "secure/mode.h"

namespace zv::console {

// One station: its last status record (texts as the record holds them, Windows-1252) and
// the name of its group (UTF-8, whole: the record's 20-character room slot only mirrors it).
struct StationEntry {
    TStatusRecord record;
    std::string group;
    // When its last status record arrived (epoch: none yet in this run), and whether one
    // arrived in the current session (since the window opened or the last "Aktualisieren").
    std::chrono::system_clock::time_point last_seen{};
    bool answered = false;
    // Secure mode: the station's key once enrolled, and the mode it was moved to. Commands
    // to a station with a key and a mode other than legacy are sealed to that key.
    std::optional<secure::PublicKey> key;
    secure::Mode mode = secure::Mode::legacy;
    std::string name() const { return record.computer_name; }
    bool sealed() const { return key && mode != secure::Mode::legacy; }
    // "3f2a 91c0 ..." or empty.
    std::string fingerprint() const { return key ? secure::fingerprint(*key) : std::string(); }
};

// What the window shows changes. Called with the console lock held, on the window thread or
// the status listener's: a window posts them to its own thread and reads back through the
// snapshot calls.
class ConsoleView {
  public:
    virtual ~ConsoleView() = default;
    // An entry of the current group changed or was added.
    virtual void station_updated(const StationEntry&) {}
    virtual void station_added(const StationEntry&) {}
    // A hint in the row's "Hinweis" column (UTF-8).
    virtual void row_hint(const std::string& /*computer_name*/, const std::string& /*hint*/) {}
    virtual void rows_removed(const std::vector<std::string>& /*computer_names*/) {}
    virtual void station_list_cleared() {}
    // The detail panel is emptied and every row unmarked.
    virtual void selection_cleared() {}
    virtual void group_list_changed() {}
    // A status poll of the current session went out (`round` counts from 1 per session).
    virtual void poll_sent(unsigned /*round*/) {}
};

}  // namespace zv::console
