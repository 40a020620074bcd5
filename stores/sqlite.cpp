#include "stores/sqlite.h"

#include <sqlite3.h>

#include <algorithm>
#include <climits>

namespace zv::platform {

bool SqlError::busy() const { return code == SQLITE_BUSY || code == SQLITE_LOCKED; }

void Database::Close::operator()(sqlite3* db) const { sqlite3_close_v2(db); }
void Statement::Finalize::operator()(sqlite3_stmt* st) const { sqlite3_finalize(st); }

SqlError Database::error(int code) const {
    return SqlError{code & 0xFF, db_ ? sqlite3_errmsg(db_.get()) : sqlite3_errstr(code)};
}

SqlResult<Database> Database::open(const std::filesystem::path& file, OpenMode mode,
                                   std::chrono::milliseconds busy_timeout) {
    int flags = mode == OpenMode::ReadOnly    ? SQLITE_OPEN_READONLY
                : mode == OpenMode::ReadWrite ? SQLITE_OPEN_READWRITE
                                              : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    sqlite3* raw = nullptr;
    int rc = sqlite3_open_v2(file.c_str(), &raw, flags, nullptr);
    Database db(raw);  // closes even a handle that failed to open
    if (rc != SQLITE_OK) {
        SqlError e{rc & 0xFF, raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc)};
        return Unexpected(std::move(e));
    }
    sqlite3_extended_result_codes(raw, 1);
    sqlite3_busy_timeout(raw, static_cast<int>(std::min<long long>(busy_timeout.count(), INT_MAX)));
    return db;
}

SqlResult<void> Database::exec(std::string_view sql) const {
    std::string text(sql);
    int rc = sqlite3_exec(db_.get(), text.c_str(), nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) return Unexpected(error(rc));
    return {};
}

SqlResult<Statement> Database::prepare(std::string_view sql) const {
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(db_.get(), sql.data(), static_cast<int>(sql.size()), &st, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(st);
        return Unexpected(error(rc));
    }
    return Statement(db_.get(), st);
}

std::int64_t Database::changes() const { return sqlite3_changes(db_.get()); }
std::int64_t Database::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_.get()); }

void Statement::note(int rc) {
    if (rc != SQLITE_OK && bind_error_ == 0) bind_error_ = rc;
}

Statement& Statement::bind(int index, std::string_view text) {
    note(sqlite3_bind_text64(st_.get(), index, text.data(), text.size(), SQLITE_TRANSIENT,
                             SQLITE_UTF8));
    return *this;
}

Statement& Statement::bind(int index, std::int64_t value) {
    note(sqlite3_bind_int64(st_.get(), index, value));
    return *this;
}

Statement& Statement::bind_blob(int index, std::span<const std::uint8_t> bytes) {
    note(sqlite3_bind_blob64(st_.get(), index,
                             bytes.empty() ? "" : static_cast<const void*>(bytes.data()),
                             bytes.size(), SQLITE_TRANSIENT));
    return *this;
}

Statement& Statement::bind_null(int index) {
    note(sqlite3_bind_null(st_.get(), index));
    return *this;
}

SqlResult<bool> Statement::step() {
    if (bind_error_ != 0)
        return Unexpected(SqlError{bind_error_ & 0xFF, sqlite3_errstr(bind_error_)});
    int rc = sqlite3_step(st_.get());
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    return Unexpected(SqlError{rc & 0xFF, sqlite3_errmsg(db_)});
}

SqlResult<void> Statement::run() {
    for (;;) {
        auto r = step();
        if (!r) return Unexpected(r.error());
        if (!*r) return {};
    }
}

void Statement::reset() {
    sqlite3_reset(st_.get());
    sqlite3_clear_bindings(st_.get());
    bind_error_ = 0;
}

bool Statement::is_null(int column) const {
    return sqlite3_column_type(st_.get(), column) == SQLITE_NULL;
}

std::int64_t Statement::integer(int column) const {
    return sqlite3_column_int64(st_.get(), column);
}

std::string Statement::text(int column) const {
    auto p = sqlite3_column_text(st_.get(), column);
    return p ? std::string(reinterpret_cast<const char*>(p),
                           static_cast<std::size_t>(sqlite3_column_bytes(st_.get(), column)))
             : std::string();
}

std::vector<std::uint8_t> Statement::blob(int column) const {
    auto p = static_cast<const std::uint8_t*>(sqlite3_column_blob(st_.get(), column));
    auto n = static_cast<std::size_t>(sqlite3_column_bytes(st_.get(), column));
    return p ? std::vector<std::uint8_t>(p, p + n) : std::vector<std::uint8_t>();
}

SqlResult<Transaction> Transaction::begin(const Database& db, Kind kind) {
    auto r = db.exec(kind == Kind::Write ? "BEGIN IMMEDIATE" : "BEGIN");
    if (!r) return Unexpected(r.error());
    return Transaction(&db);
}

Transaction::~Transaction() {
    if (db_) (void)db_->exec("ROLLBACK");
}

SqlResult<void> Transaction::commit() {
    auto r = db_->exec("COMMIT");
    if (r) db_ = nullptr;  // a failed commit still rolls back when this goes
    return r;
}

}  // namespace zv::platform
