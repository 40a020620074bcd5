#include "stores/registry.h"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "base/bytes.h"

namespace zv::platform {

namespace {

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

using Err = RegistryError;

Unexpected<Err> missing() { return Unexpected(Err::Missing); }
Unexpected<Err> failed() { return Unexpected(Err::Failed); }

// Every failure of the store itself is Failed: the caller cannot tell "not there" from it.
template <class T>
RegResult<T> or_failed(SqlResult<T> r) {
    if (!r) return failed();
    if constexpr (std::is_void_v<T>)
        return {};
    else
        return std::move(*r);
}

std::int64_t hive_id(Hive h) { return static_cast<std::int64_t>(h); }

// Readers never create anything. A store that is not there, or has no tables yet, reads as
// Missing; one that cannot be opened or is not a database is Failed.
RegResult<Database> open_reader(const std::filesystem::path& file,
                                std::chrono::milliseconds timeout) {
    struct stat st;
    if (::stat(file.c_str(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? missing() : failed();
    // Read-write when allowed, so a journal left by a crashed writer is rolled back.
    auto db = Database::open(file, OpenMode::ReadWrite, timeout);
    if (!db) db = Database::open(file, OpenMode::ReadOnly, timeout);
    if (!db) return failed();
    auto st2 = db->prepare("SELECT count(*) FROM sqlite_master WHERE name = 'reg_values'");
    if (!st2) return failed();
    auto row = st2->step();
    if (!row || !*row) return failed();
    if (st2->integer(0) == 0) return missing();
    return std::move(*db);
}

// Runs body inside a write transaction on a store it creates when needed; commits when
// the body succeeds.
template <class Body>
RegResult<void> write_transaction(const std::filesystem::path& file,
                                  std::chrono::milliseconds timeout, Body&& body) {
    std::error_code ec;
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
    auto db = Database::open(file, OpenMode::Create, timeout);
    if (!db) return failed();
    auto tx = Transaction::begin(*db, Transaction::Kind::Write);
    if (!tx || !db->exec(kSchema)) return failed();
    RegResult<void> r = body(*db);
    if (!r) return r;
    return or_failed(tx->commit());
}

SqlResult<bool> key_exists_in(const Database& db, Hive hive, const std::string& key) {
    if (key.empty()) return true;
    auto st = db.prepare("SELECT 1 FROM reg_keys WHERE hive = ?1 AND fold = ?2");
    if (!st) return Unexpected(st.error());
    st->bind(1, hive_id(hive)).bind(2, fold(key));
    return st->step();
}

// Every ancestor too, each with the spelling it was given first.
SqlResult<void> create_key_in(const Database& db, Hive hive, const std::string& key) {
    auto st = db.prepare("INSERT OR IGNORE INTO reg_keys(hive, fold, path) VALUES(?1, ?2, ?3)");
    if (!st) return Unexpected(st.error());
    for (std::size_t pos = 0; !key.empty();) {
        std::size_t next = key.find('\\', pos);
        std::string prefix = key.substr(0, next);
        st->reset();
        st->bind(1, hive_id(hive)).bind(2, fold(prefix)).bind(3, prefix);
        if (auto r = st->run(); !r) return r;
        if (next == std::string::npos) break;
        pos = next + 1;
    }
    return {};
}

SqlResult<bool> has_subkeys(const Database& db, Hive hive, const std::string& key_fold) {
    auto st =
        db.prepare("SELECT 1 FROM reg_keys WHERE hive = ?1 AND fold > ?2 AND fold < ?3 LIMIT 1");
    if (!st) return Unexpected(st.error());
    st->bind(1, hive_id(hive)).bind(2, key_fold + "\\").bind(3, key_fold + "]");
    return st->step();
}

// Runs one statement of bound text parameters (hive first).
SqlResult<void> run(const Database& db, const char* sql, Hive hive,
                    std::initializer_list<std::string> texts) {
    auto st = db.prepare(sql);
    if (!st) return Unexpected(st.error());
    st->bind(1, hive_id(hive));
    int i = 2;
    for (const auto& t : texts) st->bind(i++, t);
    return st->run();
}

// Where the store or the key is gone, a reader gets Missing.
RegResult<void> require_key(const Database& db, Hive hive, const std::string& key) {
    auto exists = key_exists_in(db, hive, key);
    if (!exists) return failed();
    if (!*exists) return missing();
    return {};
}

std::vector<std::string> split_at_zero(const std::u32string& text, bool list) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size() || (!list && out.empty())) {
        std::size_t end = text.find(U'\0', start);
        if (end == std::u32string::npos) end = text.size();
        if (list && end == start) break;  // the empty string closes the list
        out.push_back(utf8_encode(std::u32string_view(text).substr(start, end - start)));
        if (!list) break;
        start = end + 1;
    }
    return out;
}

}  // namespace

std::optional<std::string> normalize_key_path(std::string_view key) {
    while (!key.empty() && key.front() == '\\') key.remove_prefix(1);
    while (!key.empty() && key.back() == '\\') key.remove_suffix(1);
    if (key.find('\0') != std::string_view::npos) return std::nullopt;
    if (key.find("\\\\") != std::string_view::npos) return std::nullopt;
    return std::string(key);
}

namespace {

// UTF-16LE of each string with its zero character.
Result<std::vector<std::uint8_t>, TextError> encode_strings(const std::vector<std::string>& utf8) {
    std::vector<std::uint8_t> out;
    for (const auto& s : utf8) {
        auto cps = utf8_decode_strict(s);
        if (!cps) return Unexpected(cps.error());
        auto units = utf16le_encode(*cps);
        out.insert(out.end(), units.begin(), units.end());
        out.push_back(0);
        out.push_back(0);
    }
    return out;
}

}  // namespace

Result<std::vector<std::uint8_t>, TextError> encode_reg_sz(std::string_view utf8) {
    return encode_strings({std::string(utf8)});
}

Result<std::vector<std::uint8_t>, TextError> encode_reg_multi_sz(
    const std::vector<std::string>& utf8) {
    auto out = encode_strings(utf8);
    if (out) {
        out->push_back(0);
        out->push_back(0);
    }
    return out;
}

std::string decode_reg_sz(std::span<const std::uint8_t> data) {
    return split_at_zero(utf16le_decode(data), false).front();
}

std::vector<std::string> decode_reg_multi_sz(std::span<const std::uint8_t> data) {
    return split_at_zero(utf16le_decode(data), true);
}

Registry::Registry(std::filesystem::path db_file, std::chrono::milliseconds busy_timeout)
    : file_(std::move(db_file)), busy_timeout_(busy_timeout) {}

RegResult<void> Registry::key_exists(Hive hive, std::string_view key, RegView) const {
    auto k = normalize_key_path(key);
    if (!k) return missing();
    if (k->empty()) return {};
    auto db = open_reader(file_, busy_timeout_);
    if (!db) return Unexpected(db.error());
    return require_key(*db, hive, *k);
}

RegResult<void> Registry::create_key(Hive hive, std::string_view key) const {
    auto k = normalize_key_path(key);
    if (!k) return failed();
    return write_transaction(file_, busy_timeout_, [&](const Database& db) {
        return or_failed(create_key_in(db, hive, *k));
    });
}

RegResult<void> Registry::delete_key(Hive hive, std::string_view key) const {
    auto k = normalize_key_path(key);
    if (!k || k->empty()) return failed();
    const std::string f = fold(*k);
    return write_transaction(file_, busy_timeout_, [&](const Database& db) -> RegResult<void> {
        if (auto r = require_key(db, hive, *k); !r) return r;
        auto sub = has_subkeys(db, hive, f);
        if (!sub || *sub) return failed();
        if (!run(db, "DELETE FROM reg_values WHERE hive = ?1 AND key_fold = ?2", hive, {f}) ||
            !run(db, "DELETE FROM reg_keys WHERE hive = ?1 AND fold = ?2", hive, {f}))
            return failed();
        return {};
    });
}

RegResult<void> Registry::delete_tree(Hive hive, std::string_view key) const {
    auto k = normalize_key_path(key);
    if (!k || k->empty()) return failed();
    const std::string f = fold(*k);
    return write_transaction(file_, busy_timeout_, [&](const Database& db) -> RegResult<void> {
        if (auto r = require_key(db, hive, *k); !r) return r;
        // The key and everything below it: "f\..." sorts between "f\" and "f]".
        if (!run(db,
                 "DELETE FROM reg_values WHERE hive = ?1 AND"
                 " (key_fold = ?2 OR (key_fold > ?3 AND key_fold < ?4))",
                 hive, {f, f + "\\", f + "]"}) ||
            !run(db,
                 "DELETE FROM reg_keys WHERE hive = ?1 AND"
                 " (fold = ?2 OR (fold > ?3 AND fold < ?4))",
                 hive, {f, f + "\\", f + "]"}))
            return failed();
        return {};
    });
}

RegResult<RegValue> Registry::read_value(Hive hive, std::string_view key, std::string_view name,
                                         RegView) const {
    auto k = normalize_key_path(key);
    if (!k) return missing();
    auto db = open_reader(file_, busy_timeout_);
    if (!db) return Unexpected(db.error());
    auto st = db->prepare(
        "SELECT type, data FROM reg_values WHERE hive = ?1 AND key_fold = ?2 AND fold = ?3");
    if (!st) return failed();
    st->bind(1, hive_id(hive)).bind(2, fold(*k)).bind(3, fold(name));
    auto row = st->step();
    if (!row) return failed();
    if (!*row) return missing();
    return RegValue{static_cast<RegType>(st->integer(0)), st->blob(1)};
}

RegResult<void> Registry::write_value(Hive hive, std::string_view key, std::string_view name,
                                      const RegValue& value, KeyCreation creation, RegView) const {
    auto k = normalize_key_path(key);
    if (!k) return failed();
    return write_transaction(file_, busy_timeout_, [&](const Database& db) -> RegResult<void> {
        if (creation == KeyCreation::MustExist) {
            if (auto r = require_key(db, hive, *k); !r) return r;
        } else if (!create_key_in(db, hive, *k)) {
            return failed();
        }
        // An existing value keeps the spelling of its name, as on Windows.
        auto st = db.prepare(
            "INSERT INTO reg_values(hive, key_fold, fold, name, type, data)"
            " VALUES(?1, ?2, ?3, ?4, ?5, ?6)"
            " ON CONFLICT(hive, key_fold, fold) DO UPDATE SET type = excluded.type,"
            " data = excluded.data");
        if (!st) return failed();
        st->bind(1, hive_id(hive))
            .bind(2, fold(*k))
            .bind(3, fold(name))
            .bind(4, name)
            .bind(5, static_cast<std::int64_t>(value.type))
            .bind_blob(6, value.data);
        return or_failed(st->run());
    });
}

RegResult<void> Registry::delete_value(Hive hive, std::string_view key,
                                       std::string_view name) const {
    auto k = normalize_key_path(key);
    if (!k) return failed();
    return write_transaction(file_, busy_timeout_, [&](const Database& db) -> RegResult<void> {
        if (!run(db, "DELETE FROM reg_values WHERE hive = ?1 AND key_fold = ?2 AND fold = ?3", hive,
                 {fold(*k), fold(name)}))
            return failed();
        if (db.changes() == 0) return missing();
        return {};
    });
}

RegResult<std::vector<std::string>> Registry::value_names(Hive hive, std::string_view key) const {
    auto k = normalize_key_path(key);
    if (!k) return missing();
    auto db = open_reader(file_, busy_timeout_);
    if (!db) return Unexpected(db.error());
    if (auto r = require_key(*db, hive, *k); !r) return Unexpected(r.error());
    auto st =
        db->prepare("SELECT name FROM reg_values WHERE hive = ?1 AND key_fold = ?2 ORDER BY fold");
    if (!st) return failed();
    st->bind(1, hive_id(hive)).bind(2, fold(*k));
    std::vector<std::string> names;
    for (;;) {
        auto row = st->step();
        if (!row) return failed();
        if (!*row) return names;
        names.push_back(st->text(0));
    }
}

RegResult<std::vector<std::string>> Registry::subkey_names(Hive hive, std::string_view key) const {
    auto k = normalize_key_path(key);
    if (!k) return missing();
    auto db = open_reader(file_, busy_timeout_);
    if (!db) return Unexpected(db.error());
    if (auto r = require_key(*db, hive, *k); !r) return Unexpected(r.error());
    const std::string f = fold(*k);
    const std::size_t skip = k->empty() ? 0 : k->size() + 1;
    auto st = db->prepare(k->empty() ? "SELECT path FROM reg_keys WHERE hive = ?1 ORDER BY fold"
                                     : "SELECT path FROM reg_keys WHERE hive = ?1 AND fold > ?2"
                                       " AND fold < ?3 ORDER BY fold");
    if (!st) return failed();
    st->bind(1, hive_id(hive));
    if (!k->empty()) st->bind(2, f + "\\").bind(3, f + "]");
    std::vector<std::string> names;
    for (;;) {
        auto row = st->step();
        if (!row) return failed();
        if (!*row) return names;
        std::string path = st->text(0);
        if (path.size() <= skip) continue;
        std::string child = path.substr(skip);
        if (child.find('\\') == std::string::npos) names.push_back(std::move(child));
    }
}

namespace {

// The value's data when it has the type asked for (and, when given, the size).
RegResult<std::vector<std::uint8_t>> typed(RegResult<RegValue> v, RegType type,
                                           std::size_t size = 0) {
    if (!v) return Unexpected(v.error());
    if (v->type != type || (size != 0 && v->data.size() != size)) return missing();
    return std::move(v->data);
}

}  // namespace

RegResult<std::string> Registry::read_string(Hive hive, std::string_view key,
                                             std::string_view name) const {
    auto d = typed(read_value(hive, key, name), RegType::Sz);
    if (!d) return Unexpected(d.error());
    return decode_reg_sz(*d);
}

RegResult<std::uint32_t> Registry::read_dword(Hive hive, std::string_view key,
                                              std::string_view name) const {
    auto d = typed(read_value(hive, key, name), RegType::Dword, 4);
    if (!d) return Unexpected(d.error());
    return load_le32(d->data());
}

RegResult<std::uint64_t> Registry::read_qword(Hive hive, std::string_view key,
                                              std::string_view name) const {
    auto d = typed(read_value(hive, key, name), RegType::Qword, 8);
    if (!d) return Unexpected(d.error());
    return load_le64(d->data());
}

RegResult<std::vector<std::string>> Registry::read_multi_string(Hive hive, std::string_view key,
                                                                std::string_view name) const {
    auto d = typed(read_value(hive, key, name), RegType::MultiSz);
    if (!d) return Unexpected(d.error());
    return decode_reg_multi_sz(*d);
}

RegResult<std::vector<std::uint8_t>> Registry::read_binary(Hive hive, std::string_view key,
                                                           std::string_view name) const {
    return typed(read_value(hive, key, name), RegType::Binary);
}

RegResult<void> Registry::write_string(Hive hive, std::string_view key, std::string_view name,
                                       std::string_view text) const {
    auto data = encode_reg_sz(text);
    if (!data) return failed();
    return write_value(hive, key, name, RegValue{RegType::Sz, std::move(*data)});
}

RegResult<void> Registry::write_dword(Hive hive, std::string_view key, std::string_view name,
                                      std::uint32_t v) const {
    std::vector<std::uint8_t> d(4);
    store_le32(d.data(), v);
    return write_value(hive, key, name, RegValue{RegType::Dword, std::move(d)});
}

RegResult<void> Registry::write_qword(Hive hive, std::string_view key, std::string_view name,
                                      std::uint64_t v) const {
    std::vector<std::uint8_t> d(8);
    store_le64(d.data(), v);
    return write_value(hive, key, name, RegValue{RegType::Qword, std::move(d)});
}

RegResult<void> Registry::write_multi_string(Hive hive, std::string_view key, std::string_view name,
                                             const std::vector<std::string>& strings) const {
    auto data = encode_reg_multi_sz(strings);
    if (!data) return failed();
    return write_value(hive, key, name, RegValue{RegType::MultiSz, std::move(*data)});
}

RegResult<void> Registry::write_binary(Hive hive, std::string_view key, std::string_view name,
                                       const std::vector<std::uint8_t>& bytes) const {
    return write_value(hive, key, name, RegValue{RegType::Binary, bytes});
}

}  // namespace zv::platform
