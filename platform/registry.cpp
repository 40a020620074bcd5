#include "platform/registry.h"

#include <sqlite3.h>

#include <system_error>
#include <utility>

namespace zv::platform {

namespace {

constexpr int kBusyTimeoutMs = 10000;

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS reg_keys("
    " hive INTEGER NOT NULL, fold TEXT NOT NULL, path TEXT NOT NULL,"
    " PRIMARY KEY(hive, fold)) WITHOUT ROWID;"
    "CREATE TABLE IF NOT EXISTS reg_values("
    " hive INTEGER NOT NULL, key_fold TEXT NOT NULL, fold TEXT NOT NULL, name TEXT NOT NULL,"
    " type INTEGER NOT NULL, data BLOB NOT NULL,"
    " PRIMARY KEY(hive, key_fold, fold)) WITHOUT ROWID;";

// Case folding for keys and value names: ASCII plus the Latin-1 capitals, which covers
// every name the programs use. Folding happens here rather than with COLLATE NOCASE,
// which would leave "Ä" and "ä" apart.
std::string fold(std::string_view s) {
    std::string out(s);
    for (std::size_t i = 0; i < out.size(); ++i) {
        auto c = static_cast<unsigned char>(out[i]);
        if (c >= 'A' && c <= 'Z') {
            out[i] = static_cast<char>(c + 32);
        } else if (c == 0xC3 && i + 1 < out.size()) {
            auto d = static_cast<unsigned char>(out[i + 1]);
            if (d >= 0x80 && d <= 0x9E && d != 0x97) out[i + 1] = static_cast<char>(d + 32);
            ++i;
        }
    }
    return out;
}

class Stmt {
  public:
    Stmt(sqlite3* db, const char* sql) {
        if (sqlite3_prepare_v2(db, sql, -1, &st_, nullptr) != SQLITE_OK) st_ = nullptr;
    }
    ~Stmt() { sqlite3_finalize(st_); }
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;

    bool ok() const { return st_ != nullptr; }
    Stmt& bind(int i, std::string_view text) {
        if (st_)
            sqlite3_bind_text(st_, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Stmt& bind(int i, std::int64_t v) {
        if (st_) sqlite3_bind_int64(st_, i, v);
        return *this;
    }
    Stmt& bind_blob(int i, const std::vector<std::uint8_t>& b) {
        // A zero-length blob must still be a blob, not NULL.
        if (st_)
            sqlite3_bind_blob(st_, i, b.empty() ? "" : static_cast<const void*>(b.data()),
                              static_cast<int>(b.size()), SQLITE_TRANSIENT);
        return *this;
    }
    // SQLITE_ROW, SQLITE_DONE or an error code.
    int step() { return st_ ? sqlite3_step(st_) : SQLITE_ERROR; }
    bool run() { return step() == SQLITE_DONE; }
    std::string text(int col) const {
        auto p = sqlite3_column_text(st_, col);
        return p ? std::string(reinterpret_cast<const char*>(p),
                               static_cast<std::size_t>(sqlite3_column_bytes(st_, col)))
                 : std::string();
    }
    std::int64_t integer(int col) const { return sqlite3_column_int64(st_, col); }
    std::vector<std::uint8_t> blob(int col) const {
        auto p = static_cast<const std::uint8_t*>(sqlite3_column_blob(st_, col));
        auto n = static_cast<std::size_t>(sqlite3_column_bytes(st_, col));
        return p ? std::vector<std::uint8_t>(p, p + n) : std::vector<std::uint8_t>();
    }

  private:
    sqlite3_stmt* st_ = nullptr;
};

// One connection for one operation.
class Db {
  public:
    // Writers create the file (and its folder) and the tables; readers never create
    // anything, so a missing store simply reads as empty.
    Db(const std::filesystem::path& file, bool write) {
        if (write) {
            std::error_code ec;
            if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
            if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                                nullptr) != SQLITE_OK) {
                close();
                return;
            }
        } else {
            std::error_code ec;
            if (!std::filesystem::exists(file, ec)) return;
            // Read-write when allowed, so a journal left by a crashed writer is rolled back.
            if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
                close();
                if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr) !=
                    SQLITE_OK) {
                    close();
                    return;
                }
            }
        }
        sqlite3_busy_timeout(db_, kBusyTimeoutMs);
        sqlite3_extended_result_codes(db_, 1);
    }
    ~Db() { close(); }
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;

