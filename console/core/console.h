#pragma once
// The network console's core as the presenters see it: one owner of the station table, the
// group list, the command fan-out with its status poll and listener, the known passwords and
// Wake-on-LAN, and of the database and the session they share. No dialogs: what the user
// decides is asked by the presenters on top, results come back as values, and a database
// error goes to the one error handler; timers come from gui::Clock.
//
// Threads: the window thread calls everything below; the status listener applies records
// on its own thread. Both take the one console lock (see core_state.h), so the table, the
// database and the digest list are never changed from two threads at once. ConsoleView
// callbacks run with that lock held, on either thread. The error handler runs without it.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/records.h"
#include "console/core/console_keys.h"
#include "console/core/console_settings.h"
#include "console/core/console_view.h"
#include "console/core/core_state.h"
#include "console/core/drop_log.h"
#include "console/core/fanout.h"
#include "console/core/group_store.h"
#include "console/core/known_passwords.h"
#include "console/core/network.h"
#include "console/core/station_db.h"
#include "console/core/station_table.h"
#include "console/core/station_version.h"
#include "console/core/station_waker.h"
#include "console/core/wake_on_lan.h"
#include "gui/clock.h"
#include "secure/replay_window.h"

namespace zv::console {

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
        state_.database_error = std::move(handler);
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
    void refresh() { fanout_.refresh(); }
    std::uint32_t session_id() const { return fanout_.session_id(); }
    unsigned polls_this_session() const { return fanout_.polls_this_session(); }
    // "Kennwort verwalten" saved: stores the new console password, makes it the session's
    // copy and its digest known. False when it could not be stored.
    bool change_console_password(const std::string& password_utf8);
    // The listener's port (tests bind port 0).
    std::uint16_t listener_port() const;

    // --- secure mode ------------------------------------------------------------------
    // Loads the keys from the database's folder (the console key made when missing); with
    // `make_site`, a first start also makes the site key and this console's grant. From
    // then on commands to enrolled stations go out sealed and sealed answers are taken.
    Result<void, std::string> open_keys(bool make_site);
    ConsoleKeys* keys() { return keys_ ? &*keys_ : nullptr; }
    const ConsoleKeys* keys() const { return keys_ ? &*keys_ : nullptr; }
    // A frame on the status port that is not a record of the original format: opened with
    // the console key and applied to the station whose key signed it; anything else is
    // dropped with a (rate-limited) debug line.
    void apply_sealed_answer(std::span<const std::uint8_t> frame, const std::string& peer);
    // Enrolment and mode: the station's key (nullopt: forgotten) and mode, kept in its row.
    bool set_station_secure(const std::string& computer_name,
                            const std::optional<secure::PublicKey>& key, secure::Mode mode);
    // The key of the station at `address` (enrolled in any mode), for its sealed file
    // channel; nothing for an address no keyed entry reports.
    std::optional<secure::PublicKey> station_key_at(const std::string& address) const;
    // Sealed records sent (tests, the benchmark).
    std::uint64_t sealed_sent() const { return fanout_.sealed_sent(); }

    // Enrolment: stations that asked (newest request per key), their fingerprints for the
    // administrator to compare with what the station shows.
    struct PendingStation {
        std::string computer_name;  // UTF-8, as the station asked
        std::string address;        // where it asked from
        std::string mac;
        secure::PublicKey key{};
        std::string fingerprint;
    };
    std::vector<PendingStation> pending() const;
    // Accepts the pending station of that name: sends it the site's accept (site keys, the
    // broadcast key sealed to it) and keeps it as enrolled in mixed mode. False when there
    // is no such request or this console holds no site key.
    bool accept(const std::string& computer_name_utf8, std::string* why = nullptr);
    // Asks marked stations in mixed mode without a key to send their request.
    bool ask_enrolment(const std::vector<std::string>& marked);
    // Moves enrolled stations to `mode` (a sealed "securemode"); false when one has no key.
    bool move_to_mode(const std::vector<std::string>& marked, secure::Mode mode);
    // The site's trust (its keys, revoked serials) signed and sent to every enrolled
    // station; the number of stations it went to.
    std::size_t push_trust();
    Fanout& fanout() { return fanout_; }

