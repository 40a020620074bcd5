#include "console/core/station_db.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <system_error>

#include "base/text.h"

namespace zv::console {

namespace {

// At most 50 characters (code points), as the columns were declared.
std::string column_text(const std::string& utf8) {
    const auto cps = utf8_decode(utf8);
    if (cps.size() <= kTextColumnWidth) return utf8;
    return utf8_encode(std::u32string_view(cps).substr(0, kTextColumnWidth));
}

constexpr const char* kSchema = R"sql(
CREATE TABLE "Pass" (
  "idPass" INTEGER PRIMARY KEY AUTOINCREMENT,
  "Password" VARCHAR(50));
CREATE TABLE "Räume" (
  "idRaum" INTEGER PRIMARY KEY AUTOINCREMENT,
  "Raumname" VARCHAR(50),
  "Beschreibung" VARCHAR(50));
CREATE TABLE "Station" (
  "idStationen" INTEGER PRIMARY KEY AUTOINCREMENT,
  "idRaum" INTEGER REFERENCES "Räume"("idRaum") ON DELETE CASCADE ON UPDATE NO ACTION,
  "Rechnername" VARCHAR(50),
  "IP-Adresse" VARCHAR(50),
  "MAC-Adresse" VARCHAR(50),
  "Version" VARCHAR(50));
CREATE INDEX "idRaum" ON "Station"("idRaum");
CREATE INDEX "Rechnername" ON "Station"("Rechnername");
)sql";

template <class T>
SqlResult<T> fail(SqlError e) {
    return Unexpected(std::move(e));
}

GroupRow read_group(const platform::Statement& st) {
    GroupRow g;
    g.id = st.integer(0);
    g.name = st.text(1);
    g.pos = st.is_null(2) ? 0 : st.integer(2);
    g.wake_address = st.is_null(3) ? "" : st.text(3);
    g.wake_port = st.is_null(4) ? 0 : st.integer(4);
    return g;
}

StationRow read_station(const platform::Statement& st) {
    StationRow r;
    r.id = st.integer(0);
    if (!st.is_null(1)) r.group_id = st.integer(1);
    r.computer_name = st.text(2);
    r.ip_address = st.text(3);
    r.mac_address = st.text(4);
    r.version = st.text(5);
    r.key = st.is_null(6) ? "" : st.text(6);
    r.mode = st.is_null(7) ? "" : st.text(7);
    return r;
}

constexpr const char* kGroupColumns =
    R"(SELECT "idRaum", "Raumname", "POS", "WOL-Adresse", "WOL-Port" FROM "Räume" )";
constexpr const char* kStationColumns =
    R"(SELECT "idStationen", "idRaum", "Rechnername", "IP-Adresse", "MAC-Adresse", "Version", "Schlüssel", "Modus" FROM "Station" )";

// The key and the mode, NULL when the station is not enrolled (as older rows read).
void bind_secure(platform::Statement& st, int first, const StationRow& row) {
    if (row.key.empty())
        st.bind_null(first);
    else
        st.bind(first, row.key.substr(0, 64));
    if (row.mode.empty())
        st.bind_null(first + 1);
    else
        st.bind(first + 1, row.mode.substr(0, 10));
}

SqlResult<void> run(const platform::Database& db, std::string_view sql,
                    const std::function<void(platform::Statement&)>& bind = {}) {
    auto st = db.prepare(sql);
    if (!st) return Unexpected(st.error());
    if (bind) bind(*st);
    return st->run();
}

}  // namespace

