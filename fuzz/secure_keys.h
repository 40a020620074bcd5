#pragma once
// The fixed keys of secure mode's fuzz targets: the same seed gives the same pair on every
// run, so a crash found once replays.
#include <array>
#include <cstdint>

#include "secure/identity.h"

namespace zv::fuzz {

// The pair whose seed is 32 bytes of `fill`.
inline secure::KeyPair seeded_key(std::uint8_t fill) {
    std::array<std::uint8_t, 32> seed{};
    seed.fill(fill);
    return *secure::KeyPair::from_seed(seed);
}

inline const secure::KeyPair& station_key() {
    static const secure::KeyPair k = seeded_key(7);
    return k;
}

inline const secure::KeyPair& console_key() {
    static const secure::KeyPair k = seeded_key(9);
    return k;
}

}  // namespace zv::fuzz
