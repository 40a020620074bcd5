#include "console/core/console.h"

#include <algorithm>
#include <cstdlib>
#include <system_error>
#include <utility>

#include "base/text.h"
#include "common/command_words.h"
#include "common/keys.h"
#include "common/md5.h"
#include "common/password.h"
#include "platform/arp_cache.h"
#include "platform/system_info.h"

namespace zv::console {

namespace {

constexpr std::size_t kRoomWidth = 20;

std::string room_slot(const std::string& group_utf8) {
    return utf8_to_ansi(group_utf8).substr(0, kRoomWidth);
}

std::string digest_of(const std::string& password_utf8) {
    return md5_hex(Password::from_utf8(password_utf8).windows1252());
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
    return r;
}

constexpr const char* kNotAuthenticated = "Fehler: Nicht authentifiziert!";
constexpr const char* kCommitGateHint =
    "Diese Version wird nicht unterstützt. Bitte führen Sie ein Update durch (> Build 223).";
constexpr const char* kUpdateGateHint =
    "Diese Version wird nicht unterstützt. Bitte führen Sie ein Update durch (>= Build 500).";

}  // namespace

int version_build(const std::string& column) {
    if (column.size() <= 6) return 0;
    const std::string digits = column.substr(6, 3);
    int value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return 0;
        value = value * 10 + (c - '0');
    }
    return value;
}

std::string version_column(const std::string& product_version) {
    if (product_version.find("Build-") != std::string::npos) return product_version;
    return "Build-" + product_version;
}

bool passes_commit_gate(const std::string& v) {
    const int b = version_build(version_column(v));
    return b >= 223 && b <= 999;
}

bool passes_update_gate(const std::string& v) {
    const int b = version_build(version_column(v));
    return b >= 500 && b <= 999;
}

std::filesystem::path default_database_path() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    std::filesystem::path base;
    if (xdg && *xdg) base = xdg;
    else if (const char* home = std::getenv("HOME"); home && *home)
        base = std::filesystem::path(home) / ".local" / "share";
    else base = ".";
    return base / "zorvik" / "stations.db";
}

Console::Console(ConsoleSettings settings, gui::Clock& clock, ConsoleView* view)
    : settings_(std::move(settings)),
      clock_(clock),
      view_(view ? view : &no_view_),
      random_(std::random_device{}()) {
    if (!settings_.arp) {
        auto cache = std::make_shared<platform::ArpCache>();
        settings_.arp = [cache](const std::string& ip) { return cache->lookup(ip); };
    }
    groups_ = {kUnsortedName};
}

Console::~Console() {
    if (listener_) listener_->stop();
}


// ---- database and session ---------------------------------------------------------------

namespace {

template <class T>
std::optional<SqlError> error_of(const SqlResult<T>& r) {
    if (r) return std::nullopt;
    return r.error();
}

}  // namespace

void Console::report(const SqlError& e) {
    if (database_error_) database_error_(e);
}

void Console::report_async(const SqlError& e) {
    if (settings_.debug) settings_.debug("Datenbankfehler: " + e.message);
}

template <class Step>
bool Console::locked(Step&& step) {
    std::optional<SqlError> failed;
    {
        std::lock_guard g(lock_);
        failed = step();
    }
    if (!failed) return true;
    report(*failed);
    return false;
}

bool Console::database_exists() const {
    std::error_code ec;
    return std::filesystem::exists(settings_.database, ec);
}

SqlResult<void> Console::create_database() {
    const auto& path = settings_.database;
    std::error_code ec;
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
    auto made = StationDatabase::create_from_template(path, key(KeyName::DefaultPassword));
    if (!made) declined_ = true;
    return made;
}

SqlResult<void> Console::open_database() {
    auto db = StationDatabase::open(settings_.database);
    if (!db) {
        declined_ = true;
        return Unexpected(db.error());
    }
    std::lock_guard g(lock_);
    db_.emplace(std::move(*db));
    return {};
}

std::string Console::stored_console_password() {
    std::lock_guard g(lock_);
    if (!db_) return {};
    auto p = db_->console_password();
    return p ? *p : std::string();
}

void Console::signed_in(const std::string& password_utf8) {
    session_password_ = password_utf8;
    add_known_password(password_utf8);
}

std::uint32_t Console::draw_session_id() {
    // A new round must differ from the last, or the PCs would stay silent.
    std::uniform_int_distribution<std::uint32_t> d(0, 999);
    std::uint32_t id;
    do id = d(random_);
    while (id == session_id_);
    return id;
}

