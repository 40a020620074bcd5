// Base64 text from outside: decoding never overruns, and what it decodes re-encodes to
// the same alphabet prefix.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/base64.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view in(reinterpret_cast<const char*>(data), size);
    const auto bytes = zv::base64_decode(in);
    if (bytes.size() > size * 3 / 4 + 1) std::abort();
    if (zv::base64_decode(zv::base64_encode(bytes)) != bytes) std::abort();
    return 0;
}
