// A received datagram as a station in secure mode reads it: opened as a sealed record, its
// grant judged; and the same bytes read as a grant and as a stored replay window, which
// must write back to what was read.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "fuzz/secure_keys.h"
#include "secure/grant.h"
#include "secure/sealed_record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zv::secure;
    const std::span<const std::uint8_t> in(data, size);
    Trust trust;
    trust.sites.push_back(zv::fuzz::station_key().public_key());
    ReplayWindow replay;
    zv::secure::SharedKey broadcast{};
    const auto opened = open_record(in, {.self = zv::fuzz::station_key(),
                                         .trust = trust,
                                         .broadcast = broadcast,
                                         .now = 0,
                                         .replay = &replay});
    if (opened && opened->payload.size() > kMaxPayload) std::abort();
    if (auto grant = parse_grant(in); grant && grant->allowed.size() > 64) std::abort();
    if (auto window = ReplayWindow::parse(in)) {
        if (!(ReplayWindow::parse(window->serialize()) == window)) std::abort();
    }
    return 0;
}
