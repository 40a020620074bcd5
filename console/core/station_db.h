#pragma once
// The console's station database: groups ("Räume"), stations ("Station") and the console
// password ("Pass") in one SQLite file. Names of tables and columns are the historical ones,
// always quoted. Foreign keys are on, so deleting a group row deletes its station rows.
// Texts are stored as UTF-8 and cut to the columns' 50 characters.
//
// Not thread-safe: the console holds its lock around every call (console.h).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "stores/sqlite.h"

namespace zv::console {

using platform::SqlError;
template <class T>
using SqlResult = platform::SqlResult<T>;

// `unsortiert` always has this id: moving stations out of a deleted group writes it directly.
inline constexpr std::int64_t kUnsortedId = 6;
inline constexpr const char* kUnsortedName = "unsortiert";
inline constexpr std::size_t kTextColumnWidth = 50;

struct GroupRow {
    std::int64_t id = 0;
    std::string name;
    std::int64_t pos = 0;  // null reads as 0
    // Our own Wake-on-LAN target for PCs behind a router; empty / 0 = the console's default.
    std::string wake_address;
    std::int64_t wake_port = 0;
};

struct StationRow {
    std::int64_t id = 0;
    std::optional<std::int64_t> group_id;
    std::string computer_name;
    std::string ip_address;
    std::string mac_address;
    std::string version;
    // Our own columns for secure mode: the station's public key (64 hex digits, empty when
    // not enrolled) and its mode ("legacy", "mixed", "secure"; empty reads as legacy).
    std::string key;
    std::string mode;
};

class StationDatabase {
  public:
    // Opens an existing file. Foreign keys on; the position, wake and key columns are
    // ensured, so databases of earlier versions keep working.
    static SqlResult<StationDatabase> open(const std::filesystem::path& file);
    // Writes a new database holding exactly the template: "Pass" 1 = default_password,
    // "Räume" 6 = "unsortiert", no stations. Fails when the file exists.
    static SqlResult<void> create_from_template(const std::filesystem::path& file,
                                                const std::string& default_password);

    // Adds "POS" (SMALLINT) to "Räume" when its column names do not contain "POS".
    SqlResult<void> ensure_position_column();
    bool has_column(const std::string& table, const std::string& column) const;

    SqlResult<std::string> console_password() const;
    SqlResult<void> set_console_password(const std::string& password);

    // Groups in table order (by id).
    SqlResult<std::vector<GroupRow>> groups() const;
    // The first group row with exactly that name.
    SqlResult<std::optional<GroupRow>> group_by_name(const std::string& name) const;
    SqlResult<std::int64_t> add_group(const std::string& name, std::int64_t pos);
    SqlResult<void> rename_group(std::int64_t id, const std::string& new_name);
    // Deletes every group row with that name (and, by the cascade, their stations).
    SqlResult<void> delete_groups_named(const std::string& name);
    SqlResult<void> set_group_pos(std::int64_t id, std::int64_t pos);
    SqlResult<void> set_group_wake_target(std::int64_t id, const std::string& address,
                                          std::int64_t port);

    // "SELECT * FROM Station" in table order.
    SqlResult<std::vector<StationRow>> stations() const;
    // The first station row with exactly that computer name.
    SqlResult<std::optional<StationRow>> station_by_name(const std::string& name) const;
    SqlResult<std::int64_t> add_station(std::int64_t group_id, const StationRow& row);
    SqlResult<void> update_station(std::int64_t id, const StationRow& row);
    SqlResult<void> set_station_group(std::int64_t id, std::int64_t group_id);
    SqlResult<void> set_station_key(std::int64_t id, const std::string& key_hex,
                                    const std::string& mode);
    SqlResult<void> delete_station(std::int64_t id);
    SqlResult<void> delete_stations_of_group(std::int64_t group_id);
    SqlResult<void> move_stations_of_group(std::int64_t from_group, std::int64_t to_group);

    SqlResult<platform::Transaction> begin_write() const;

  private:
    explicit StationDatabase(platform::Database db) : db_(std::move(db)) {}
    platform::Database db_;
};

}  // namespace zv::console
