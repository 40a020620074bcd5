#pragma once
// The redirection store of a protected volume: where each written cluster range lives now,
// which clusters may take redirected data, and the map step that cuts a request into
// pieces and places new writes. Fill step and transfers: see start_read_write().
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "base/nt_status.h"
#include "driver/cluster_bitmap.h"
#include "driver/commit_journal.h"
#include "driver/extent_map.h"
#include "driver/kernel_env.h"

namespace zv::drv {

struct IoRequest;

// The next piece of a request: where it lies on the disk and its length, both in sectors.
struct Piece {
    NtStatus status;  // STATUS_SUCCESS, STATUS_DISK_FULL, STATUS_INSUFFICIENT_RESOURCES
    std::int64_t disk_sector;
    std::int64_t sectors;
    bool head_partial;  // a freshly placed cluster that the piece starts inside
    bool tail_partial;  // a freshly placed cluster that the piece ends inside
};

struct RedirectionStore {
    explicit RedirectionStore(Pool& pool) : extents(pool) {}

    // The map lock guards every field below; it is never held across a transfer and never
    // taken while the gate lock is held.
    StdSpinLock map_lock;
    ExtentMap extents;
    ClusterBitmap free_map;
    ClusterBitmap target_map;
    std::size_t search_hint = 0;
    std::int64_t sectors_per_cluster = 1;

    // The map step: the next piece from sector `current` up to `end` (current < end). For
    // a write of unmapped clusters it places them first (extending the preceding Extent, in
    // place, or in the best free run found) and marks them in both bitmaps. Takes the lock.
    Piece map(bool write, std::int64_t current, std::int64_t end);

    // Where sector `sector` is stored now, when an Extent holds its cluster. Takes the lock.
    std::optional<std::int64_t> mapped_sector(std::int64_t sector);

    // Clusters in the FreeMap and how many are marked used. Takes the lock.
    std::int64_t size_clusters();
    std::int64_t used_clusters();

    // Frees every Extent and both bitmaps. Takes the lock.
    void clear();

    // The loader's, for a cut commit it resumes. Each takes the lock.
    // The map the commit's journal gives back: every move whose home and place differ becomes
    // an Extent, its place marked in both bitmaps. False when the pool fails; then no Extent
    // is left.
    bool restore(std::span<const JournalMove> moves);
    // Marks clusters [cluster, cluster + count) used in the FreeMap, so that nothing is
    // placed there (the journal's body, kept until the new journal replaces it).
    void reserve(std::int64_t cluster, std::int64_t count);
    // Frees every Extent; the bitmaps stay.
    void clear_extents();
};

// Runs a caller's read or write through the store: map step, transfer, and so on until
// the end; then, for writes that left freshly placed clusters partly written, the fill
// step. Completes the caller's request and releases the record.
void start_read_write(IoRequest& io);

}  // namespace zv::drv