bool Console::show(std::string* why) {
    {
        std::lock_guard g(lock_);
        session_id_ = draw_session_id();
        polls_ = 0;
        current_ = 0;
    }
    build_group_list();
    load_station_table();
    listener_ = StatusListener::start(settings_.listener,
                                      [this](TStatusRecord r) {
                                          const std::string name = r.computer_name;
                                          apply_status_record(std::move(r));
                                          if (settings_.debug)
                                              settings_.debug("TCP Execute, PC name: " +
                                                              ansi_to_utf8(name));
                                      },
                                      why);
    poll_timer_ = clock_.make_timer([this] { broadcast_status(); });
    poll_timer_->start(settings_.poll_interval, true);
    polling_ = true;
    return listener_ != nullptr;
}

void Console::close() {
    if (listener_) listener_->stop();
    listener_.reset();
    if (poll_timer_) poll_timer_->stop();
    polling_ = false;
    if (declined_ || !db_) return;
    renumber_groups();
    save_station_table();
}

void Console::refresh() {
    std::lock_guard g(lock_);
    session_id_ = draw_session_id();
    polls_ = 0;
    for (auto& e : entries_) e.answered = false;
}

unsigned Console::polls_this_session() const {
    std::lock_guard g(lock_);
    return polls_;
}


bool Console::change_console_password(const std::string& password_utf8) {
    bool open = true;
    const bool stored = locked([&]() -> std::optional<SqlError> {
        if (!db_) open = false;
        return open ? error_of(db_->set_console_password(password_utf8)) : std::nullopt;
    });
    if (!open || !stored) return false;
    // Later checks in this run (the "ZvCons Kennwort" field) compare with the new one.
    signed_in(password_utf8);
    return true;
}

std::uint32_t Console::session_id() const {
    std::lock_guard g(lock_);
    return session_id_;
}

std::uint16_t Console::listener_port() const { return listener_ ? listener_->port() : 0; }

std::string Console::reply_address() const {
    return settings_.reply_address.empty() ? platform::local_ipv4() : settings_.reply_address;
}

// ---- station table ----------------------------------------------------------------------

int Console::find_locked(const std::string& name) const {
    auto it = last_index_.find(name);
    return it == last_index_.end() ? -1 : static_cast<int>(it->second);
}

void Console::reindex_locked() {
    last_index_.clear();
    for (std::size_t i = 0; i < entries_.size(); ++i) last_index_[entries_[i].record.computer_name] = i;
}

std::vector<StationEntry> Console::stations() const {
    std::lock_guard g(lock_);
    return entries_;
}

std::optional<StationEntry> Console::station(const std::string& name) const {
    std::lock_guard g(lock_);
    const int i = find_locked(name);
    if (i < 0) return std::nullopt;
    return entries_[static_cast<std::size_t>(i)];
}

int Console::find_station(const std::string& name) const {
    std::lock_guard g(lock_);
    return find_locked(name);
}

std::vector<std::string> Console::stations_of_group(const std::string& group) const {
    std::lock_guard g(lock_);
    std::vector<std::string> out;
    for (const auto& e : entries_)
        if (e.group == group) out.push_back(e.record.computer_name);
    return out;
}

std::size_t Console::count_stations(const std::function<bool(const StationEntry&)>& pred) const {
    std::lock_guard g(lock_);
    return static_cast<std::size_t>(std::count_if(entries_.begin(), entries_.end(), pred));
}

void Console::load_station_table() {
    std::lock_guard g(lock_);
    if (!db_) return;
    auto groups = db_->groups();
    auto rows = db_->stations();
    if (!groups || !rows) return report_async(groups ? rows.error() : groups.error());
    std::unordered_map<std::int64_t, std::string> names;
    for (const auto& gr : *groups) names.emplace(gr.id, gr.name);
    for (const auto& row : *rows) {
        StationEntry e;
        e.record.computer_name = utf8_to_ansi(row.computer_name).substr(0, 30);
        e.record.station_address = utf8_to_ansi(row.ip_address).substr(0, 15);
        e.record.mac_address = utf8_to_ansi(row.mac_address).substr(0, 17);
        e.record.product_version = utf8_to_ansi(row.version).substr(0, 10);
        e.record.protection_state = TStatusRecord::kGoingDown;
        auto it = row.group_id ? names.find(*row.group_id) : names.end();
        e.group = it == names.end() ? kUnsortedName : it->second;
        e.record.room = room_slot(e.group);
        entries_.push_back(std::move(e));
    }
    reindex_locked();
}