    bool ok() const { return db_ != nullptr; }
    sqlite3* get() const { return db_; }
    bool exec(const char* sql) {
        return db_ && sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    // Takes the write lock at once: a deferred transaction that upgrades later could fail
    // with "busy" without waiting.
    bool begin_write() { return exec("BEGIN IMMEDIATE") && exec(kSchema); }
    bool commit() { return exec("COMMIT"); }
    void rollback() { exec("ROLLBACK"); }

  private:
    void close() {
        if (db_) sqlite3_close_v2(db_);
        db_ = nullptr;
    }
    sqlite3* db_ = nullptr;
};

// Runs body inside a write transaction; commits when it returns true.
template <typename Body>
bool write_transaction(const std::filesystem::path& file, Body&& body) {
    Db db(file, true);
    if (!db.ok() || !db.begin_write()) return false;
    if (!body(db) || !db.commit()) {
        db.rollback();
        return false;
    }
    return true;
}

std::int64_t hive_id(Hive h) { return static_cast<std::int64_t>(h); }

bool key_exists_in(Db& db, Hive hive, const std::string& key) {
    if (key.empty()) return true;
    Stmt st(db.get(), "SELECT 1 FROM reg_keys WHERE hive = ?1 AND fold = ?2");
    st.bind(1, hive_id(hive)).bind(2, fold(key));
    return st.step() == SQLITE_ROW;
}

bool create_key_in(Db& db, Hive hive, const std::string& key) {
    // Every ancestor too, each with the spelling it was given first.
    std::size_t pos = 0;
    while (!key.empty()) {
        std::size_t next = key.find('\\', pos);
        std::string prefix = key.substr(0, next);
        Stmt st(db.get(), "INSERT OR IGNORE INTO reg_keys(hive, fold, path) VALUES(?1, ?2, ?3)");
        st.bind(1, hive_id(hive)).bind(2, fold(prefix)).bind(3, prefix);
        if (!st.run()) return false;
        if (next == std::string::npos) break;
        pos = next + 1;
    }
    return true;
}

bool has_subkeys(Db& db, Hive hive, const std::string& key_fold) {
    Stmt st(db.get(), "SELECT 1 FROM reg_keys WHERE hive = ?1 AND fold > ?2 AND fold < ?3 LIMIT 1");
    st.bind(1, hive_id(hive)).bind(2, key_fold + "\\").bind(3, key_fold + "]");
    return st.step() == SQLITE_ROW;
}

std::optional<RegValue> read_value_in(Db& db, Hive hive, const std::string& key,
                                      std::string_view name) {
    Stmt st(db.get(),
            "SELECT type, data FROM reg_values WHERE hive = ?1 AND key_fold = ?2 AND fold = ?3");
    st.bind(1, hive_id(hive)).bind(2, fold(key)).bind(3, fold(name));
    if (st.step() != SQLITE_ROW) return std::nullopt;
    RegValue v;
    v.type = static_cast<RegType>(st.integer(0));
    v.data = st.blob(1);
    return v;
}

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Next code point of UTF-8 text; a byte that starts no valid sequence stands for itself.
char32_t next_code_point(std::string_view s, std::size_t& i) {
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    int len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (len > 1 && i + static_cast<std::size_t>(len) <= s.size()) {
        char32_t cp = c & (0x7F >> len);
        bool valid = true;
        for (int k = 1; k < len; ++k) {
            unsigned char d = b(i + static_cast<std::size_t>(k));
            if ((d & 0xC0) != 0x80) {
                valid = false;
                break;
            }
            cp = (cp << 6) | (d & 0x3F);
        }
        static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
        if (valid && cp >= kMin[len] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF)) {
            i += static_cast<std::size_t>(len);
            return cp;
        }
    }
    ++i;
    return c;
}

