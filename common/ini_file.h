#pragma once
// Windows initialisation files under the private-profile rules:
// - "[name]" lines open sections, "key=value" lines inside a section are entries;
//   lines starting with ";" and lines without "=" are kept but carry nothing;
// - section and key names compare without regard to (ASCII) case; the first matching
//   section and the first matching key in it count;
// - names and values are trimmed of spaces and tabs, and a value enclosed in a pair of
//   matching quotes (" or ') loses them;
// - a writer replaces the line of its key, or adds the key at the end of its section (or
//   a new section at the end of the file), and keeps every other line as it was.
// Texts are kept as bytes (the files are in the ANSI code page); a zero byte inside a
// value is kept too.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zv {

class IniFile {
  public:
    IniFile() = default;

    // Parses file contents; line ends may be CRLF or LF.
    static IniFile parse(std::string_view contents);
    // nullopt when the file cannot be read.
    static std::optional<IniFile> load(const std::filesystem::path& path);

    // The file as text. New files and files read with CRLF use CRLF.
    std::string to_string() const;
    // Writes the whole file (to a temporary beside it, then renamed over it).
    bool save(const std::filesystem::path& path) const;

    bool has_section(std::string_view section) const;
    std::optional<std::string> get(std::string_view section, std::string_view key) const;
    std::string get_string(std::string_view section, std::string_view key,
                           std::string_view fallback = {}) const;
    // Whole decimal integers (optional sign) that fit 32 bits; anything else gives `fallback`.
    std::int32_t get_int(std::string_view section, std::string_view key,
                         std::int32_t fallback) const;
    // A number other than 0 is true; a missing or non-numeric value gives `fallback`.
    bool get_bool(std::string_view section, std::string_view key, bool fallback) const;

    // False, and nothing changed, when the value cannot be held on one line so that it
    // reads back the same (see value_fits()) or a name is not usable.
    bool set_string(std::string_view section, std::string_view key, std::string_view value);
    bool set_int(std::string_view section, std::string_view key, std::int32_t value);
    bool set_bool(std::string_view section, std::string_view key, bool value);
    // Removes the key's line; true when it was there.
    bool erase(std::string_view section, std::string_view key);

    // A value reads back unchanged when it holds no line break or zero byte, has no
    // leading or trailing space or tab, and is not wrapped in a pair of matching quotes.
    static bool value_fits(std::string_view value);

  private:
    struct Line {
        std::string text;  // without its line end
    };
    // Index of the section's header line, or npos.
    std::size_t find_section(std::string_view section) const;
    // Index of the key's line inside the section starting at `header`, or npos.
    std::size_t find_key(std::size_t header, std::string_view key) const;
    // One past the last line of the section starting at `header`.
    std::size_t section_end(std::size_t header) const;

    std::vector<Line> lines_;
    bool crlf_ = true;
};

}  // namespace zv
