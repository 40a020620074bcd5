#pragma once
// The cipher's text form: pad 1..8 bytes of value n, encipher, Base64 with "=" padding.
// Texts are ANSI byte strings (see ansi.h for conversion from UTF-8).
#include <string>
#include <string_view>

namespace zv {

// Empty text stays empty.
std::string encipher_text(std::string_view text, std::string_view key);

// Base64 decoding stops at the first character outside the alphabet; the padding is
// removed only when the last n bytes all equal n, n in 1..8; otherwise all bytes are kept.
std::string decipher_text(std::string_view base64, std::string_view key);

}  // namespace zv