SqlResult<StationDatabase> StationDatabase::open(const std::filesystem::path& file) {
    auto db = platform::Database::open(file, platform::OpenMode::ReadWrite);
    if (!db) return Unexpected(db.error());
    // WAL without a sync per commit: a discovery round inserts thousands of rows, each at
    // once; a power cut may lose the newest rows but never damages the file.
    if (auto r = db->exec("PRAGMA foreign_keys = ON; PRAGMA journal_mode = WAL; "
                          "PRAGMA synchronous = NORMAL;");
        !r)
        return Unexpected(r.error());
    StationDatabase out(std::move(*db));
    if (auto r = out.ensure_position_column(); !r) return Unexpected(r.error());
    // Our own columns: the Wake-on-LAN target of a group.
    if (!out.has_column("Räume", "WOL-Adresse"))
        if (auto r = out.db_.exec(R"(ALTER TABLE "Räume" ADD "WOL-Adresse" VARCHAR(50))"); !r)
            return Unexpected(r.error());
    if (!out.has_column("Räume", "WOL-Port"))
        if (auto r = out.db_.exec(R"(ALTER TABLE "Räume" ADD "WOL-Port" INTEGER)"); !r)
            return Unexpected(r.error());
    // Secure mode: each station's key and mode.
    if (!out.has_column("Station", "Schlüssel"))
        if (auto r = out.db_.exec(R"(ALTER TABLE "Station" ADD "Schlüssel" VARCHAR(64))"); !r)
            return Unexpected(r.error());
    if (!out.has_column("Station", "Modus"))
        if (auto r = out.db_.exec(R"(ALTER TABLE "Station" ADD "Modus" VARCHAR(10))"); !r)
            return Unexpected(r.error());
    return out;
}

SqlResult<void> StationDatabase::create_from_template(const std::filesystem::path& file,
                                                      const std::string& default_password) {
    std::error_code ec;
    if (std::filesystem::exists(file, ec))
        return Unexpected(SqlError{0, "the database file exists already"});
    // Built beside the target and renamed into place: a half-written template never
    // passes for a database.
    auto tmp = file;
    tmp += ".new";
    std::filesystem::remove(tmp, ec);
    {
        auto db = platform::Database::open(tmp, platform::OpenMode::Create);
        if (!db) return Unexpected(db.error());
        auto tx = platform::Transaction::begin(*db, platform::Transaction::Kind::Write);
        if (!tx) return Unexpected(tx.error());
        if (auto r = db->exec(kSchema); !r) return Unexpected(r.error());
        if (auto r = run(*db, R"(INSERT INTO "Pass" ("idPass", "Password") VALUES (1, ?))",
                         [&](auto& st) { st.bind(1, column_text(default_password)); });
            !r)
            return Unexpected(r.error());
        if (auto r = run(
                *db,
                R"(INSERT INTO "Räume" ("idRaum", "Raumname", "Beschreibung") VALUES (?, ?, ''))",
                [&](auto& st) { st.bind(1, kUnsortedId).bind(2, kUnsortedName); });
            !r)
            return Unexpected(r.error());
        if (auto r = tx->commit(); !r) return Unexpected(r.error());
    }
    // The file holds the console password: the owner's alone.
    std::filesystem::permissions(
        tmp, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
        std::filesystem::perm_options::replace, ec);
    std::filesystem::rename(tmp, file, ec);
    if (ec) {
        std::filesystem::remove(tmp, ec);
        return Unexpected(SqlError{0, "the database file could not be put in place"});
    }
    return {};
}

bool StationDatabase::has_column(const std::string& table, const std::string& column) const {
    auto st = db_.prepare("SELECT name FROM pragma_table_info(?)");
    if (!st) return false;
    st->bind(1, table);
    while (auto row = st->step()) {
        if (!*row) break;
        if (st->text(0) == column) return true;
    }
    return false;
}

SqlResult<void> StationDatabase::ensure_position_column() {
    auto st = db_.prepare(R"(SELECT name FROM pragma_table_info('Räume'))");
    if (!st) return Unexpected(st.error());
    std::string names;
    for (;;) {
        auto row = st->step();
        if (!row) return Unexpected(row.error());
        if (!*row) break;
        names += st->text(0) + ",";
    }
    std::string upper = names;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    if (upper.find("POS") != std::string::npos) return {};
    return db_.exec(R"(ALTER TABLE "Räume" ADD "POS" SMALLINT)");
}

