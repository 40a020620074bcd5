#include "base/text.h"

#include <algorithm>
#include <optional>

#include "base/bytes.h"

namespace zv {

namespace {

constexpr bool is_surrogate(char32_t cp) { return cp >= 0xD800 && cp <= 0xDFFF; }
constexpr bool is_scalar(char32_t cp) { return cp <= 0x10FFFF && !is_surrogate(cp); }

// The code point of the well-formed sequence at s[i], advancing i past it; nullopt (i
// unchanged) when s[i] begins none. Never looks at s[s.size()] or beyond.
std::optional<char32_t> next_utf8(std::string_view s, std::size_t& i) {
    const auto b0 = static_cast<std::uint8_t>(s[i]);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    std::size_t len;
    char32_t cp;
    char32_t min;
    if ((b0 & 0xE0) == 0xC0) {
        len = 2, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        return std::nullopt;
    }
    if (s.size() - i < len) return std::nullopt;
    for (std::size_t k = 1; k < len; ++k) {
        const auto b = static_cast<std::uint8_t>(s[i + k]);
        if ((b & 0xC0) != 0x80) return std::nullopt;
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || !is_scalar(cp)) return std::nullopt;
    i += len;
    return cp;
}

// The same for UTF-16LE, counted in bytes.
std::optional<char32_t> next_utf16le(std::span<const std::uint8_t> b, std::size_t& i) {
    auto unit = [&](std::size_t at) { return char32_t(load_le16(&b[at])); };
    if (b.size() - i < 2) return std::nullopt;
    char32_t u = unit(i);
    if (!is_surrogate(u)) {
        i += 2;
        return u;
    }
    if (u >= 0xDC00 || b.size() - i < 4) return std::nullopt;
    char32_t lo = unit(i + 2);
    if (lo < 0xDC00 || lo > 0xDFFF) return std::nullopt;
    i += 4;
    return 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
}

// Runs next over the whole input: lossy replaces each error and steps one byte or unit;
// strict stops at the first.
template <class Input, class Next>
Result<std::u32string, TextError> decode(Input in, Next next, std::size_t step, bool strict) {
    std::u32string out;
    out.reserve(in.size() / step);
    std::size_t i = 0;
    while (i < in.size()) {
        if (auto cp = next(in, i)) {
            out += *cp;
            continue;
        }
        if (strict) return Unexpected(TextError{i});
        out += kReplacementChar;
        i += std::min(step, in.size() - i);
    }
    return out;
}

void append_utf8(std::string& out, char32_t cp) {
    if (!is_scalar(cp)) cp = kReplacementChar;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Code points of bytes 0x80-0x9F; the five unassigned bytes stand for the C1 control of
// the same number, so every byte survives a round trip through UTF-8.
constexpr char32_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

char to_ansi(char32_t cp) {
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<char>(cp);
    for (int i = 0; i < 32; ++i)
        if (kHigh[i] == cp) return static_cast<char>(0x80 + i);
    return '?';
}

}  // namespace

std::u32string utf8_decode(std::string_view utf8) { return *decode(utf8, next_utf8, 1, false); }

Result<std::u32string, TextError> utf8_decode_strict(std::string_view utf8) {
    return decode(utf8, next_utf8, 1, true);
}

bool is_valid_utf8(std::string_view utf8) {
    for (std::size_t i = 0; i < utf8.size();)
        if (!next_utf8(utf8, i)) return false;
    return true;
}

std::string utf8_encode(std::u32string_view code_points) {
    std::string out;
    out.reserve(code_points.size());
    for (char32_t cp : code_points) append_utf8(out, cp);
    return out;
}

std::u32string utf16le_decode(std::span<const std::uint8_t> bytes) {
    return *decode(bytes, next_utf16le, 2, false);
}

Result<std::u32string, TextError> utf16le_decode_strict(std::span<const std::uint8_t> bytes) {
    return decode(bytes, next_utf16le, 2, true);
}

std::vector<std::uint8_t> utf16le_encode(std::u32string_view code_points) {
    std::vector<std::uint8_t> out;
    out.reserve(2 * code_points.size());
    auto unit = [&](char32_t u) {
        out.resize(out.size() + 2);
        store_le16(&out[out.size() - 2], static_cast<std::uint16_t>(u));
    };
    for (char32_t cp : code_points) {
        if (!is_scalar(cp)) cp = kReplacementChar;
        if (cp >= 0x10000) {
            unit(0xD800 | ((cp - 0x10000) >> 10));
            unit(0xDC00 | ((cp - 0x10000) & 0x3FF));
        } else {
            unit(cp);
        }
    }
    return out;
}

std::string utf8_to_ansi(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    // U+FFFD has no Windows-1252 byte, so an ill-formed byte becomes "?" like any other.
    for (char32_t cp : utf8_decode(utf8)) out += to_ansi(cp);
    return out;
}

std::string ansi_to_utf8(std::string_view ansi) {
    std::string out;
    out.reserve(ansi.size() * 2);
    for (char c : ansi) {
        const auto b = static_cast<std::uint8_t>(c);
        append_utf8(out, b >= 0x80 && b < 0xA0 ? kHigh[b - 0x80] : char32_t(b));
    }
    return out;
}

std::vector<std::string_view> split_blanks(std::string_view line) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && blank(line[i])) ++i;
        std::size_t j = i;
        while (j < line.size() && !blank(line[j])) ++j;
        if (j > i) out.push_back(line.substr(i, j - i));
        i = j;
    }
    return out;
}

std::string loggable(std::string_view s) {
    std::string out;
    for (char c : s.substr(0, 200)) {
        const auto u = static_cast<unsigned char>(c);
        out.push_back(u < 0x20 || u == 0x7F ? '?' : c);
    }
    if (s.size() > 200) out += "...";
    return out;
}

std::string fill_in(std::string_view text, std::initializer_list<std::string_view> args) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%' && i + 1 < text.size()) {
            const char next = text[i + 1];
            if (next == '%') {
                out += '%';
                ++i;
                continue;
            }
            if (next >= '1' && next <= '9' && static_cast<std::size_t>(next - '1') < args.size()) {
                out += *(args.begin() + (next - '1'));
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

}  // namespace zv
