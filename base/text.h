#pragma once
// Text encodings: UTF-8, UTF-16LE (what Windows keeps in the registry and on disk) and the
// Windows ANSI code page (Windows-1252) used on the wire, in records and in stored files.
//
// One rule for bad input, for every decoder here: a UTF-8 byte or a UTF-16 unit that does
// not begin a well-formed sequence is one error. Lossy decoders put U+FFFD in its place and
// go on with the very next byte or unit, so one bad byte never swallows good text after it;
// strict decoders report where the first one is. Well-formed UTF-8 is the shortest form of
// a code point up to U+10FFFF that is not a surrogate; well-formed UTF-16 pairs every
// surrogate high-then-low, and an odd trailing byte is an error like any other.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace zv {

inline constexpr char32_t kReplacementChar = 0xFFFD;

// Byte offset of the first ill-formed sequence.
struct TextError {
    std::size_t offset = 0;
    bool operator==(const TextError&) const = default;
};

std::u32string utf8_decode(std::string_view utf8);
Result<std::u32string, TextError> utf8_decode_strict(std::string_view utf8);
bool is_valid_utf8(std::string_view utf8);
// Surrogates and values past U+10FFFF cannot be written and become U+FFFD.
std::string utf8_encode(std::u32string_view code_points);

// No byte-order mark is read or written.
std::u32string utf16le_decode(std::span<const std::uint8_t> bytes);
Result<std::u32string, TextError> utf16le_decode_strict(std::span<const std::uint8_t> bytes);
// Code points past U+FFFF become surrogate pairs; surrogates and values past U+10FFFF
// become U+FFFD.
std::vector<std::uint8_t> utf16le_encode(std::u32string_view code_points);

// Characters Windows-1252 cannot hold become "?"; every ill-formed UTF-8 byte too.
std::string utf8_to_ansi(std::string_view utf8);
// Bytes 0x81, 0x8D, 0x8F, 0x90 and 0x9D (unassigned) map to U+0081 etc., as Windows does.
std::string ansi_to_utf8(std::string_view ansi);

// Fills %1..%9 of a text with `args`, so that a sentence with names or numbers in it is
// translated as a whole and each language places them where it needs. "%%" stands for one
// '%'; a placeholder without an argument stays as written; arguments are never read again.
std::string fill_in(std::string_view text, std::initializer_list<std::string_view> args);

// Marks a text a window shows translated (lupdate reads the literal, scripts/translations);
// the window translates it where it shows it, German stays the text everywhere else.
constexpr const char* tr_noop(const char* text) { return text; }

// The words of a line: runs of anything but blanks (space, tab, CR, LF), in order.
std::vector<std::string_view> split_blanks(std::string_view line);

// A peer's text in a log line: control bytes shown as "?", at most 200 characters and "..."
// after a longer one.
std::string loggable(std::string_view s);

}  // namespace zv