void Console::apply_status_record(TStatusRecord r) {
    std::lock_guard g(lock_);
    const std::string current = groups_[static_cast<std::size_t>(current_)];
    const bool authenticated = known_digests_.count(r.password_digest) != 0;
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
        const auto mac = settings_.arp(r.station_address);
        e.record.mac_address = mac ? mac_upper(*mac) : std::string();
        e.record.authenticated = authenticated ? 1 : 0;
        e.last_seen = std::chrono::system_clock::now();
        e.answered = true;
        if (e.group == current) view_->station_updated(e);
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
    if (db_) {
        // unsortiert's row can be neither renamed nor deleted: looked up once.
        if (!unsorted_id_) unsorted_id_ = group_id_locked(kUnsortedName).value_or(kUnsortedId);
        if (auto added = db_->add_station(*unsorted_id_, row_of(e)); !added)
            report_async(added.error());
    }
    if (current == kUnsortedName) view_->station_added(e);
}

std::optional<std::int64_t> Console::group_id_locked(const std::string& name) {
    if (!db_) return std::nullopt;
    auto row = db_->group_by_name(name);
    if (!row || !*row) return std::nullopt;
    return (*row)->id;
}

void Console::save_station_table() {
    std::lock_guard g(lock_);
    if (!db_) return;
    auto tx = db_->begin_write();
    if (!tx) return report_async(tx.error());
    for (const auto& e : entries_) {
        if (e.record.computer_name.empty()) break;
        const auto row = row_of(e);
        auto found = db_->station_by_name(row.computer_name);
        if (!found) return report_async(found.error());
        if (*found) {
            if (auto r = db_->update_station((*found)->id, row); !r) return report_async(r.error());
        } else {
            // A group without a row gives its stations to unsortiert.
            const auto id = group_id_locked(e.group).value_or(kUnsortedId);
            if (auto r = db_->add_station(id, row); !r) return report_async(r.error());
        }
    }
    if (auto r = tx->commit(); !r) report_async(r.error());
}

