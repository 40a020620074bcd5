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
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/paths.h"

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

class Registry {
  public:
    explicit Registry(std::filesystem::path db_file);

    const std::filesystem::path& file() const { return file_; }

    bool key_exists(Hive hive, std::string_view key, RegView view = RegView::Default) const;
    // Creates the key and every missing parent; true when it exists afterwards.
    bool create_key(Hive hive, std::string_view key) const;
    // Removes a key with its values; like Windows it refuses a key that has subkeys
    // (use delete_tree) and the hive root.
    bool delete_key(Hive hive, std::string_view key) const;
    bool delete_tree(Hive hive, std::string_view key) const;

    std::optional<RegValue> read_value(Hive hive, std::string_view key, std::string_view name,
                                       RegView view = RegView::Default) const;
    bool write_value(Hive hive, std::string_view key, std::string_view name, const RegValue& value,
                     KeyCreation creation = KeyCreation::CreateMissing,
                     RegView view = RegView::Default) const;
    bool delete_value(Hive hive, std::string_view key, std::string_view name) const;

    // Names as they were first written, in case-insensitive order; nullopt when the key
    // does not exist or the store cannot be read.
    std::optional<std::vector<std::string>> value_names(Hive hive, std::string_view key) const;
    std::optional<std::vector<std::string>> subkey_names(Hive hive, std::string_view key) const;

    // Typed access. A value of another type reads as missing.
    std::optional<std::string> read_string(Hive hive, std::string_view key,
                                           std::string_view name) const;
    std::optional<std::uint32_t> read_dword(Hive hive, std::string_view key,
                                            std::string_view name) const;
    std::optional<std::uint64_t> read_qword(Hive hive, std::string_view key,
                                            std::string_view name) const;
    std::optional<std::vector<std::string>> read_multi_string(Hive hive, std::string_view key,
                                                              std::string_view name) const;
    std::optional<std::vector<std::uint8_t>> read_binary(Hive hive, std::string_view key,
                                                         std::string_view name) const;
    bool write_string(Hive hive, std::string_view key, std::string_view name,
                      std::string_view text) const;
    bool write_dword(Hive hive, std::string_view key, std::string_view name, std::uint32_t v) const;
    bool write_qword(Hive hive, std::string_view key, std::string_view name, std::uint64_t v) const;
    bool write_multi_string(Hive hive, std::string_view key, std::string_view name,
                            const std::vector<std::string>& strings) const;
    bool write_binary(Hive hive, std::string_view key, std::string_view name,
                      const std::vector<std::uint8_t>& bytes) const;

  private:
    std::filesystem::path file_;
};

// The station's store, ROOT/registry.db.
inline Registry station_registry(const StationPaths& paths) {
    return Registry(paths.registry_db());
}

// Registry data encodings, UTF-8 in and out. A byte that is not valid UTF-8 is taken as
// the Latin-1 character of that value, so nothing is dropped silently.
std::vector<std::uint8_t> encode_reg_sz(std::string_view utf8);
std::vector<std::uint8_t> encode_reg_multi_sz(const std::vector<std::string>& utf8);
// Up to the first zero character (or the end); an odd trailing byte is ignored.
std::string decode_reg_sz(const std::vector<std::uint8_t>& data);
// Strings up to the empty string that ends the list (or the end of the data).
std::vector<std::string> decode_reg_multi_sz(const std::vector<std::uint8_t>& data);

// The normalised key path ("Software\nv"), or nullopt for a path with an empty component
// in the middle ("a\\b") or a NUL.
std::optional<std::string> normalize_key_path(std::string_view key);

}  // namespace zv::platform
