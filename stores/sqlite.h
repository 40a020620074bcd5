#pragma once
// A small SQLite wrapper: a connection, prepared statements with bound parameters only
// (text never becomes SQL), and transactions that roll back unless committed. Every
// failure is a value carrying SQLite's code and message; "busy" can be told apart.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

struct sqlite3;
struct sqlite3_stmt;

namespace zv::platform {

struct SqlError {
    int code = 0;  // SQLite's primary result code (SQLITE_BUSY, SQLITE_NOTADB, ...)
    std::string message;
    // Another connection held the lock for longer than the busy timeout.
    bool busy() const;
};

template <class T>
using SqlResult = Result<T, SqlError>;

// Connection flags, as the wrapper offers them.
enum class OpenMode {
    ReadOnly,
    ReadWrite,  // the file must exist
    Create,     // the file (not its folder) is made when missing
};

class Statement;

class Database {
  public:
    static constexpr std::chrono::milliseconds kDefaultBusyTimeout{10000};

    static SqlResult<Database> open(const std::filesystem::path& file, OpenMode mode,
                                    std::chrono::milliseconds busy_timeout = kDefaultBusyTimeout);

    // SQL without parameters: schema, pragmas, transaction control. Several statements
    // may follow each other.
    SqlResult<void> exec(std::string_view sql) const;
    SqlResult<Statement> prepare(std::string_view sql) const;
    // Rows changed by the last INSERT, UPDATE or DELETE.
    std::int64_t changes() const;
    std::int64_t last_insert_rowid() const;

  private:
    struct Close {
        void operator()(sqlite3* db) const;
    };
    explicit Database(sqlite3* db) : db_(db) {}
    SqlError error(int code) const;
    std::unique_ptr<sqlite3, Close> db_;
    friend class Statement;
};

// Parameters are numbered from 1, columns from 0. A failed bind is reported by the next
// step(), so a chain of binds needs one check.
class Statement {
  public:
    Statement& bind(int index, std::string_view text);
    Statement& bind(int index, std::int64_t value);
    // A zero-length blob stays a blob, never NULL.
    Statement& bind_blob(int index, std::span<const std::uint8_t> bytes);
    Statement& bind_null(int index);

    // True with a row to read, false when done.
    SqlResult<bool> step();
    // Steps to the end; for statements that return no rows.
    SqlResult<void> run();
    // Ready to step again with new bindings.
    void reset();

    bool is_null(int column) const;
    std::int64_t integer(int column) const;
    std::string text(int column) const;
    std::vector<std::uint8_t> blob(int column) const;

  private:
    struct Finalize {
        void operator()(sqlite3_stmt* st) const;
    };
    Statement(sqlite3* db, sqlite3_stmt* st) : db_(db), st_(st) {}
    void note(int rc);
    sqlite3* db_;
    std::unique_ptr<sqlite3_stmt, Finalize> st_;
    int bind_error_ = 0;
    friend class Database;
};

// Rolls back on destruction unless committed. The database must stay where it is meanwhile.
class Transaction {
  public:
    enum class Kind {
        Read,   // BEGIN: a snapshot for several reads
        Write,  // BEGIN IMMEDIATE: takes the write lock up front, so a writer waits out the
                // busy timeout at the start instead of failing halfway when it upgrades
    };
    static SqlResult<Transaction> begin(const Database& db, Kind kind);
    Transaction(Transaction&& o) noexcept : db_(std::exchange(o.db_, nullptr)) {}
    Transaction& operator=(Transaction&&) = delete;
    ~Transaction();

    SqlResult<void> commit();

  private:
    explicit Transaction(const Database* db) : db_(db) {}
    const Database* db_;
};

}  // namespace zv::platform
