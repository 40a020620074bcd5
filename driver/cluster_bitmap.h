#pragma once
// One bit per cluster, in the layout of the NTFS cluster bitmap: byte i bit j (least
// significant first) stands for cluster 8 * i + j. The FreeMap and the TargetMap are both
// ClusterBitmaps. No locking inside: the map lock must be held for every function below.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "driver/pool.h"

namespace zv::drv {

class ExtentMap;

// Pool tag of the FreeMap and TargetMap allocations ("nltm").
inline constexpr std::uint32_t kBitmapTag = pool_tag('n', 'l', 't', 'm');

class ClusterBitmap {
  public:
    ClusterBitmap() = default;  // empty: every cluster counts as used
    ~ClusterBitmap() { release(); }
    ClusterBitmap(ClusterBitmap&& other) noexcept;
    ClusterBitmap& operator=(ClusterBitmap&& other) noexcept;
    ClusterBitmap(const ClusterBitmap&) = delete;
    ClusterBitmap& operator=(const ClusterBitmap&) = delete;

    // Replaces the current bits with `bytes` zeroed bytes; false (and empty) on pool failure.
    bool allocate(Pool& pool, std::size_t bytes);
    // Gives the bytes back to their pool; the bitmap is empty afterwards.
    void release();

    std::uint8_t* data() { return data_; }
    const std::uint8_t* data() const { return data_; }
    std::size_t size_bytes() const { return bytes_; }
    std::int64_t size_bits() const { return static_cast<std::int64_t>(bytes_) * 8; }

    // Whether cluster c is set; clusters outside the bitmap count as set (used).
    bool test(std::int64_t c) const;
    // Set / clear clusters [c, c + n); the part outside the bitmap is ignored. Whole bytes
    // are written at once where the range covers them.
    void set_range(std::int64_t c, std::int64_t n);
    void clear_range(std::int64_t c, std::int64_t n);
    // Whether clusters [c, c + n) are all clear; a cluster outside the bitmap is not clear.
    // Walks cluster by cluster but passes a zero byte in one step. Empty ranges are clear.
    bool all_clear(std::int64_t c, std::int64_t n) const;
    // Number of set bits.
    std::int64_t usage_count() const;

  private:
    void fill_range(std::int64_t c, std::int64_t n, bool value);

    Pool* pool_ = nullptr;
    std::uint8_t* data_ = nullptr;
    std::size_t bytes_ = 0;
};

struct FreeRun {
    std::int64_t start;
    std::int64_t count;
};

// Searches a run of `want` free clusters from byte `hint` on. Bytes of 0xFF are passed
// over; the first other byte met becomes the new hint. The scan stops as soon as a run
// reaches `want`; otherwise the result is the run still open at the end of the bitmap if
// there is one (even when an earlier run was longer), else the longest earlier run (the
// first of equals), else nothing.
// Write variant (`homes` null): a cluster is used when its bit is set. Commit variant:
// clusters inside the range [start, start + count) of any Extent of `homes` are used too,
// so no data is parked where an Extent will be copied back to.
std::optional<FreeRun> search_free_run(const ClusterBitmap& free_map, std::size_t& hint,
                                       std::int64_t want, const ExtentMap* homes = nullptr);

}  // namespace zv::drv
