#pragma once
// Freshness of sealed records: each sender numbers its records with a rising counter; a
// receiver keeps per sender the highest counter seen and which of the 64 below it arrived,
// so a record is taken once, late records within the window still count, and a replay is
// refused. The state is kept where a discarded protected volume cannot roll it back; the
// caller stores it before it acts on the record.
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "base/bytes.h"
#include "secure/identity.h"

namespace zv::secure {

inline constexpr std::uint64_t kReplayWindow = 64;

class ReplayWindow {
  public:
    // Checks and records `counter` of `sender`; false for a replay or a record too old.
    bool accept(const PublicKey& sender, std::uint64_t counter);
    // Only the check, nothing recorded.
    bool would_accept(const PublicKey& sender, std::uint64_t counter) const;

    std::vector<std::uint8_t> serialize() const;
    static std::optional<ReplayWindow> parse(ConstBytes bytes);

    bool operator==(const ReplayWindow&) const = default;

  private:
    struct Seen {
        std::uint64_t highest = 0;
        std::uint64_t below = 0;  // bit i: highest - 1 - i arrived
        bool operator==(const Seen&) const = default;
    };
    std::map<PublicKey, Seen> seen_;
};

// A sender's next counter: above the last one and above the clock (milliseconds, 1024 per
// millisecond), so a console that lost its own count still moves forward.
std::uint64_t next_counter(std::uint64_t last, std::uint64_t now_ms);

}  // namespace zv::secure
