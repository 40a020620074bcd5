// Stored passwords and other texts in the cipher's text form, read from files and the
// registry: any text deciphers without fault, and enciphering a text gives it back.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/text_cipher.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view in(reinterpret_cast<const char*>(data), size);
    const std::string plain = zv::decipher_text(in, "QZB");
    if (plain.size() > size) std::abort();
    if (zv::decipher_text(zv::encipher_text(in, "QZB"), "QZB") != in) std::abort();
    return 0;
}