void append_utf16(std::vector<std::uint8_t>& out, char32_t c) {
    auto unit = [&](char32_t u) {
        out.push_back(static_cast<std::uint8_t>(u & 0xFF));
        out.push_back(static_cast<std::uint8_t>((u >> 8) & 0xFF));
    };
    if (c >= 0x10000) {
        c -= 0x10000;
        unit(0xD800 | (c >> 10));
        unit(0xDC00 | (c & 0x3FF));
    } else {
        unit(c);
    }
}

void append_encoded(std::vector<std::uint8_t>& out, std::string_view utf8) {
    for (std::size_t i = 0; i < utf8.size();) append_utf16(out, next_code_point(utf8, i));
    out.push_back(0);
    out.push_back(0);
}

// Decodes UTF-16LE units [from, end) up to a zero unit; returns the index after it.
std::size_t decode_units(const std::vector<std::uint8_t>& d, std::size_t from, std::string& out) {
    std::size_t n = d.size() / 2;
    std::size_t i = from;
    auto unit = [&](std::size_t k) -> char32_t { return char32_t(d[2 * k] | (d[2 * k + 1] << 8)); };
    while (i < n) {
        char32_t u = unit(i++);
        if (u == 0) return i;
        if (u >= 0xD800 && u <= 0xDBFF && i < n) {
            char32_t lo = unit(i);
            if (lo >= 0xDC00 && lo <= 0xDFFF) {
                ++i;
                append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
                continue;
            }
        }
        if (u >= 0xD800 && u <= 0xDFFF) u = 0xFFFD;
        append_utf8(out, u);
    }
    return i;
}

}  // namespace

std::optional<std::string> normalize_key_path(std::string_view key) {
    while (!key.empty() && key.front() == '\\') key.remove_prefix(1);
    while (!key.empty() && key.back() == '\\') key.remove_suffix(1);
    if (key.find('\0') != std::string_view::npos) return std::nullopt;
    if (key.find("\\\\") != std::string_view::npos) return std::nullopt;
    return std::string(key);
}

std::vector<std::uint8_t> encode_reg_sz(std::string_view utf8) {
    std::vector<std::uint8_t> out;
    append_encoded(out, utf8);
    return out;
}

std::vector<std::uint8_t> encode_reg_multi_sz(const std::vector<std::string>& utf8) {
    std::vector<std::uint8_t> out;
    for (const auto& s : utf8) append_encoded(out, s);
    out.push_back(0);
    out.push_back(0);
    return out;
}

std::string decode_reg_sz(const std::vector<std::uint8_t>& data) {
    std::string out;
    decode_units(data, 0, out);
    return out;
}

std::vector<std::string> decode_reg_multi_sz(const std::vector<std::uint8_t>& data) {
    std::vector<std::string> out;
    std::size_t n = data.size() / 2;
    std::size_t i = 0;
    while (i < n) {
        std::string s;
        std::size_t next = decode_units(data, i, s);
        if (s.empty()) break;  // the empty string closes the list
        out.push_back(std::move(s));
        i = next;
    }
    return out;
}

Registry::Registry(std::filesystem::path db_file) : file_(std::move(db_file)) {}

bool Registry::key_exists(Hive hive, std::string_view key, RegView) const {
    auto k = normalize_key_path(key);
    if (!k) return false;
    if (k->empty()) return true;
    Db db(file_, false);
    return db.ok() && key_exists_in(db, hive, *k);
}

bool Registry::create_key(Hive hive, std::string_view key) const {
    auto k = normalize_key_path(key);
    if (!k) return false;
    return write_transaction(file_, [&](Db& db) { return create_key_in(db, hive, *k); });
}

bool Registry::delete_key(Hive hive, std::string_view key) const {
    auto k = normalize_key_path(key);
    if (!k || k->empty()) return false;
    std::string f = fold(*k);
    return write_transaction(file_, [&](Db& db) {
        if (!key_exists_in(db, hive, *k) || has_subkeys(db, hive, f)) return false;
        Stmt v(db.get(), "DELETE FROM reg_values WHERE hive = ?1 AND key_fold = ?2");
        Stmt d(db.get(), "DELETE FROM reg_keys WHERE hive = ?1 AND fold = ?2");
        return v.bind(1, hive_id(hive)).bind(2, f).run() &&
               d.bind(1, hive_id(hive)).bind(2, f).run();
    });
}