void Console::delete_stations(const std::vector<std::string>& selected) {
    locked([&]() -> std::optional<SqlError> {
        std::optional<SqlError> failed;
        for (const auto& name : selected) {
            if (db_) {
                auto row = db_->station_by_name(ansi_to_utf8(name));
                if (!row) {
                    failed = row.error();
                    break;
                }
                if (*row)
                    if (auto r = db_->delete_station((*row)->id); !r) {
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
        view_->rows_removed(selected);
        return failed;
    });
}

bool Console::move_stations(const std::vector<std::string>& selected, const std::string& group) {
    bool target_found = false;
    const bool moved = locked([&]() -> std::optional<SqlError> {
        if (!db_) return std::nullopt;
        auto target = db_->group_by_name(group);
        if (!target) return target.error();
        // The group's row is gone: nothing to drop onto, nothing changes.
        if (!*target) return std::nullopt;
        target_found = true;
        std::optional<SqlError> failed;
        for (const auto& name : selected) {
            auto row = db_->station_by_name(ansi_to_utf8(name));
            if (!row) {
                failed = row.error();
                break;
            }
            if (*row)
                if (auto r = db_->set_station_group((*row)->id, (*target)->id); !r) {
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
        view_->rows_removed(selected);
        view_->selection_cleared();
        return failed;
    });
    return moved ? target_found : false;
}

// ---- groups -----------------------------------------------------------------------------

std::vector<std::string> Console::group_list() const {
    std::lock_guard g(lock_);
    return groups_;
}

int Console::current_group() const {
    std::lock_guard g(lock_);
    return current_;
}

std::string Console::current_group_name() const {
    std::lock_guard g(lock_);
    return groups_[static_cast<std::size_t>(current_)];
}

void Console::select_group(int position) {
    std::lock_guard g(lock_);
    if (position >= 0 && position < static_cast<int>(groups_.size())) current_ = position;
}

void Console::build_group_list() {
    locked([&]() -> std::optional<SqlError> {
        std::optional<SqlError> failed;
        groups_ = {kUnsortedName};
        current_ = 0;
        if (db_) {
            auto rows = db_->groups();
            if (!rows) {
                failed = rows.error();
            } else {
                for (const auto& r : *rows)
                    if (r.name != kUnsortedName) groups_.push_back(r.name);
                for (const auto& r : *rows) {
                    if (r.name == kUnsortedName || r.pos == 0) continue;
                    if (r.pos < 0 || r.pos > static_cast<std::int64_t>(groups_.size()) - 1) continue;
                    auto it = std::find(groups_.begin() + 1, groups_.end(), r.name);
                    if (it == groups_.end()) continue;
                    std::string name = *it;
                    groups_.erase(it);
                    groups_.insert(groups_.begin() + r.pos, std::move(name));
                }
            }
        }
        view_->group_list_changed();
        return failed;
    });
}

GroupChange Console::add_group(const std::string& name) {
    GroupChange change = GroupChange::Done;
    const bool stored = locked([&]() -> std::optional<SqlError> {
        if (!db_) change = GroupChange::Unchanged;
        else if (std::find(groups_.begin(), groups_.end(), name) != groups_.end())
            change = GroupChange::Duplicate;
        if (change != GroupChange::Done) return std::nullopt;
        if (auto r = db_->ensure_position_column(); !r) return r.error();
        return error_of(db_->add_group(name, static_cast<std::int64_t>(groups_.size())));
    });
    if (!stored) return GroupChange::Unchanged;
    if (change == GroupChange::Done) build_group_list();
    return change;
}

GroupChange Console::rename_selected_group(const std::string& new_name) {
    GroupChange change = GroupChange::Done;
    const bool stored = locked([&]() -> std::optional<SqlError> {
        if (current_ < 1 || !db_) {
            change = GroupChange::Unchanged;
            return std::nullopt;
        }
        const std::string old = groups_[static_cast<std::size_t>(current_)];
        auto row = db_->group_by_name(old);
        if (!row) return row.error();
        if (!*row) {
            change = GroupChange::RowMissing;
            return std::nullopt;
        }
        if (auto r = db_->rename_group((*row)->id, new_name); !r) return r.error();
        for (auto& e : entries_)
            if (e.group == old) {
                e.group = new_name;
                e.record.room = room_slot(new_name);
            }
        return std::nullopt;
    });
    if (!stored) return GroupChange::Unchanged;
    if (change == GroupChange::Done) build_group_list();
    return change;
}

std::optional<std::string> Console::selected_group_to_delete() const {
    std::lock_guard g(lock_);
    if (current_ < 1) return std::nullopt;
    return groups_[static_cast<std::size_t>(current_)];
}

void Console::delete_group(const std::string& name, GroupStations stations) {
    bool open = true;
    const bool done = locked([&]() -> std::optional<SqlError> {
        if (!db_) {
            open = false;
            return std::nullopt;
        }
        const auto id = group_id_locked(name);
        // Move first, then delete: the cascade then finds no station of the group.
        if (stations == GroupStations::Delete) {
            if (id)
                if (auto r = db_->delete_stations_of_group(*id); !r) return r.error();
            if (auto r = db_->delete_groups_named(name); !r) return r.error();
            std::erase_if(entries_, [&](const StationEntry& e) { return e.group == name; });
            reindex_locked();
        } else {
            if (id)
                if (auto r = db_->move_stations_of_group(*id, kUnsortedId); !r) return r.error();
            for (auto& e : entries_)
                if (e.group == name) {
                    e.group = kUnsortedName;
                    e.record.room = room_slot(kUnsortedName);
                }
            if (auto r = db_->delete_groups_named(name); !r) return r.error();
        }
        auto it = std::find(groups_.begin() + 1, groups_.end(), name);
        if (it != groups_.end()) groups_.erase(it);
        current_ = 0;
        view_->station_list_cleared();
        return std::nullopt;
    });
    if (!open || !done) return;
    renumber_groups();
    build_group_list();
}

GroupChange Console::move_group(Direction direction) {
    {
        std::lock_guard g(lock_);
        if (current_ == 0) return GroupChange::Unsorted;
        const int to = current_ + static_cast<int>(direction);
        // Position 1 is as high as a group goes: unsortiert stays first.
        if (to < 1 || to >= static_cast<int>(groups_.size())) return GroupChange::Unchanged;
        std::swap(groups_[static_cast<std::size_t>(current_)], groups_[static_cast<std::size_t>(to)]);
        current_ = to;
        view_->group_list_changed();
    }
    renumber_groups();
    return GroupChange::Done;
}

void Console::renumber_groups() {
    locked([&]() -> std::optional<SqlError> {
        if (!db_) return std::nullopt;
        if (auto r = db_->ensure_position_column(); !r) return r.error();
        auto rows = db_->groups();
        if (!rows) return rows.error();
        for (const auto& row : *rows) {
            std::optional<std::int64_t> pos;
            for (std::size_t p = 1; p < groups_.size(); ++p)
                if (groups_[p] == row.name) pos = static_cast<std::int64_t>(p);
            if (pos)
                if (auto r = db_->set_group_pos(row.id, *pos); !r) return r.error();
        }
        return std::nullopt;
    });
}

bool Console::set_group_wake_target(const std::string& group, const Endpoint& target) {
    std::lock_guard g(lock_);
    const auto id = group_id_locked(group);
    if (!id) return false;
    return db_->set_group_wake_target(*id, target.address, target.port).has_value();
}

Endpoint Console::wake_target_of(const std::string& group) {
    std::lock_guard g(lock_);
    Endpoint out = settings_.wake_target;
    if (!db_) return out;
    auto row = db_->group_by_name(group);
    if (!row || !*row) return out;
    if (!(*row)->wake_address.empty()) out.address = (*row)->wake_address;
    if ((*row)->wake_port > 0 && (*row)->wake_port < 65536)
        out.port = static_cast<std::uint16_t>((*row)->wake_port);
    return out;
}

// ---- fan-out ----------------------------------------------------------------------------

void Console::clear_selection() {
    std::lock_guard g(lock_);
    view_->selection_cleared();
}

bool Console::send_command(std::string_view code, const std::string& data_utf8, Target target,
                           const std::vector<std::string>& marked) {
    std::string data = data_utf8;
    std::vector<std::string> addresses;
    if (target == Target::Address) {
        if (code == command::kRunSetup) {
            const auto semi = data.find(';');
            addresses.push_back(data.substr(0, semi));
            data = semi == std::string::npos ? std::string() : data.substr(semi + 1);
        } else {
            addresses.push_back(data);
        }
    }
    TCmdRecord record;
    record.reply_address = reply_address();
    record.session_id = session_id();
    record.command = std::string(code);
    record.parameter = utf8_to_ansi(data);

    if (poll_timer_) poll_timer_->stop();
    if (target == Target::Selection) {
        std::lock_guard g(lock_);
        for (const auto& name : marked) {
            const int i = find_locked(name);
            if (i < 0) continue;
            const auto& e = entries_[static_cast<std::size_t>(i)];
            if (e.record.authenticated) addresses.push_back(e.record.station_address);
            else if (e.record.protection_state != TStatusRecord::kGoingDown)
                view_->row_hint(name, kNotAuthenticated);
            if (code == command::kCommit && !passes_commit_gate(e.record.product_version))
                view_->row_hint(name, kCommitGateHint);
            if (code == command::kWindowsUpdate && !passes_update_gate(e.record.product_version))
                view_->row_hint(name, kUpdateGateHint);
        }
    }
    // One encryption, one datagram per target, back to back.
    const auto wire = encode_enciphered(record, kCmdRecordKey);
    bool ok = true;
    for (const auto& address : addresses)
        if (!sender_.send({address, settings_.command_port}, wire)) {
            ok = false;
            break;
        }
    if (poll_timer_ && polling_) poll_timer_->start(settings_.poll_interval, true);
    return ok;
}

void Console::show_row_hint(const std::string& computer_name, const std::string& hint_utf8) {
    std::lock_guard g(lock_);
    view_->row_hint(computer_name, hint_utf8);
}

void Console::broadcast_status() {
    TCmdRecord record;
    record.reply_address = reply_address();
    record.session_id = session_id();
    record.command = std::string(command::kSendConf);
    record.parameter = std::string(command::kNoParameter);
    if (poll_timer_) poll_timer_->stop();
    (void)sender_.send(settings_.status_broadcast, encode_enciphered(record, kCmdRecordKey));
    {
        std::lock_guard g(lock_);
        view_->poll_sent(++polls_);
    }
    if (poll_timer_ && polling_) poll_timer_->start(settings_.poll_interval, true);
}

// ---- authentication ---------------------------------------------------------------------

void Console::reevaluate_locked() {
    const std::string current = groups_[static_cast<std::size_t>(current_)];
    for (auto& e : entries_)
        if (known_digests_.count(e.record.password_digest)) {
            e.record.authenticated = 1;
            if (e.group == current) view_->station_updated(e);
        }
}

void Console::add_known_password(const std::string& password_utf8) {
    std::lock_guard g(lock_);
    known_digests_.insert(digest_of(password_utf8));
    reevaluate_locked();
}

bool Console::digest_known(const std::string& digest) const {
    std::lock_guard g(lock_);
    return known_digests_.count(digest) != 0;
}

// ---- Wake-on-LAN ------------------------------------------------------------------------

std::size_t Console::wake(const std::vector<std::string>& marked) {
    std::size_t sent = 0;
    for (const auto& name : marked) {
        const auto e = station(name);
        if (!e) continue;
        const auto mac = parse_wake_mac(strip_mac_separators(e->record.mac_address));
        if (!mac) continue;  // no MAC known: skipped without a word
        const auto datagram = wake_datagram(*mac);
        if (sender_.send(wake_target_of(e->group), datagram)) ++sent;
    }
    return sent;
}

}  // namespace zv::console