SqlResult<std::string> StationDatabase::console_password() const {
    auto st = db_.prepare(R"(SELECT "Password" FROM "Pass" ORDER BY "idPass" LIMIT 1)");
    if (!st) return Unexpected(st.error());
    auto row = st->step();
    if (!row) return Unexpected(row.error());
    if (!*row) return std::string();
    return st->text(0);
}

SqlResult<void> StationDatabase::set_console_password(const std::string& password) {
    return run(
        db_,
        R"(UPDATE "Pass" SET "Password" = ? WHERE "idPass" = (SELECT MIN("idPass") FROM "Pass"))",
        [&](auto& st) { st.bind(1, column_text(password)); });
}

SqlResult<std::vector<GroupRow>> StationDatabase::groups() const {
    auto st = db_.prepare(std::string(kGroupColumns) + R"(ORDER BY "idRaum")");
    if (!st) return Unexpected(st.error());
    std::vector<GroupRow> out;
    for (;;) {
        auto row = st->step();
        if (!row) return Unexpected(row.error());
        if (!*row) break;
        out.push_back(read_group(*st));
    }
    return out;
}

SqlResult<std::optional<GroupRow>> StationDatabase::group_by_name(const std::string& name) const {
    auto st = db_.prepare(std::string(kGroupColumns) +
                          R"(WHERE "Raumname" = ? ORDER BY "idRaum" LIMIT 1)");
    if (!st) return Unexpected(st.error());
    st->bind(1, column_text(name));
    auto row = st->step();
    if (!row) return Unexpected(row.error());
    if (!*row) return std::optional<GroupRow>();
    return std::optional<GroupRow>(read_group(*st));
}

SqlResult<std::int64_t> StationDatabase::add_group(const std::string& name, std::int64_t pos) {
    auto r = run(db_, R"(INSERT INTO "Räume" ("Raumname", "POS") VALUES (?, ?))",
                 [&](auto& st) { st.bind(1, column_text(name)).bind(2, pos); });
    if (!r) return Unexpected(r.error());
    return db_.last_insert_rowid();
}

SqlResult<void> StationDatabase::rename_group(std::int64_t id, const std::string& new_name) {
    return run(db_, R"(UPDATE "Räume" SET "Raumname" = ? WHERE "idRaum" = ?)",
               [&](auto& st) { st.bind(1, column_text(new_name)).bind(2, id); });
}

SqlResult<void> StationDatabase::delete_groups_named(const std::string& name) {
    return run(db_, R"(DELETE FROM "Räume" WHERE "Raumname" = ?)",
               [&](auto& st) { st.bind(1, column_text(name)); });
}

SqlResult<void> StationDatabase::set_group_pos(std::int64_t id, std::int64_t pos) {
    return run(db_, R"(UPDATE "Räume" SET "POS" = ? WHERE "idRaum" = ?)",
               [&](auto& st) { st.bind(1, pos).bind(2, id); });
}

SqlResult<void> StationDatabase::set_group_wake_target(std::int64_t id, const std::string& address,
                                                       std::int64_t port) {
    return run(db_, R"(UPDATE "Räume" SET "WOL-Adresse" = ?, "WOL-Port" = ? WHERE "idRaum" = ?)",
               [&](auto& st) {
                   if (address.empty())
                       st.bind_null(1);
                   else
                       st.bind(1, column_text(address));
                   if (port == 0)
                       st.bind_null(2);
                   else
                       st.bind(2, port);
                   st.bind(3, id);
               });
}

SqlResult<std::vector<StationRow>> StationDatabase::stations() const {
    auto st = db_.prepare(std::string(kStationColumns) + R"(ORDER BY "idStationen")");
    if (!st) return Unexpected(st.error());
    std::vector<StationRow> out;
    for (;;) {
        auto row = st->step();
        if (!row) return Unexpected(row.error());
        if (!*row) break;
        out.push_back(read_station(*st));
    }
    return out;
}