bool Registry::delete_tree(Hive hive, std::string_view key) const {
    auto k = normalize_key_path(key);
    if (!k || k->empty()) return false;
    std::string f = fold(*k);
    return write_transaction(file_, [&](Db& db) {
        if (!key_exists_in(db, hive, *k)) return false;
        Stmt v(db.get(),
               "DELETE FROM reg_values WHERE hive = ?1 AND"
               " (key_fold = ?2 OR (key_fold > ?3 AND key_fold < ?4))");
        Stmt d(db.get(),
               "DELETE FROM reg_keys WHERE hive = ?1 AND (fold = ?2 OR (fold > ?3 AND fold < ?4))");
        return v.bind(1, hive_id(hive)).bind(2, f).bind(3, f + "\\").bind(4, f + "]").run() &&
               d.bind(1, hive_id(hive)).bind(2, f).bind(3, f + "\\").bind(4, f + "]").run();
    });
}

std::optional<RegValue> Registry::read_value(Hive hive, std::string_view key, std::string_view name,
                                             RegView) const {
    auto k = normalize_key_path(key);
    if (!k) return std::nullopt;
    Db db(file_, false);
    if (!db.ok()) return std::nullopt;
    return read_value_in(db, hive, *k, name);
}

bool Registry::write_value(Hive hive, std::string_view key, std::string_view name,
                           const RegValue& value, KeyCreation creation, RegView) const {
    auto k = normalize_key_path(key);
    if (!k) return false;
    return write_transaction(file_, [&](Db& db) {
        if (creation == KeyCreation::MustExist) {
            if (!key_exists_in(db, hive, *k)) return false;
        } else if (!create_key_in(db, hive, *k)) {
            return false;
        }
        // An existing value keeps the spelling of its name, as on Windows.
        Stmt st(db.get(),
                "INSERT INTO reg_values(hive, key_fold, fold, name, type, data)"
                " VALUES(?1, ?2, ?3, ?4, ?5, ?6)"
                " ON CONFLICT(hive, key_fold, fold) DO UPDATE SET type = excluded.type,"
                " data = excluded.data");
        st.bind(1, hive_id(hive))
            .bind(2, fold(*k))
            .bind(3, fold(name))
            .bind(4, name)
            .bind(5, static_cast<std::int64_t>(value.type))
            .bind_blob(6, value.data);
        return st.run();
    });
}

bool Registry::delete_value(Hive hive, std::string_view key, std::string_view name) const {
    auto k = normalize_key_path(key);
    if (!k) return false;
    return write_transaction(file_, [&](Db& db) {
        Stmt st(db.get(), "DELETE FROM reg_values WHERE hive = ?1 AND key_fold = ?2 AND fold = ?3");
        st.bind(1, hive_id(hive)).bind(2, fold(*k)).bind(3, fold(name));
        return st.run() && sqlite3_changes(db.get()) > 0;
    });
}

std::optional<std::vector<std::string>> Registry::value_names(Hive hive,
                                                              std::string_view key) const {
    auto k = normalize_key_path(key);
    if (!k) return std::nullopt;
    Db db(file_, false);
    if (!db.ok() || !key_exists_in(db, hive, *k)) return std::nullopt;
    Stmt st(db.get(),
            "SELECT name FROM reg_values WHERE hive = ?1 AND key_fold = ?2 ORDER BY fold");
    st.bind(1, hive_id(hive)).bind(2, fold(*k));
    std::vector<std::string> names;
    int rc;
    while ((rc = st.step()) == SQLITE_ROW) names.push_back(st.text(0));
    if (rc != SQLITE_DONE) return std::nullopt;
    return names;
}

