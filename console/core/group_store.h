#pragma once
// The group list ("Räume"): unsortiert first, the others in their stored order; the selected
// group; adding, renaming, deleting and moving groups in the list and the database; each
// group's Wake-on-LAN target.
//
// Locking: the console lock (CoreState::lock) guards the list and the selection. Members
// named `..._locked` expect it held; the others take it themselves. A change that reaches
// the stations changes the station table in the same step.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "console/core/console_settings.h"
#include "console/core/core_state.h"
#include "console/core/station_table.h"

namespace zv::console {

// How a change of the group list ended. A database error has gone to the error handler and
// leaves it Unchanged.
enum class GroupChange { Done, Unchanged, Duplicate, RowMissing, Unsorted };
enum class Direction { Up = -1, Down = 1 };
// What becomes of a deleted group's stations.
enum class GroupStations { Delete, MoveToUnsorted };

class GroupStore {
  public:
    GroupStore(CoreState& state, StationTable& stations, const ConsoleSettings& settings);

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

    const std::string& current_name_locked() const {
        return groups_[static_cast<std::size_t>(current_)];
    }
    void select_first_locked() { current_ = 0; }

  private:
    CoreState& state_;
    StationTable& stations_;
    const ConsoleSettings& settings_;
    std::vector<std::string> groups_;
    int current_ = 0;
};

}  // namespace zv::console
