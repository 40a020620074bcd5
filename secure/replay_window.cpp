#include "secure/replay_window.h"

#include <algorithm>

#include "secure/wire.h"

namespace zv::secure {
namespace {

constexpr std::uint8_t kMagic[4] = {'Z', 'V', 'R', '1'};
constexpr std::size_t kMaxSenders = 4096;

}  // namespace

bool ReplayWindow::would_accept(const PublicKey& sender, std::uint64_t counter) const {
    if (counter == 0) return false;
    const auto it = seen_.find(sender);
    if (it == seen_.end()) return true;
    const Seen& s = it->second;
    if (counter > s.highest) return true;
    if (counter == s.highest) return false;
    const std::uint64_t back = s.highest - counter;  // 1 .. : bit back-1
    if (back > kReplayWindow) return false;
    return (s.below & (std::uint64_t(1) << (back - 1))) == 0;
}

bool ReplayWindow::accept(const PublicKey& sender, std::uint64_t counter) {
    if (!would_accept(sender, counter)) return false;
    Seen& s = seen_[sender];
    if (counter > s.highest) {
        const std::uint64_t shift = counter - s.highest;
        if (s.highest == 0 || shift > kReplayWindow) {
            s.below = 0;
        } else {
            // The old highest becomes bit shift-1.
            s.below = shift == kReplayWindow ? 0 : s.below << shift;
            s.below |= std::uint64_t(1) << (shift - 1);
        }
        s.highest = counter;
    } else {
        s.below |= std::uint64_t(1) << (s.highest - counter - 1);
    }
    return true;
}

std::vector<std::uint8_t> ReplayWindow::serialize() const {
    WireWriter w;
    w.bytes(kMagic);
    w.u16(static_cast<std::uint16_t>(std::min(seen_.size(), kMaxSenders)));
    std::size_t n = 0;
    for (const auto& [key, s] : seen_) {
        if (n++ == kMaxSenders) break;
        w.bytes(key);
        w.u64(s.highest);
        w.u64(s.below);
    }
    return std::move(w.out());
}

std::optional<ReplayWindow> ReplayWindow::parse(ConstBytes bytes) {
    WireReader r(bytes);
    if (!r.magic(kMagic)) return std::nullopt;
    const std::size_t n = r.u16();
    if (n > kMaxSenders) return std::nullopt;
    ReplayWindow w;
    for (std::size_t i = 0; i < n; ++i) {
        const ConstBytes key = r.take(kPublicKeyBytes);
        Seen s;
        s.highest = r.u64();
        s.below = r.u64();
        if (!r.ok()) return std::nullopt;
        PublicKey k{};
        std::copy(key.begin(), key.end(), k.begin());
        w.seen_[k] = s;
    }
    if (!r.at_end()) return std::nullopt;
    return w;
}

std::uint64_t next_counter(std::uint64_t last, std::uint64_t now_ms) {
    const std::uint64_t clock = now_ms > (UINT64_MAX >> 10) ? UINT64_MAX - 1 : now_ms << 10;
    return std::max(last + 1, clock);
}

}  // namespace zv::secure