SqlResult<std::optional<StationRow>> StationDatabase::station_by_name(
    const std::string& name) const {
    auto st = db_.prepare(std::string(kStationColumns) +
                          R"(WHERE "Rechnername" = ? ORDER BY "idStationen" LIMIT 1)");
    if (!st) return Unexpected(st.error());
    st->bind(1, column_text(name));
    auto row = st->step();
    if (!row) return Unexpected(row.error());
    if (!*row) return std::optional<StationRow>();
    return std::optional<StationRow>(read_station(*st));
}

SqlResult<std::int64_t> StationDatabase::add_station(std::int64_t group_id, const StationRow& row) {
    auto r = run(
        db_,
        R"(INSERT INTO "Station" ("idRaum", "Rechnername", "IP-Adresse", "MAC-Adresse", "Version", "Schlüssel", "Modus") VALUES (?, ?, ?, ?, ?, ?, ?))",
        [&](auto& st) {
            st.bind(1, group_id)
                .bind(2, column_text(row.computer_name))
                .bind(3, column_text(row.ip_address))
                .bind(4, column_text(row.mac_address))
                .bind(5, column_text(row.version));
            bind_secure(st, 6, row);
        });
    if (!r) return Unexpected(r.error());
    return db_.last_insert_rowid();
}

SqlResult<void> StationDatabase::update_station(std::int64_t id, const StationRow& row) {
    return run(
        db_,
        R"(UPDATE "Station" SET "Rechnername" = ?, "IP-Adresse" = ?, "MAC-Adresse" = ?, "Version" = ?, "Schlüssel" = ?, "Modus" = ? WHERE "idStationen" = ?)",
        [&](auto& st) {
            st.bind(1, column_text(row.computer_name))
                .bind(2, column_text(row.ip_address))
                .bind(3, column_text(row.mac_address))
                .bind(4, column_text(row.version));
            bind_secure(st, 5, row);
            st.bind(7, id);
        });
}

SqlResult<void> StationDatabase::set_station_group(std::int64_t id, std::int64_t group_id) {
    return run(db_, R"(UPDATE "Station" SET "idRaum" = ? WHERE "idStationen" = ?)",
               [&](auto& st) { st.bind(1, group_id).bind(2, id); });
}

SqlResult<void> StationDatabase::set_station_key(std::int64_t id, const std::string& key_hex,
                                                 const std::string& mode) {
    return run(db_, R"(UPDATE "Station" SET "Schlüssel" = ?, "Modus" = ? WHERE "idStationen" = ?)",
               [&](auto& st) {
                   if (key_hex.empty())
                       st.bind_null(1);
                   else
                       st.bind(1, key_hex.substr(0, 64));
                   st.bind(2, mode.substr(0, 10)).bind(3, id);
               });
}

SqlResult<void> StationDatabase::delete_station(std::int64_t id) {
    return run(db_, R"(DELETE FROM "Station" WHERE "idStationen" = ?)",
               [&](auto& st) { st.bind(1, id); });
}

SqlResult<void> StationDatabase::delete_stations_of_group(std::int64_t group_id) {
    return run(db_, R"(DELETE FROM "Station" WHERE "idRaum" = ?)",
               [&](auto& st) { st.bind(1, group_id); });
}

SqlResult<void> StationDatabase::move_stations_of_group(std::int64_t from_group,
                                                        std::int64_t to_group) {
    return run(db_, R"(UPDATE "Station" SET "idRaum" = ? WHERE "idRaum" = ?)",
               [&](auto& st) { st.bind(1, to_group).bind(2, from_group); });
}

SqlResult<platform::Transaction> StationDatabase::begin_write() const {
    return platform::Transaction::begin(db_, platform::Transaction::Kind::Write);
}

}  // namespace zv::console