std::optional<std::vector<std::string>> Registry::subkey_names(Hive hive,
                                                               std::string_view key) const {
    auto k = normalize_key_path(key);
    if (!k) return std::nullopt;
    Db db(file_, false);
    if (!db.ok() || !key_exists_in(db, hive, *k)) return std::nullopt;
    std::string f = fold(*k);
    std::size_t skip = k->empty() ? 0 : k->size() + 1;
    Stmt st(db.get(), k->empty()
                          ? "SELECT path FROM reg_keys WHERE hive = ?1 ORDER BY fold"
                          : "SELECT path FROM reg_keys WHERE hive = ?1 AND fold > ?2 AND fold < ?3"
                            " ORDER BY fold");
    st.bind(1, hive_id(hive));
    if (!k->empty()) st.bind(2, f + "\\").bind(3, f + "]");
    std::vector<std::string> names;
    int rc;
    while ((rc = st.step()) == SQLITE_ROW) {
        std::string path = st.text(0);
        if (path.size() <= skip) continue;
        std::string child = path.substr(skip);
        if (child.find('\\') == std::string::npos) names.push_back(std::move(child));
    }
    if (rc != SQLITE_DONE) return std::nullopt;
    return names;
}

std::optional<std::string> Registry::read_string(Hive hive, std::string_view key,
                                                 std::string_view name) const {
    auto v = read_value(hive, key, name);
    if (!v || v->type != RegType::Sz) return std::nullopt;
    return decode_reg_sz(v->data);
}

std::optional<std::uint32_t> Registry::read_dword(Hive hive, std::string_view key,
                                                  std::string_view name) const {
    auto v = read_value(hive, key, name);
    if (!v || v->type != RegType::Dword || v->data.size() != 4) return std::nullopt;
    const auto& d = v->data;
    return std::uint32_t(d[0]) | (std::uint32_t(d[1]) << 8) | (std::uint32_t(d[2]) << 16) |
           (std::uint32_t(d[3]) << 24);
}

std::optional<std::uint64_t> Registry::read_qword(Hive hive, std::string_view key,
                                                  std::string_view name) const {
    auto v = read_value(hive, key, name);
    if (!v || v->type != RegType::Qword || v->data.size() != 8) return std::nullopt;
    std::uint64_t r = 0;
    for (int i = 7; i >= 0; --i) r = (r << 8) | v->data[static_cast<std::size_t>(i)];
    return r;
}

std::optional<std::vector<std::string>> Registry::read_multi_string(Hive hive, std::string_view key,
                                                                    std::string_view name) const {
    auto v = read_value(hive, key, name);
    if (!v || v->type != RegType::MultiSz) return std::nullopt;
    return decode_reg_multi_sz(v->data);
}

std::optional<std::vector<std::uint8_t>> Registry::read_binary(Hive hive, std::string_view key,
                                                               std::string_view name) const {
    auto v = read_value(hive, key, name);
    if (!v || v->type != RegType::Binary) return std::nullopt;
    return std::move(v->data);
}

bool Registry::write_string(Hive hive, std::string_view key, std::string_view name,
                            std::string_view text) const {
    return write_value(hive, key, name, RegValue{RegType::Sz, encode_reg_sz(text)});
}

bool Registry::write_dword(Hive hive, std::string_view key, std::string_view name,
                           std::uint32_t v) const {
    std::vector<std::uint8_t> d(4);
    for (int i = 0; i < 4; ++i)
        d[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
    return write_value(hive, key, name, RegValue{RegType::Dword, std::move(d)});
}

bool Registry::write_qword(Hive hive, std::string_view key, std::string_view name,
                           std::uint64_t v) const {
    std::vector<std::uint8_t> d(8);
    for (int i = 0; i < 8; ++i)
        d[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
    return write_value(hive, key, name, RegValue{RegType::Qword, std::move(d)});
}

bool Registry::write_multi_string(Hive hive, std::string_view key, std::string_view name,
                                  const std::vector<std::string>& strings) const {
    return write_value(hive, key, name, RegValue{RegType::MultiSz, encode_reg_multi_sz(strings)});
}

bool Registry::write_binary(Hive hive, std::string_view key, std::string_view name,
                            const std::vector<std::uint8_t>& bytes) const {
    return write_value(hive, key, name, RegValue{RegType::Binary, bytes});
}

}  // namespace zv::platform
