#pragma once
// The station table in memory and its rows in the station database: loaded when the window
// opens, changed by status records and the user's deletes and drops, saved when it closes.
//
// Locking: the console lock (CoreState::lock) guards the table. Members named `..._locked`
// expect it held (the groups and the facade call them inside their own steps); the others
// take it themselves.
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/records.h"
#include "console/core/console_settings.h"
#include "console/core/console_view.h"
#include "console/core/core_state.h"

namespace zv::console {

class StationTable {
  public:
    // `arp` is read at each status record (the console fills an empty one in afterwards).
    StationTable(CoreState& state, const ArpResolver& arp) : state_(state), arp_(arp) {}

    std::vector<StationEntry> stations() const;
    std::optional<StationEntry> station(const std::string& computer_name) const;
    // Position of the last entry with exactly that name, or -1.
    int find_station(const std::string& computer_name) const;
    // Names of the entries of a group, in table order (the station list of that group).
    std::vector<std::string> stations_of_group(const std::string& group) const;
    // How many entries satisfy `pred`, counted under the lock without copying the table.
    std::size_t count_stations(const std::function<bool(const StationEntry&)>& pred) const;
    void load();
    void save();
    // "Rechner löschen" on the selected rows, once confirmed.
    void delete_stations(const std::vector<std::string>& selected);
    // A drop of the selected rows onto a group list entry; false when nothing moved.
    bool move_stations(const std::vector<std::string>& selected, const std::string& group);

    int find_locked(const std::string& computer_name) const;
    const std::vector<StationEntry>& entries_locked() const { return entries_; }
    // Position of the entry enrolled with that key, or -1.
    int find_key_locked(const secure::PublicKey& key) const;
    // Enrolment and mode changes: the entry and its database row. False when no entry of
    // that name exists (or the database refused).
    bool set_secure(const std::string& computer_name, const std::optional<secure::PublicKey>& key,
                    secure::Mode mode, const std::string& current_group);
    // The key a record to `address` is sealed to: that of an entry there that takes sealed
    // records.
    std::optional<secure::PublicKey> sealed_key_at_locked(const std::string& address) const;
    // Is any entry in secure mode (the poll must then also go out sealed)?
    bool any_secure_locked() const { return secure_count_ > 0; }
    // The entries in secure mode: their addresses and keys (a poll without broadcast key).
    std::vector<std::pair<std::string, secure::PublicKey>> secure_targets_locked() const;
    const StationEntry& at_locked(int position) const {
        return entries_[static_cast<std::size_t>(position)];
    }
    // A status record: updates its entry or adds one to unsortiert (and to the database).
    void apply_locked(TStatusRecord record, const std::string& current_group, bool authenticated);
    // Entries whose digest became known count as authenticated.
    void authenticate_locked(const std::set<std::string>& known_digests,
                             const std::string& current_group);
    // A new session: no entry has answered in it yet.
    void mark_unanswered_locked();
    // The stations of group `from` belong to `to` (a rename, or a deleted group's move).
    void regroup_locked(const std::string& from, const std::string& to);
    void erase_group_locked(const std::string& group);

  private:
    void reindex_locked();

    CoreState& state_;
    const ArpResolver& arp_;
    std::vector<StationEntry> entries_;
    std::unordered_map<std::string, std::size_t> last_index_;
    std::map<secure::PublicKey, std::size_t> key_index_;
    std::size_t secure_count_ = 0;
    std::optional<std::int64_t> unsorted_id_;
};

}  // namespace zv::console
