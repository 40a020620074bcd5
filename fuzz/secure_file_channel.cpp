// Bytes a station or a console reads from the sealed file channel: each handshake message as
// the peer's answer, a stream message under a fixed key, a request or reply inside it, and a
// seal kept beside a pushed file. Whatever parses must encode back to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "fuzz/secure_keys.h"
#include "secure/file_channel.h"

namespace {

using namespace zv::secure;

const KeyPair& key(std::uint8_t n) {
    return n == 0 ? zv::fuzz::station_key() : zv::fuzz::console_key();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const std::uint8_t> in(data, size);
    Trust trust;
    trust.sites.push_back(key(1).public_key());

    StationHandshake station(key(0), trust, 0);
    if (station.answer(in)) {
        // Only a grant the trusted site signed gets this far; the fixed keys sign none.
        std::abort();
    }
    (void)station.finish(in);

    ConsoleHandshake console(key(1), {}, key(0).public_key());
    (void)console.hello();
    (void)console.accept(in);
    (void)console.ready(in);

    StreamKey k{};
    StreamHeader h{};
    StreamOpen stream(k, h);
    if (auto m = stream.open(in); m && m->bytes.size() + 17 != size) std::abort();

    if (auto m = parse_message(in)) {
        const auto again = encode_message(*m);
        if (again.size() != size || !std::equal(again.begin(), again.end(), in.begin()))
            std::abort();
    }
    if (auto s = parse_seal(in)) {
        const auto again = encode_seal(*s);
        if (again.size() != size || !std::equal(again.begin(), again.end(), in.begin()))
            std::abort();
    }
    return 0;
}
