#pragma once
// The network console's core: the station database and the station table in memory, the
// group list, the command fan-out with its status poll and listener, the digests the console
// knows the PCs' passwords by, and Wake-on-LAN. No dialogs: what the user decides is asked by
// the presenters on top, results come back as values, and a database error goes to the one
// error handler; timers come from gui::Clock.
//
// Threads: the window thread calls everything below; the status listener applies records
// on its own thread. Both take the console lock, so the table, the database and the digest
// list are never changed from two threads at once. ConsoleView callbacks run with that lock
// held, on either thread: a window posts them to its own thread and reads back through the
// snapshot calls. The error handler runs without the lock, on the calling thread.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/records.h"
#include "console/core/network.h"
#include "console/core/station_db.h"
#include "console/core/wake_on_lan.h"
#include "gui/clock.h"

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
    std::string name() const { return record.computer_name; }
};

// What the window shows changes. Called under the console lock (see above).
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

using ArpResolver = std::function<std::optional<Mac>(const std::string& ipv4)>;

struct ConsoleSettings {
    std::filesystem::path database;
    // The address the PCs answer to; empty = the host's first address that is not loopback.
    std::string reply_address;
    Endpoint status_broadcast{"255.255.255.255", kCommandPort};
    std::uint16_t command_port = kCommandPort;
    // Wake-on-LAN target for groups that name none of their own.
    Endpoint wake_target{kWakeBroadcast, kWakePort};
    StatusListener::Options listener;
    std::chrono::milliseconds poll_interval{5000};
    // MAC of a known station's address; empty = the neighbour table (ArpCache), no wait.
    ArpResolver arp;
    // The debug channel ("TCP Execute, PC name: ..."); empty = silent.
    std::function<void(const std::string&)> debug;
};

enum class Target { Selection, Address };

// How a change of the group list ended. A database error has gone to the error handler and
// leaves it Unchanged.
enum class GroupChange { Done, Unchanged, Duplicate, RowMissing, Unsorted };
enum class Direction { Up = -1, Down = 1 };
// What becomes of a deleted group's stations.
enum class GroupStations { Delete, MoveToUnsorted };

// The build number of a "Version" column text: characters 7 to 9 as a decimal number, 0
// when they are not one.
int version_build(const std::string& version_column);
// The "Version" column: the text when it holds "Build-", else "Build-" + text.
std::string version_column(const std::string& product_version);
bool passes_commit_gate(const std::string& product_version);  // builds 223..999
bool passes_update_gate(const std::string& product_version);  // builds 500..999

// The console's database file: $XDG_DATA_HOME/zorvik/stations.db, else
// ~/.local/share/zorvik/stations.db.
std::filesystem::path default_database_path();

class Console {
  public:
    Console(ConsoleSettings settings, gui::Clock& clock, ConsoleView* view = nullptr);
    ~Console();
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    // A database step the user waited for failed (the window shows it).
    void on_database_error(std::function<void(const SqlError&)> handler) {
        database_error_ = std::move(handler);
    }

    // --- database and session -------------------------------------------------------
    const std::filesystem::path& database_path() const { return settings_.database; }
    bool database_exists() const;
    // Writes the template database (and its folder). A failure counts as declined.
    SqlResult<void> create_database();
    // Opens the existing file. A failure counts as declined.
    SqlResult<void> open_database();
    // No database this run: closing writes nothing.
    void decline_database() { declined_ = true; }
    bool creation_declined() const { return declined_; }
    std::string stored_console_password();
    // Sign-in succeeded with this password: it is the "ZvCons Kennwort" of the session and
    // its digest becomes known.
    void signed_in(const std::string& password_utf8);

    // The main window is shown: unsortiert current, group list, station table, a session
    // id, the poll timer and the listener. False (with why) when the listener cannot start.
    bool show(std::string* why);
    // Stops the listener and the timer, renumbers the groups and saves the table.
    void close();
    // "Aktualisieren": a new session id, so every PC reports again.
    void refresh();
    std::uint32_t session_id() const;
    // Status polls sent since the session id was last drawn.
    unsigned polls_this_session() const;
    // "Kennwort verwalten" saved: stores the new console password, makes it the session's
    // copy and its digest known. False when it could not be stored.
    bool change_console_password(const std::string& password_utf8);
    // The listener's port (tests bind port 0).
    std::uint16_t listener_port() const;

