#pragma once
// The registry as one SQLite file shared by every program of a station. Each call opens
// the file, does its work in one statement or transaction and closes it again, so any
// number of processes may use it at once (rollback journal, busy timeout, writers take
// the write lock up front).
//
// Key paths are backslash-separated and compared without regard to case, as are value
// names; leading and trailing backslashes are ignored, so "\Software\nv" and
// "SOFTWARE\nv\" name the same key. The hive root always exists. Strings are stored as
// the little-endian UTF-16 bytes Windows keeps; the typed helpers take and give UTF-8.
// Reads never create the store: one that does not exist yet reads as Missing.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/text.h"
#include "platform/paths.h"
#include "stores/sqlite.h"

namespace zv::platform {

enum class Hive : int { LocalMachine = 1, CurrentUser = 2, Users = 3 };

// The Windows type numbers, so stored files read the same everywhere.
enum class RegType : std::uint32_t { Sz = 1, Binary = 3, Dword = 4, MultiSz = 7, Qword = 11 };

// Callers ask for the 64-bit view where Windows would redirect; here there is one view.
enum class RegView { Default, Wow64_64Key };

struct RegValue {
    RegType type = RegType::Binary;
    std::vector<std::uint8_t> data;
    bool operator==(const RegValue&) const = default;
};

// Whether write_value may create a missing key (RegCreateKeyEx) or needs it to exist
// (RegOpenKeyEx with write access).
enum class KeyCreation { CreateMissing, MustExist };

// What went wrong: the thing asked for is not there (no store yet, no such key or value,
// a value of another type), or the store itself failed (not a database, unreadable,
// locked by another writer past the busy timeout, a full disk, a malformed name or text).
enum class RegistryError { Missing, Failed };

template <class T>
using RegResult = Result<T, RegistryError>;

class Registry {
  public:
    explicit Registry(std::filesystem::path db_file,
                      std::chrono::milliseconds busy_timeout = Database::kDefaultBusyTimeout);

    const std::filesystem::path& file() const { return file_; }

    // Success when the key exists; the hive root always does.
    RegResult<void> key_exists(Hive hive, std::string_view key,
                               RegView view = RegView::Default) const;
    // Creates the key and every missing parent.
    RegResult<void> create_key(Hive hive, std::string_view key) const;
    // Removes a key with its values; like Windows it refuses (Failed) a key that has
    // subkeys (use delete_tree) and the hive root.
    RegResult<void> delete_key(Hive hive, std::string_view key) const;
    RegResult<void> delete_tree(Hive hive, std::string_view key) const;

    RegResult<RegValue> read_value(Hive hive, std::string_view key, std::string_view name,
                                   RegView view = RegView::Default) const;
    // With MustExist a missing key is Missing and nothing is written.
    RegResult<void> write_value(Hive hive, std::string_view key, std::string_view name,
                                const RegValue& value,
                                KeyCreation creation = KeyCreation::CreateMissing,
                                RegView view = RegView::Default) const;
    RegResult<void> delete_value(Hive hive, std::string_view key, std::string_view name) const;

    // Names as they were first written, in case-insensitive order; Missing when the key
    // does not exist.
    RegResult<std::vector<std::string>> value_names(Hive hive, std::string_view key) const;
    RegResult<std::vector<std::string>> subkey_names(Hive hive, std::string_view key) const;

    // Typed access. A value of another type (or a DWORD/QWORD of the wrong size) reads as
    // Missing. Strings are UTF-8 both ways; text that is not well-formed UTF-8 is refused
    // (Failed) rather than stored altered.
    RegResult<std::string> read_string(Hive hive, std::string_view key,
                                       std::string_view name) const;
    RegResult<std::uint32_t> read_dword(Hive hive, std::string_view key,
                                        std::string_view name) const;
    RegResult<std::uint64_t> read_qword(Hive hive, std::string_view key,
                                        std::string_view name) const;
    RegResult<std::vector<std::string>> read_multi_string(Hive hive, std::string_view key,
                                                          std::string_view name) const;
    RegResult<std::vector<std::uint8_t>> read_binary(Hive hive, std::string_view key,
                                                     std::string_view name) const;
    RegResult<void> write_string(Hive hive, std::string_view key, std::string_view name,
                                 std::string_view text) const;
    RegResult<void> write_dword(Hive hive, std::string_view key, std::string_view name,
                                std::uint32_t v) const;
    RegResult<void> write_qword(Hive hive, std::string_view key, std::string_view name,
                                std::uint64_t v) const;
    RegResult<void> write_multi_string(Hive hive, std::string_view key, std::string_view name,
                                       const std::vector<std::string>& strings) const;
    RegResult<void> write_binary(Hive hive, std::string_view key, std::string_view name,
                                 const std::vector<std::uint8_t>& bytes) const;

  private:
    std::filesystem::path file_;
    std::chrono::milliseconds busy_timeout_;
};

// The station's store, ROOT/registry.db.
inline Registry station_registry(const StationPaths& paths) {
    return Registry(paths.registry_db());
}

// Registry string data: little-endian UTF-16 with a closing zero character. Encoding
// refuses text that is not well-formed UTF-8. Decoding follows base/text's rule (each
// ill-formed unit or odd trailing byte is one U+FFFD) and stops at the first zero.
Result<std::vector<std::uint8_t>, TextError> encode_reg_sz(std::string_view utf8);
Result<std::vector<std::uint8_t>, TextError> encode_reg_multi_sz(
    const std::vector<std::string>& utf8);
std::string decode_reg_sz(std::span<const std::uint8_t> data);
// Strings up to the empty string that ends the list (or the end of the data).
std::vector<std::string> decode_reg_multi_sz(std::span<const std::uint8_t> data);

// The normalised key path ("Software\nv"), or nullopt for a path with an empty component
// in the middle ("a\\b") or a NUL.
std::optional<std::string> normalize_key_path(std::string_view key);

}  // namespace zv::platform
