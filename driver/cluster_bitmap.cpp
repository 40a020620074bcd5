#include "driver/cluster_bitmap.h"

#include <bit>
#include <cstring>
#include <limits>
#include <utility>

#include "driver/extent_map.h"

namespace zv::drv {

ClusterBitmap::ClusterBitmap(ClusterBitmap&& other) noexcept
    : pool_(std::exchange(other.pool_, nullptr)),
      data_(std::exchange(other.data_, nullptr)),
      bytes_(std::exchange(other.bytes_, 0)) {}

ClusterBitmap& ClusterBitmap::operator=(ClusterBitmap&& other) noexcept {
    if (this != &other) {
        release();
        pool_ = std::exchange(other.pool_, nullptr);
        data_ = std::exchange(other.data_, nullptr);
        bytes_ = std::exchange(other.bytes_, 0);
    }
    return *this;
}

bool ClusterBitmap::allocate(Pool& pool, std::size_t bytes) {
    release();
    if (bytes == 0) return true;
    void* mem = pool.allocate(bytes, kBitmapTag);
    if (!mem) return false;
    std::memset(mem, 0, bytes);
    pool_ = &pool;
    data_ = static_cast<std::uint8_t*>(mem);
    bytes_ = bytes;
    return true;
}

void ClusterBitmap::release() {
    if (data_) pool_->release(data_, kBitmapTag);
    pool_ = nullptr;
    data_ = nullptr;
    bytes_ = 0;
}

bool ClusterBitmap::test(std::int64_t c) const {
    if (c < 0 || c >= size_bits()) return true;
    return (data_[c >> 3] >> (c & 7)) & 1;
}

void ClusterBitmap::fill_range(std::int64_t c, std::int64_t n, bool value) {
    if (n <= 0) return;
    // Clip to the bitmap without overflowing c + n.
    std::int64_t lo = c < 0 ? 0 : c;
    std::int64_t hi = size_bits();
    if (c < hi && n < hi - c) hi = c + n;
    if (lo >= hi) return;
    auto apply = [&](std::int64_t byte, std::uint8_t mask) {
        if (value)
            data_[byte] = static_cast<std::uint8_t>(data_[byte] | mask);
        else
            data_[byte] = static_cast<std::uint8_t>(data_[byte] & ~mask);
    };
    // Leading bits up to a byte boundary.
    while (lo < hi && (lo & 7) != 0) {
        apply(lo >> 3, static_cast<std::uint8_t>(1u << (lo & 7)));
        ++lo;
    }
    const std::int64_t whole = (hi - lo) >> 3;
    if (whole > 0) {
        std::memset(data_ + (lo >> 3), value ? 0xFF : 0x00, static_cast<std::size_t>(whole));
        lo += whole * 8;
    }
    while (lo < hi) {
        apply(lo >> 3, static_cast<std::uint8_t>(1u << (lo & 7)));
        ++lo;
    }
}

void ClusterBitmap::set_range(std::int64_t c, std::int64_t n) { fill_range(c, n, true); }

void ClusterBitmap::clear_range(std::int64_t c, std::int64_t n) { fill_range(c, n, false); }

bool ClusterBitmap::all_clear(std::int64_t c, std::int64_t n) const {
    if (n <= 0) return true;
    if (c < 0 || c >= size_bits() || n > size_bits() - c) return false;
    const std::int64_t end = c + n;
    for (std::int64_t x = c; x < end;) {
        const std::uint8_t b = data_[x >> 3];
        if ((x & 7) == 0 && b == 0) {
            x += 8;
            continue;
        }
        if ((b >> (x & 7)) & 1) return false;
        ++x;
    }
    return true;
}

std::int64_t ClusterBitmap::usage_count() const {
    std::int64_t total = 0;
    for (std::size_t i = 0; i < bytes_; ++i) {
        const std::uint8_t b = data_[i];
        total += b == 0xFF ? 8 : std::popcount(b);
    }
    return total;
}

namespace {

// Answers "does cluster c lie in some Extent's home" for ascending c with one ceiling()
// per Extent met instead of one per cluster.
class HomeCursor {
  public:
    explicit HomeCursor(const ExtentMap* homes) : homes_(homes) {}

    // First cluster >= c that lies in a home (max when none); valid for ascending c.
    std::int64_t next_home(std::int64_t c) {
        if (!homes_) return kNone;
        if (c >= hi_) {
            if (const Extent* e = homes_->ceiling(c)) {
                lo_ = e->start;
                hi_ = e->start + e->count;
            } else {
                lo_ = hi_ = kNone;
            }
        }
        return c >= lo_ ? c : lo_;
    }

    bool in_home(std::int64_t c) { return next_home(c) == c; }

  private:
    static constexpr std::int64_t kNone = std::numeric_limits<std::int64_t>::max();
    const ExtentMap* homes_;
    std::int64_t lo_ = -1, hi_ = -1;  // current or next home [lo_, hi_)
};

}  // namespace

std::optional<FreeRun> search_free_run(const ClusterBitmap& free_map, std::size_t& hint,
                                       std::int64_t want, const ExtentMap* homes) {
    const std::size_t bytes = free_map.size_bytes();
    if (want < 1 || hint >= bytes) return std::nullopt;
    const std::uint8_t* d = free_map.data();
    HomeCursor cursor(homes);

    bool hint_set = false;
    FreeRun cur{0, 0}, best{0, 0};
    auto end_run = [&] {
        if (cur.count > best.count) best = cur;
        cur.count = 0;
    };

    for (std::size_t i = hint; i < bytes; ++i) {
        const std::uint8_t b = d[i];
        if (b == 0xFF) {
            end_run();
            continue;
        }
        if (!hint_set) {
            hint = i;
            hint_set = true;
        }
        const std::int64_t base = static_cast<std::int64_t>(i) * 8;
        if (b == 0 && cursor.next_home(base) >= base + 8) {
            // Eight free clusters: the run reaches `want` here or grows by a whole byte.
            if (cur.count == 0) cur.start = base;
            if (want - cur.count <= 8) {
                cur.count = want;
                return cur;
            }
            cur.count += 8;
            continue;
        }
        for (int j = 0; j < 8; ++j) {
            const std::int64_t c = base + j;
            if (((b >> j) & 1) || cursor.in_home(c)) {
                end_run();
                continue;
            }
            if (cur.count == 0) cur.start = c;
            if (++cur.count >= want) return cur;
        }
    }
    if (cur.count > 0) return cur;
    if (best.count > 0) return best;
    return std::nullopt;
}

}  // namespace zv::drv
