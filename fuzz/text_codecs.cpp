// Text from the wire, the registry and stored files: no decoder reads past its input, the
// lossy and strict decoders agree, and round trips hold wherever the input was well-formed.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"

using namespace zv;

static bool scalar(char32_t cp) { return cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Copies of exactly the length, so an over-read hits the sanitizer.
    std::vector<std::uint8_t> bytes(data, data + size);
    std::string text(bytes.begin(), bytes.end());
    std::span<const std::uint8_t> b(bytes);

    // UTF-8: every decoded code point is a scalar value; strict succeeds exactly when no
    // replacement came from an error, and then re-encoding gives the input back.
    std::u32string lossy = utf8_decode(text);
    if (lossy.size() > size) std::abort();
    for (char32_t cp : lossy)
        if (!scalar(cp)) std::abort();
    auto strict = utf8_decode_strict(text);
    if (strict.has_value() != is_valid_utf8(text)) std::abort();
    if (strict) {
        if (*strict != lossy || utf8_encode(*strict) != text) std::abort();
        if (utf16le_decode_strict(utf16le_encode(*strict)).value() != *strict) std::abort();
    } else if (strict.error().offset >= size) {
        std::abort();
    }
    // Lossy output is always well-formed and stable.
    std::string clean = utf8_encode(lossy);
    if (!is_valid_utf8(clean) || utf8_decode(clean) != lossy) std::abort();

    // UTF-16LE under the same rule.
    std::u32string wide = utf16le_decode(b);
    if (wide.size() > (size + 1) / 2) std::abort();
    for (char32_t cp : wide)
        if (!scalar(cp)) std::abort();
    auto wide_strict = utf16le_decode_strict(b);
    if (wide_strict) {
        if (*wide_strict != wide || utf16le_encode(wide) != bytes) std::abort();
    } else if (wide_strict.error().offset >= size) {
        std::abort();
    }

    // Windows-1252: every byte survives the trip through UTF-8.
    if (utf8_to_ansi(ansi_to_utf8(text)) != text) std::abort();
    if (!is_valid_utf8(ansi_to_utf8(text))) std::abort();
    if (utf8_to_ansi(text).size() > size) std::abort();
    return 0;
}
