#include "common/text_cipher.h"

#include <cstdint>
#include <vector>

#include "common/base64.h"
#include "common/blowfish.h"

namespace zv {

std::string encipher_text(std::string_view text, std::string_view key) {
    if (text.empty()) return {};
    const std::size_t pad = 8 - text.size() % 8;
    std::vector<std::uint8_t> buf(text.begin(), text.end());
    buf.insert(buf.end(), pad, static_cast<std::uint8_t>(pad));
    Blowfish(key).encipher(buf);
    return base64_encode(buf);
}

std::string decipher_text(std::string_view base64, std::string_view key) {
    std::vector<std::uint8_t> buf = base64_decode(base64);
    if (buf.empty()) return {};
    Blowfish(key).decipher(buf);
    std::size_t len = buf.size();
    const std::uint8_t n = buf.back();
    if (n >= 1 && n <= 8 && n <= len) {
        bool padded = true;
        for (std::size_t i = len - n; i < len; ++i) padded = padded && buf[i] == n;
        if (padded) len -= n;
    }
    return std::string(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(len));
}

}  // namespace zv