    // --- station table --------------------------------------------------------------
    std::vector<StationEntry> stations() const { return stations_.stations(); }
    std::optional<StationEntry> station(const std::string& computer_name) const {
        return stations_.station(computer_name);
    }
    int find_station(const std::string& computer_name) const {
        return stations_.find_station(computer_name);
    }
    std::vector<std::string> stations_of_group(const std::string& group) const {
        return stations_.stations_of_group(group);
    }
    std::size_t count_stations(const std::function<bool(const StationEntry&)>& pred) const {
        return stations_.count_stations(pred);
    }
    void load_station_table() { stations_.load(); }
    // A status record, authenticated by the known digests, shown if of the current group.
    // One in the original format that names a station in secure mode is dropped.
    void apply_status_record(TStatusRecord record);
    void save_station_table() { stations_.save(); }
    void delete_stations(const std::vector<std::string>& selected) {
        stations_.delete_stations(selected);
    }
    bool move_stations(const std::vector<std::string>& selected, const std::string& group) {
        return stations_.move_stations(selected, group);
    }

    // --- groups -------------------------------------------------------------------------
    std::vector<std::string> group_list() const { return groups_.group_list(); }
    int current_group() const { return groups_.current_group(); }
    std::string current_group_name() const { return groups_.current_group_name(); }
    void select_group(int position) { groups_.select_group(position); }
    void build_group_list() { groups_.build_group_list(); }
    GroupChange add_group(const std::string& name) { return groups_.add_group(name); }
    GroupChange rename_selected_group(const std::string& new_name) {
        return groups_.rename_selected_group(new_name);
    }
    std::optional<std::string> selected_group_to_delete() const {
        return groups_.selected_group_to_delete();
    }
    void delete_group(const std::string& name, GroupStations stations) {
        groups_.delete_group(name, stations);
    }
    GroupChange move_group(Direction direction) { return groups_.move_group(direction); }
    void renumber_groups() { groups_.renumber_groups(); }
    bool set_group_wake_target(const std::string& group, const Endpoint& target) {
        return groups_.set_group_wake_target(group, target);
    }
    Endpoint wake_target_of(const std::string& group) { return groups_.wake_target_of(group); }

    // --- fan-out --------------------------------------------------------------------------
    bool send_command(std::string_view code, const std::string& data_utf8, Target target,
                      const std::vector<std::string>& marked = {}) {
        return fanout_.send_command(code, data_utf8, target, marked);
    }
    void broadcast_status() { fanout_.broadcast_status(); }
    void show_row_hint(const std::string& computer_name, const std::string& hint_utf8) {
        fanout_.show_row_hint(computer_name, hint_utf8);
    }
    void clear_selection() { fanout_.clear_selection(); }

    // --- authentication -----------------------------------------------------------------
    // The digest becomes known and the stations reporting it count as authenticated.
    void add_known_password(const std::string& password_utf8);
    bool digest_known(const std::string& digest) const { return passwords_.digest_known(digest); }
    const std::string& session_password() const { return passwords_.session_password(); }

    // --- Wake-on-LAN --------------------------------------------------------------------
    // "Wake on LAN" on the marked rows, once confirmed; the number of datagrams sent.
    std::size_t wake(const std::vector<std::string>& marked) { return waker_.wake(marked); }

  private:
    ConsoleSettings settings_;
    CoreState state_;
    bool declined_ = false;
    StationTable stations_;
    GroupStore groups_;
    KnownPasswords passwords_;
    DatagramSender sender_;
    Fanout fanout_;
    StationWaker waker_;
    std::unique_ptr<StatusListener> listener_;
    std::optional<ConsoleKeys> keys_;
    // Answers already taken, per station key (in memory: a stale answer after a restart
    // only shows an old status until the next poll).
    secure::ReplayWindow answers_;
    DropLog drops_;
    std::vector<PendingStation> pending_;  // under the console lock
    void take_enrolment_request(std::span<const std::uint8_t> frame, const std::string& peer);
};

}  // namespace zv::console