    // --- station table --------------------------------------------------------------
    std::vector<StationEntry> stations() const;
    std::optional<StationEntry> station(const std::string& computer_name) const;
    // Position of the last entry with exactly that name, or -1.
    int find_station(const std::string& computer_name) const;
    // Names of the entries of a group, in table order (the station list of that group).
    std::vector<std::string> stations_of_group(const std::string& group) const;
    // How many entries satisfy `pred`, counted under the lock without copying the table.
    std::size_t count_stations(const std::function<bool(const StationEntry&)>& pred) const;
    void load_station_table();
    void apply_status_record(TStatusRecord record);
    void save_station_table();
    // "Rechner löschen" on the selected rows, once confirmed.
    void delete_stations(const std::vector<std::string>& selected);
    // A drop of the selected rows onto a group list entry; false when nothing moved.
    bool move_stations(const std::vector<std::string>& selected, const std::string& group);

    // --- groups -------------------------------------------------------------------------
    std::vector<std::string> group_list() const;
    int current_group() const;
    std::string current_group_name() const;
    void select_group(int position);
    void build_group_list();
    // "Gruppe hinzufügen": Duplicate for a name the list holds.
    GroupChange add_group(const std::string& name);
    // "Gruppe umbenennen" on the selected group; RowMissing when its row is gone.
    GroupChange rename_selected_group(const std::string& new_name);
    // The selected group's name; nothing for unsortiert, which cannot be deleted.
    std::optional<std::string> selected_group_to_delete() const;
    void delete_group(const std::string& name, GroupStations stations);
    // One place up or down; Unsorted when unsortiert is selected, which stays first.
    GroupChange move_group(Direction direction);
    void renumber_groups();
    // Our own per-group Wake-on-LAN target (empty address / port 0 = the default).
    bool set_group_wake_target(const std::string& group, const Endpoint& target);
    Endpoint wake_target_of(const std::string& group);

    // --- fan-out --------------------------------------------------------------------------
    // Sends one command; `data_utf8` travels as Windows-1252. False when a send failed.
    bool send_command(std::string_view code, const std::string& data_utf8, Target target,
                      const std::vector<std::string>& marked = {});
    // The status poll the timer fires.
    void broadcast_status();
    // A result of a flow outside the core (file transfers) in the row's "Hinweis" column.
    void show_row_hint(const std::string& computer_name, const std::string& hint_utf8);
    // The detail panel emptied and every row unmarked (after a command that changes them).
    void clear_selection();

    // --- authentication -----------------------------------------------------------------
    void add_known_password(const std::string& password_utf8);
    bool digest_known(const std::string& digest) const;
    const std::string& session_password() const { return session_password_; }

    // --- Wake-on-LAN --------------------------------------------------------------------
    // "Wake on LAN" on the marked rows, once confirmed; the number of datagrams sent.
    std::size_t wake(const std::vector<std::string>& marked);

  private:
    int find_locked(const std::string& name) const;
    void reindex_locked();
    void reevaluate_locked();
    void report(const SqlError& e);
    void report_async(const SqlError& e);
    // The one error path: `step` runs under the lock and returns its database error, if any,
    // which goes to the error handler once the lock is released. True when there was none.
    template <class Step>
    bool locked(Step&& step);
    std::optional<std::int64_t> group_id_locked(const std::string& name);
    std::uint32_t draw_session_id();
    std::string reply_address() const;

    ConsoleSettings settings_;
    gui::Clock& clock_;
    std::function<void(const SqlError&)> database_error_;
    ConsoleView* view_;
    ConsoleView no_view_;

    mutable std::mutex lock_;
    std::optional<StationDatabase> db_;
    bool declined_ = false;
    std::optional<std::int64_t> unsorted_id_;
    std::vector<StationEntry> entries_;
    std::unordered_map<std::string, std::size_t> last_index_;
    std::vector<std::string> groups_;
    int current_ = 0;
    std::set<std::string> known_digests_;
    std::string session_password_;
    std::uint32_t session_id_ = 0;
    unsigned polls_ = 0;
    std::mt19937 random_;

    DatagramSender sender_;
    std::unique_ptr<gui::Timer> poll_timer_;
    bool polling_ = false;
    std::unique_ptr<StatusListener> listener_;
};

}  // namespace zv::console
