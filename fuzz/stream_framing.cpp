// A TCP stream of length-prefixed records: the first byte picks the chunk size, the rest is
// the stream. Frames never exceed the maximum, and chunking does not change the result.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "common/framing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::size_t chunk = std::size_t{data[0]} + 1;
    const std::span<const std::uint8_t> stream(data + 1, size - 1);
    constexpr std::size_t kMax = 1032;

    zv::StreamFrameDecoder whole(kMax);
    const auto expected = whole.feed(stream);

    zv::StreamFrameDecoder pieces(kMax);
    std::vector<std::vector<std::uint8_t>> got;
    for (std::size_t off = 0; off < stream.size(); off += chunk) {
        for (auto& f : pieces.feed(stream.subspan(off, std::min(chunk, stream.size() - off))))
            got.push_back(std::move(f));
    }
    if (got != expected || pieces.error() != whole.error()) std::abort();
    for (const auto& f : got)
        if (f.empty() || f.size() > kMax) std::abort();
    return 0;
}
