#include "console/core/station_table.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "base/text.h"
#include "console/core/console_keys.h"

namespace zv::console {

namespace {

constexpr std::size_t kRoomWidth = 20;

std::string room_slot(const std::string& group_utf8) {
    return utf8_to_ansi(group_utf8).substr(0, kRoomWidth);
}

std::string mac_upper(const Mac& mac) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < mac.size(); ++i) {
        if (i) out += '-';
        out += hex[mac[i] >> 4];
        out += hex[mac[i] & 15];
    }
    return out;
}

StationRow row_of(const StationEntry& e) {
    StationRow r;
    r.computer_name = ansi_to_utf8(e.record.computer_name);
    r.ip_address = ansi_to_utf8(e.record.station_address);
    r.mac_address = ansi_to_utf8(e.record.mac_address);
    r.version = ansi_to_utf8(e.record.product_version);
    if (e.key) {
        r.key = public_key_text(*e.key);
        r.mode = secure::mode_text(e.mode);
    }
    return r;
}

}  // namespace

int StationTable::find_locked(const std::string& name) const {
    auto it = last_index_.find(name);
    return it == last_index_.end() ? -1 : static_cast<int>(it->second);
}

int StationTable::find_key_locked(const secure::PublicKey& key) const {
    auto it = key_index_.find(key);
    return it == key_index_.end() ? -1 : static_cast<int>(it->second);
}

void StationTable::reindex_locked() {
    last_index_.clear();
    key_index_.clear();
    secure_count_ = 0;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        last_index_[entries_[i].record.computer_name] = i;
        if (entries_[i].key) key_index_[*entries_[i].key] = i;
        if (entries_[i].key && entries_[i].mode == secure::Mode::secure) ++secure_count_;
    }
}

std::optional<secure::PublicKey> StationTable::sealed_key_at_locked(
    const std::string& address) const {
    for (const auto& e : entries_)
        if (e.sealed() && e.record.station_address == address) return e.key;
    return std::nullopt;
}

std::vector<std::pair<std::string, secure::PublicKey>> StationTable::secure_targets_locked() const {
    std::vector<std::pair<std::string, secure::PublicKey>> out;
    for (const auto& e : entries_)
        if (e.key && e.mode == secure::Mode::secure && !e.record.station_address.empty())
            out.emplace_back(e.record.station_address, *e.key);
    return out;
}

bool StationTable::set_secure(const std::string& name, const std::optional<secure::PublicKey>& key,
                              secure::Mode mode, const std::string& current) {
    bool found = false;
    const bool stored = state_.locked([&]() -> std::optional<SqlError> {
        const int i = find_locked(name);
        if (i < 0) return std::nullopt;
        found = true;
        auto& e = entries_[static_cast<std::size_t>(i)];
        // One key, one station: a key moving to another name leaves the old one.
        if (key)
            if (const int other = find_key_locked(*key); other >= 0 && other != i)
                entries_[static_cast<std::size_t>(other)].key.reset();
        e.key = key;
        e.mode = key ? mode : secure::Mode::legacy;
        reindex_locked();
        if (e.group == current) state_.view->station_updated(e);
        if (!state_.db) return std::nullopt;
        auto row = state_.db->station_by_name(ansi_to_utf8(name));
        if (!row) return row.error();
        if (!*row) return std::nullopt;
        const auto r = row_of(e);
        return error_of(state_.db->set_station_key((*row)->id, r.key, r.mode));
    });
    return found && stored;
}

std::vector<StationEntry> StationTable::stations() const {
    std::lock_guard g(state_.lock);
    return entries_;
}

std::optional<StationEntry> StationTable::station(const std::string& name) const {
    std::lock_guard g(state_.lock);
    const int i = find_locked(name);
    if (i < 0) return std::nullopt;
    return entries_[static_cast<std::size_t>(i)];
}

int StationTable::find_station(const std::string& name) const {
    std::lock_guard g(state_.lock);
    return find_locked(name);
}

std::vector<std::string> StationTable::stations_of_group(const std::string& group) const {
    std::lock_guard g(state_.lock);
    std::vector<std::string> out;
    for (const auto& e : entries_)
        if (e.group == group) out.push_back(e.record.computer_name);
    return out;
}

std::size_t StationTable::count_stations(
    const std::function<bool(const StationEntry&)>& pred) const {
    std::lock_guard g(state_.lock);
    return static_cast<std::size_t>(std::count_if(entries_.begin(), entries_.end(), pred));
}

void StationTable::load() {
    std::lock_guard g(state_.lock);
    auto& db = state_.db;
    if (!db) return;
    auto groups = db->groups();
    auto rows = db->stations();
    if (!groups || !rows) return state_.report_async(groups ? rows.error() : groups.error());
    std::unordered_map<std::int64_t, std::string> names;
    for (const auto& gr : *groups) names.emplace(gr.id, gr.name);
    for (const auto& row : *rows) {
        StationEntry e;
        e.record.computer_name = utf8_to_ansi(row.computer_name).substr(0, 30);
        e.record.station_address = utf8_to_ansi(row.ip_address).substr(0, 15);
        e.record.mac_address = utf8_to_ansi(row.mac_address).substr(0, 17);
        e.record.product_version = utf8_to_ansi(row.version).substr(0, 10);
        e.record.protection_state = TStatusRecord::kGoingDown;
        e.key = parse_public_key_text(row.key);
        if (e.key) e.mode = secure::parse_mode(row.mode).value_or(secure::Mode::legacy);
        auto it = row.group_id ? names.find(*row.group_id) : names.end();
        e.group = it == names.end() ? kUnsortedName : it->second;
        e.record.room = room_slot(e.group);
        entries_.push_back(std::move(e));
    }
    reindex_locked();
}

