#include "base/line_limit.h"

namespace zv {

std::optional<std::uint64_t> LineLimit::pass(const std::string& kind, Time now) {
    Seen& s = seen_[kind];
    if (s.written && now - s.last < every_) {
        ++s.left_out;
        return std::nullopt;
    }
    const std::uint64_t left_out = s.left_out;
    s = Seen{now, true, 0};
    return left_out;
}

}  // namespace zv
