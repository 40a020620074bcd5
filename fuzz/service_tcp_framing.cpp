// A console connection's bytes: the first byte picks the size of the pieces the rest arrives
// in. Pieces or not, the records dispatched, the answers and the verdict are the same, and
// nothing past a refused prefix is looked at.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "fuzz/service_station.h"
#include "service/network.h"

namespace {

struct Outcome {
    std::vector<std::vector<std::uint8_t>> answers;
    bool closed = false;
    bool inside = false;
};

Outcome run(std::span<const std::uint8_t> stream, std::size_t piece) {
    Outcome out;
    auto server = zv::fuzz::fuzz_server(out.answers);
    auto& station = zv::fuzz::FuzzStation::get();
    zv::service::ConsoleStream connection(*server, station.log, "fuzz", "127.0.0.1");
    for (std::size_t off = 0; off < stream.size() && !out.closed; off += piece) {
        const auto n = std::min(piece, stream.size() - off);
        out.closed =
            connection.feed(stream.subspan(off, n)) == zv::service::ConsoleStream::Verdict::Close;
    }
    out.inside = !out.closed && connection.inside_record();
    connection.ended();
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::span<const std::uint8_t> stream(data + 1, size - 1);
    const std::size_t piece = std::size_t{data[0]} + 1;
    const Outcome whole = run(stream, std::max<std::size_t>(stream.size(), 1));
    const Outcome pieces = run(stream, piece);
    if (whole.answers != pieces.answers || whole.closed != pieces.closed ||
        whole.inside != pieces.inside)
        std::abort();
    // At most one answer per complete record.
    if (whole.answers.size() > stream.size() / (4 + zv::TCmdRecord::kSize)) std::abort();
    return 0;
}
