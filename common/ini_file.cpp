#include "common/ini_file.h"

#include <fstream>
#include <iterator>
#include <system_error>

namespace zv {

namespace {

constexpr std::size_t npos = static_cast<std::size_t>(-1);

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
    return s;
}

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_nocase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// The section name of a header line, or nullopt for any other line.
std::optional<std::string_view> header_name(std::string_view line) {
    line = trim(line);
    if (line.empty() || line.front() != '[') return std::nullopt;
    line.remove_prefix(1);
    const auto close = line.find(']');
    if (close != std::string_view::npos) line = line.substr(0, close);
    return trim(line);
}

struct Entry {
    std::string_view key;
    std::string_view value;
};

// The entry of a key line, or nullopt for comments and lines without "=".
std::optional<Entry> entry_of(std::string_view line) {
    const std::string_view t = trim(line);
    if (t.empty() || t.front() == ';' || t.front() == '[') return std::nullopt;
    const auto eq = t.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    Entry e{trim(t.substr(0, eq)), trim(t.substr(eq + 1))};
    if (e.value.size() >= 2 && (e.value.front() == '"' || e.value.front() == '\'') &&
        e.value.back() == e.value.front()) {
        e.value = e.value.substr(1, e.value.size() - 2);
    }
    return e;
}

bool name_fits(std::string_view name, bool is_section) {
    if (name.empty() || trim(name).size() != name.size()) return false;
    for (char c : name) {
        if (c == '\r' || c == '\n' || c == '\0') return false;
        if (is_section && c == ']') return false;
        if (!is_section && c == '=') return false;
    }
    return is_section || (name.front() != ';' && name.front() != '[');
}

}  // namespace

IniFile IniFile::parse(std::string_view contents) {
    IniFile ini;
    const auto first_lf = contents.find('\n');
    ini.crlf_ =
        first_lf == std::string_view::npos || (first_lf > 0 && contents[first_lf - 1] == '\r');
    while (!contents.empty()) {
        const auto lf = contents.find('\n');
        std::string_view line = contents.substr(0, lf);
        contents = lf == std::string_view::npos ? std::string_view{} : contents.substr(lf + 1);
        // Stray carriage returns at a line's end carry nothing; a value never ends in one.
        while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        ini.lines_.push_back(Line{std::string(line)});
    }
    return ini;
}

std::optional<IniFile> IniFile::load(const std::filesystem::path& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string contents((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return parse(contents);
}

std::string IniFile::to_string() const {
    const std::string_view eol = crlf_ ? "\r\n" : "\n";
    std::string out;
    for (const Line& l : lines_) {
        out += l.text;
        out += eol;
    }
    return out;
}

bool IniFile::save(const std::filesystem::path& path) const {
    std::filesystem::path tmp = path;
    tmp += ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        const std::string text = to_string();
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        out.flush();
        if (!out) {
            std::error_code ec;
            std::filesystem::remove(tmp, ec);
            return false;
        }
    }
    std::error_code ec;
    std::filesystem::rename(tmp, path, ec);
    if (ec) {
        std::filesystem::remove(tmp, ec);
        return false;
    }
    return true;
}

std::size_t IniFile::find_section(std::string_view section) const {
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        const auto name = header_name(lines_[i].text);
        if (name && equal_nocase(*name, section)) return i;
    }
    return npos;
}

std::size_t IniFile::section_end(std::size_t header) const {
    std::size_t i = header + 1;
    while (i < lines_.size() && !header_name(lines_[i].text)) ++i;
    return i;
}

std::size_t IniFile::find_key(std::size_t header, std::string_view key) const {
    const std::size_t end = section_end(header);
    for (std::size_t i = header + 1; i < end; ++i) {
        const auto e = entry_of(lines_[i].text);
        if (e && equal_nocase(e->key, key)) return i;
    }
    return npos;
}

bool IniFile::has_section(std::string_view section) const { return find_section(section) != npos; }

std::optional<std::string> IniFile::get(std::string_view section, std::string_view key) const {
    const std::size_t header = find_section(section);
    if (header == npos) return std::nullopt;
    const std::size_t line = find_key(header, key);
    if (line == npos) return std::nullopt;
    return std::string(entry_of(lines_[line].text)->value);
}

std::string IniFile::get_string(std::string_view section, std::string_view key,
                                std::string_view fallback) const {
    auto v = get(section, key);
    return v ? std::move(*v) : std::string(fallback);
}

std::int32_t IniFile::get_int(std::string_view section, std::string_view key,
                              std::int32_t fallback) const {
    const auto v = get(section, key);
    if (!v || v->empty()) return fallback;
    std::string_view digits = *v;
    bool negative = false;
    if (digits.front() == '+' || digits.front() == '-') {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty()) return fallback;
    std::int64_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return fallback;
        value = value * 10 + (c - '0');
        if (value > std::int64_t(INT32_MAX) + 1) return fallback;
    }
    if (negative) value = -value;
    if (value > INT32_MAX || value < INT32_MIN) return fallback;
    return static_cast<std::int32_t>(value);
}

bool IniFile::get_bool(std::string_view section, std::string_view key, bool fallback) const {
    return get_int(section, key, fallback ? 1 : 0) != 0;
}

bool IniFile::value_fits(std::string_view value) {
    for (char c : value) {
        if (c == '\r' || c == '\n' || c == '\0') return false;
    }
    if (trim(value).size() != value.size()) return false;
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        return false;
    }
    return true;
}

bool IniFile::set_string(std::string_view section, std::string_view key, std::string_view value) {
    if (!name_fits(section, true) || !name_fits(key, false) || !value_fits(value)) return false;
    std::string line;
    line.reserve(key.size() + 1 + value.size());
    line.append(key).append("=").append(value);

    const std::size_t header = find_section(section);
    if (header == npos) {
        lines_.push_back(Line{std::string("[").append(section).append("]")});
        lines_.push_back(Line{std::move(line)});
        return true;
    }
    const std::size_t existing = find_key(header, key);
    if (existing != npos) {
        lines_[existing].text = std::move(line);
        return true;
    }
    // After the section's last non-blank line, so blank lines before the next section stay.
    std::size_t at = section_end(header);
    while (at > header + 1 && trim(lines_[at - 1].text).empty()) --at;
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), Line{std::move(line)});
    return true;
}

bool IniFile::set_int(std::string_view section, std::string_view key, std::int32_t value) {
    return set_string(section, key, std::to_string(value));
}

bool IniFile::set_bool(std::string_view section, std::string_view key, bool value) {
    return set_string(section, key, value ? "1" : "0");
}

bool IniFile::erase(std::string_view section, std::string_view key) {
    const std::size_t header = find_section(section);
    if (header == npos) return false;
    const std::size_t line = find_key(header, key);
    if (line == npos) return false;
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(line));
    return true;
}

}  // namespace zv