void StationTable::apply_locked(TStatusRecord r, const std::string& current, bool authenticated) {
    const int i = find_locked(r.computer_name);
    if (i >= 0) {
        auto& e = entries_[static_cast<std::size_t>(i)];
        e.record.station_address = r.station_address;
        e.record.product_version = r.product_version;
        e.record.reserved = r.reserved;
        e.record.protection_state = r.protection_state;
        e.record.drive_list = r.drive_list;
        e.record.password_digest = r.password_digest;
        e.record.usb_level = r.usb_level;
        e.record.message = r.message;
        const auto mac = arp_(r.station_address);
        e.record.mac_address = mac ? mac_upper(*mac) : std::string();
        e.record.authenticated = authenticated ? 1 : 0;
        e.last_seen = std::chrono::system_clock::now();
        e.answered = true;
        if (e.group == current) state_.view->station_updated(e);
        return;
    }
    StationEntry e;
    e.record = std::move(r);
    e.last_seen = std::chrono::system_clock::now();
    e.answered = true;
    e.group = kUnsortedName;
    e.record.room = room_slot(e.group);
    e.record.authenticated = authenticated ? 1 : 0;
    entries_.push_back(e);
    last_index_[e.record.computer_name] = entries_.size() - 1;
    if (state_.db) {
        // unsortiert's row can be neither renamed nor deleted: looked up once.
        if (!unsorted_id_)
            unsorted_id_ = state_.group_id_locked(kUnsortedName).value_or(kUnsortedId);
        if (auto added = state_.db->add_station(*unsorted_id_, row_of(e)); !added)
            state_.report_async(added.error());
    }
    if (current == kUnsortedName) state_.view->station_added(e);
}

void StationTable::authenticate_locked(const std::set<std::string>& known_digests,
                                       const std::string& current) {
    for (auto& e : entries_)
        if (known_digests.count(e.record.password_digest)) {
            e.record.authenticated = 1;
            if (e.group == current) state_.view->station_updated(e);
        }
}

void StationTable::mark_unanswered_locked() {
    for (auto& e : entries_) e.answered = false;
}

void StationTable::regroup_locked(const std::string& from, const std::string& to) {
    for (auto& e : entries_)
        if (e.group == from) {
            e.group = to;
            e.record.room = room_slot(to);
        }
}

void StationTable::erase_group_locked(const std::string& group) {
    std::erase_if(entries_, [&](const StationEntry& e) { return e.group == group; });
    reindex_locked();
}

void StationTable::save() {
    std::lock_guard g(state_.lock);
    auto& db = state_.db;
    if (!db) return;
    auto tx = db->begin_write();
    if (!tx) return state_.report_async(tx.error());
    for (const auto& e : entries_) {
        if (e.record.computer_name.empty()) break;
        const auto row = row_of(e);
        auto found = db->station_by_name(row.computer_name);
        if (!found) return state_.report_async(found.error());
        if (*found) {
            if (auto r = db->update_station((*found)->id, row); !r)
                return state_.report_async(r.error());
        } else {
            // A group without a row gives its stations to unsortiert.
            const auto id = state_.group_id_locked(e.group).value_or(kUnsortedId);
            if (auto r = db->add_station(id, row); !r) return state_.report_async(r.error());
        }
    }
    if (auto r = tx->commit(); !r) state_.report_async(r.error());
}

void StationTable::delete_stations(const std::vector<std::string>& selected) {
    state_.locked([&]() -> std::optional<SqlError> {
        auto& db = state_.db;
        std::optional<SqlError> failed;
        for (const auto& name : selected) {
            if (db) {
                auto row = db->station_by_name(ansi_to_utf8(name));
                if (!row) {
                    failed = row.error();
                    break;
                }
                if (*row)
                    if (auto r = db->delete_station((*row)->id); !r) {
                        failed = r.error();
                        break;
                    }
            }
            const int i = find_locked(name);
            if (i >= 0) {
                entries_.erase(entries_.begin() + i);
                reindex_locked();
            }
        }
        state_.view->rows_removed(selected);
        return failed;
    });
}

bool StationTable::move_stations(const std::vector<std::string>& selected,
                                 const std::string& group) {
    bool target_found = false;
    const bool moved = state_.locked([&]() -> std::optional<SqlError> {
        auto& db = state_.db;
        if (!db) return std::nullopt;
        auto target = db->group_by_name(group);
        if (!target) return target.error();
        // The group's row is gone: nothing to drop onto, nothing changes.
        if (!*target) return std::nullopt;
        target_found = true;
        std::optional<SqlError> failed;
        for (const auto& name : selected) {
            auto row = db->station_by_name(ansi_to_utf8(name));
            if (!row) {
                failed = row.error();
                break;
            }
            if (*row)
                if (auto r = db->set_station_group((*row)->id, (*target)->id); !r) {
                    failed = r.error();
                    break;
                }
            const int i = find_locked(name);
            if (i >= 0) {
                auto& e = entries_[static_cast<std::size_t>(i)];
                e.group = group;
                e.record.room = room_slot(group);
            }
        }
        state_.view->rows_removed(selected);
        state_.view->selection_cleared();
        return failed;
    });
    return moved ? target_found : false;
}

}  // namespace zv::console
