#include "console/core/group_store.h"

#include <algorithm>
#include <utility>

namespace zv::console {

GroupStore::GroupStore(CoreState& state, StationTable& stations, const ConsoleSettings& settings)
    : state_(state), stations_(stations), settings_(settings), groups_{kUnsortedName} {}

std::vector<std::string> GroupStore::group_list() const {
    std::lock_guard g(state_.lock);
    return groups_;
}

int GroupStore::current_group() const {
    std::lock_guard g(state_.lock);
    return current_;
}

std::string GroupStore::current_group_name() const {
    std::lock_guard g(state_.lock);
    return groups_[static_cast<std::size_t>(current_)];
}

void GroupStore::select_group(int position) {
    std::lock_guard g(state_.lock);
    if (position >= 0 && position < static_cast<int>(groups_.size())) current_ = position;
}

void GroupStore::build_group_list() {
    state_.locked([&]() -> std::optional<SqlError> {
        std::optional<SqlError> failed;
        groups_ = {kUnsortedName};
        current_ = 0;
        if (state_.db) {
            auto rows = state_.db->groups();
            if (!rows) {
                failed = rows.error();
            } else {
                for (const auto& r : *rows)
                    if (r.name != kUnsortedName) groups_.push_back(r.name);
                for (const auto& r : *rows) {
                    if (r.name == kUnsortedName || r.pos == 0) continue;
                    if (r.pos < 0 || r.pos > static_cast<std::int64_t>(groups_.size()) - 1)
                        continue;
                    auto it = std::find(groups_.begin() + 1, groups_.end(), r.name);
                    if (it == groups_.end()) continue;
                    std::string name = *it;
                    groups_.erase(it);
                    groups_.insert(groups_.begin() + r.pos, std::move(name));
                }
            }
        }
        state_.view->group_list_changed();
        return failed;
    });
}

GroupChange GroupStore::add_group(const std::string& name) {
    GroupChange change = GroupChange::Done;
    const bool stored = state_.locked([&]() -> std::optional<SqlError> {
        if (!state_.db)
            change = GroupChange::Unchanged;
        else if (std::find(groups_.begin(), groups_.end(), name) != groups_.end())
            change = GroupChange::Duplicate;
        if (change != GroupChange::Done) return std::nullopt;
        if (auto r = state_.db->ensure_position_column(); !r) return r.error();
        return error_of(state_.db->add_group(name, static_cast<std::int64_t>(groups_.size())));
    });
    if (!stored) return GroupChange::Unchanged;
    if (change == GroupChange::Done) build_group_list();
    return change;
}

GroupChange GroupStore::rename_selected_group(const std::string& new_name) {
    GroupChange change = GroupChange::Done;
    const bool stored = state_.locked([&]() -> std::optional<SqlError> {
        if (current_ < 1 || !state_.db) {
            change = GroupChange::Unchanged;
            return std::nullopt;
        }
        const std::string old = groups_[static_cast<std::size_t>(current_)];
        auto row = state_.db->group_by_name(old);
        if (!row) return row.error();
        if (!*row) {
            change = GroupChange::RowMissing;
            return std::nullopt;
        }
        if (auto r = state_.db->rename_group((*row)->id, new_name); !r) return r.error();
        stations_.regroup_locked(old, new_name);
        return std::nullopt;
    });
    if (!stored) return GroupChange::Unchanged;
    if (change == GroupChange::Done) build_group_list();
    return change;
}

std::optional<std::string> GroupStore::selected_group_to_delete() const {
    std::lock_guard g(state_.lock);
    if (current_ < 1) return std::nullopt;
    return groups_[static_cast<std::size_t>(current_)];
}

void GroupStore::delete_group(const std::string& name, GroupStations stations) {
    bool open = true;
    const bool done = state_.locked([&]() -> std::optional<SqlError> {
        auto& db = state_.db;
        if (!db) {
            open = false;
            return std::nullopt;
        }
        const auto id = state_.group_id_locked(name);
        // Move first, then delete: the cascade then finds no station of the group.
        if (stations == GroupStations::Delete) {
            if (id)
                if (auto r = db->delete_stations_of_group(*id); !r) return r.error();
            if (auto r = db->delete_groups_named(name); !r) return r.error();
            stations_.erase_group_locked(name);
        } else {
            if (id)
                if (auto r = db->move_stations_of_group(*id, kUnsortedId); !r) return r.error();
            stations_.regroup_locked(name, kUnsortedName);
            if (auto r = db->delete_groups_named(name); !r) return r.error();
        }
        auto it = std::find(groups_.begin() + 1, groups_.end(), name);
        if (it != groups_.end()) groups_.erase(it);
        current_ = 0;
        state_.view->station_list_cleared();
        return std::nullopt;
    });
    if (!open || !done) return;
    renumber_groups();
    build_group_list();
}

GroupChange GroupStore::move_group(Direction direction) {
    {
        std::lock_guard g(state_.lock);
        if (current_ == 0) return GroupChange::Unsorted;
        const int to = current_ + static_cast<int>(direction);
        // Position 1 is as high as a group goes: unsortiert stays first.
        if (to < 1 || to >= static_cast<int>(groups_.size())) return GroupChange::Unchanged;
        std::swap(groups_[static_cast<std::size_t>(current_)],
                  groups_[static_cast<std::size_t>(to)]);
        current_ = to;
        state_.view->group_list_changed();
    }
    renumber_groups();
    return GroupChange::Done;
}

void GroupStore::renumber_groups() {
    state_.locked([&]() -> std::optional<SqlError> {
        auto& db = state_.db;
        if (!db) return std::nullopt;
        if (auto r = db->ensure_position_column(); !r) return r.error();
        auto rows = db->groups();
        if (!rows) return rows.error();
        for (const auto& row : *rows) {
            std::optional<std::int64_t> pos;
            for (std::size_t p = 1; p < groups_.size(); ++p)
                if (groups_[p] == row.name) pos = static_cast<std::int64_t>(p);
            if (pos)
                if (auto r = db->set_group_pos(row.id, *pos); !r) return r.error();
        }
        return std::nullopt;
    });
}

bool GroupStore::set_group_wake_target(const std::string& group, const Endpoint& target) {
    std::lock_guard g(state_.lock);
    const auto id = state_.group_id_locked(group);
    if (!id) return false;
    return state_.db->set_group_wake_target(*id, target.address, target.port).has_value();
}

Endpoint GroupStore::wake_target_of(const std::string& group) {
    std::lock_guard g(state_.lock);
    Endpoint out = settings_.wake_target;
    auto& db = state_.db;
    if (!db) return out;
    auto row = db->group_by_name(group);
    if (!row || !*row) return out;
    if (!(*row)->wake_address.empty()) out.address = (*row)->wake_address;
    if ((*row)->wake_port > 0 && (*row)->wake_port < 65536)
        out.port = static_cast<std::uint16_t>((*row)->wake_port);
    return out;
}

}  // namespace zv::console
