#include "driver/commit.h"

#include <algorithm>
#include <mutex>

#include "driver/commit_journal.h"
#include "driver/io_request.h"

namespace zv::drv {

namespace {

struct Choice {
    Extent* extent = nullptr;
    std::int64_t destination = 0;
};

// Splits X at cluster `at` (X.start < at < X.start + X.count): X keeps the front, a new
// Extent takes the rest with the matching part of X's place. False (X unchanged) when the
// pool fails.
bool split(ExtentMap& map, Extent* x, std::int64_t at) {
    const std::int64_t n = x->count;
    const std::int64_t head = at - x->start;
    x->count = head;
    Extent* rest = map.insert(at, n - head);
    if (!rest) {
        x->count = n;
        return false;
    }
    rest->target = x->target + head;
    return true;
}

// Number of consecutive occupied clusters from c, at most n.
std::int64_t occupied_run(const ClusterBitmap& target_map, std::int64_t c, std::int64_t n) {
    std::int64_t v = 0;
    while (v < n && target_map.test(c + v)) ++v;
    return v;
}

enum class Scan { Selected, NothingDisplaced, Blocked, NoMemory };

// Map lock held. Looks at every Extent once, from the one after the cursor on, and picks
// the first that can be moved.
Scan select(RedirectionStore& s, Extent* cursor, Choice& out) {
    ExtentMap& map = s.extents;
    Extent* first = cursor ? map.ceiling(cursor->start + cursor->count) : nullptr;
    if (!first) first = map.ceiling(0);
    bool displaced = false;
    Extent* x = first;
    while (x) {
        const std::int64_t o = x->start, n = x->count, t = x->target;
        if (t != o) {
            displaced = true;
            // First occupied cluster of X's home.
            std::int64_t c = o;
            while (c < o + n && !s.target_map.test(c)) ++c;
            if (c == o + n) {
                out = Choice{x, o};
                return Scan::Selected;
            }
            if (c > o) {
                if (!split(map, x, c)) return Scan::NoMemory;
                out = Choice{x, o};
                return Scan::Selected;
            }
            // Home starts occupied: wait for its occupant unless X itself blocks a home.
            std::int64_t v = occupied_run(s.target_map, o, n);
            Extent* y = map.ceiling(t);
            if (y && y->start > t && y->start < t + v) v = y->start - t;
            if (!y || y->start > t) {
                if (v < n && !split(map, x, o + v)) return Scan::NoMemory;
            } else {
                // X's place lies on Y's home: park X in fresh space no home covers.
                v = std::min(v, y->start + y->count - t);
                if (auto run = search_free_run(s.free_map, s.search_hint, v, &map)) {
                    v = std::min(v, run->count);
                    if (v < n && !split(map, x, o + v)) return Scan::NoMemory;
                    out = Choice{x, run->start};
                    return Scan::Selected;
                }
            }
        }
        Extent* next = map.ceiling(x->start + x->count);
        if (!next) next = map.ceiling(0);
        if (next == first) break;
        x = next;
    }
    return displaced ? Scan::Blocked : Scan::NothingDisplaced;
}

void copy_next(IoRequest& io);

// The copy has ended, well or not: the record goes, and with it the gate unit, which
// leads to the next step.
void copy_failed(IoRequest& io) {
    io.owner->set_last_error(kErrCommitTransfer);
    io.owner->release_io_request(&io);
}

// A transfer could not even be built: missing memory, tried again after the retry delay
// with the gate unit still held.
void copy_no_memory(IoRequest& io) {
    VolumeFilter& f = *io.owner;
    f.set_last_error(kErrCommitNoCopy);
    io.gate = nullptr;  // the unit stays with the commit
    f.release_io_request(&io);
    f.schedule_retry();
}

void copy_write_done(IoRequest& io, NtStatus status, std::size_t bytes) {
    VolumeFilter& f = *io.owner;
    const auto want = static_cast<std::size_t>(io.piece_sectors) * f.sector_size();
    if (!nt_success(status) || bytes != want) return copy_failed(io);
    io.current += io.piece_sectors;
    io.destination += io.piece_sectors;
    io.flags &= ~kIoPhaseWrite;
    if (io.current < io.end) return copy_next(io);

    // Every cluster is at its destination: the Extent moves there.
    RedirectionStore& s = f.store;
    {
        std::lock_guard g(s.map_lock);
        const std::int64_t spc = s.sectors_per_cluster;
        Extent* x = s.extents.find(io.piece_sector);
        const std::int64_t old_target = io.start / spc;
        if (x && x->start == io.piece_sector && x->target == old_target) {
            const std::int64_t d = io.destination / spc - x->count;
            if (static_cast<std::size_t>(x->target / 8) < s.search_hint)
                s.search_hint = static_cast<std::size_t>(x->target / 8);
            s.free_map.clear_range(x->target, x->count);
            s.target_map.clear_range(x->target, x->count);
            x->target = d;
            s.free_map.set_range(d, x->count);
            s.target_map.set_range(d, x->count);
        }
    }
    f.release_io_request(&io);
}

void copy_read_done(IoRequest& io, NtStatus status, std::size_t bytes) {
    VolumeFilter& f = *io.owner;
    const std::int64_t ss = f.sector_size();
    const auto want = static_cast<std::size_t>(io.piece_sectors * ss);
    if (!nt_success(status) || bytes != want) return copy_failed(io);
    io.flags = (io.flags & ~kIoPhaseRead) | kIoPhaseWrite;
    const NtStatus st = send_sub_request(f, true, f.commit_buffer, static_cast<std::uint64_t>(io.destination * ss),
                                         static_cast<std::uint32_t>(want), copy_write_done, io);
    if (!nt_success(st)) copy_no_memory(io);
}

void copy_next(IoRequest& io) {
    VolumeFilter& f = *io.owner;
    const std::int64_t ss = f.sector_size();
    const std::int64_t chunk = kCommitChunkClusters * f.store.sectors_per_cluster;
    io.piece_sectors = std::min(io.end - io.current, chunk);
    io.flags |= kIoPhaseRead;
    const NtStatus st = send_sub_request(f, false, f.commit_buffer, static_cast<std::uint64_t>(io.current * ss),
                                         static_cast<std::uint32_t>(io.piece_sectors * ss), copy_read_done, io);
    if (!nt_success(st)) copy_no_memory(io);
}

// The commit has ended (done or aborted); map lock held on entry, released here.
void finish(VolumeFilter& f, std::unique_lock<StdSpinLock>& g, bool done) {
    if (done) {
        f.store.extents.free_all();
        f.set_state(FilterState::Passthrough);
    } else {
        f.set_state(FilterState::Protected);
        f.set_last_error(kErrCommitAborted);
    }
    f.commit_cursor = nullptr;
    if (f.commit_buffer) f.pool().release(f.commit_buffer, kCommitBufferTag);
    f.commit_buffer = nullptr;
    g.unlock();
    f.notify(done ? EvCommitDone : EvCommitAborted);
    f.gate().release();
    // Last: the commit's hold keeps the volume (and this filter) alive up to here.
    f.remove_lock().release();
}

}  // namespace

void Commit::write_mark(VolumeFilter& f, std::int64_t offset, bool running) {
    const std::uint32_t ss = f.sector_size();
    IoRequest* io = f.create_io_request(kIoWrite, nullptr, true);
    if (!io || !f.allocate_buffer(*io, ss)) {
        if (io) {
            io->gate = nullptr;  // the unit stays with the commit
            f.release_io_request(io);
        }
        f.set_last_error(kErrCommitNoCopy);
        f.schedule_retry();
        return;
    }
    CommitMark mark;
    mark.state = running ? CommitMark::State::Running : CommitMark::State::Idle;
    mark.sequence = running ? ++sequence_ : sequence_;
    mark.encode({io->buffer, ss});
    io->context = this;
    mark_running_in_flight_ = running;
    const NtStatus st = send_sub_request(f, true, io->buffer, static_cast<std::uint64_t>(offset), ss,
                                         &Commit::mark_written, *io);
    if (!nt_success(st)) {
        io->gate = nullptr;
        f.release_io_request(io);
        f.set_last_error(kErrCommitNoCopy);
        f.schedule_retry();
    }
}

void Commit::mark_written(IoRequest& io, NtStatus status, std::size_t bytes) {
    auto* self = static_cast<Commit*>(io.context);
    VolumeFilter& f = *io.owner;
    const bool whole = nt_success(status) && bytes == f.sector_size();
    if (self->mark_running_in_flight_) {
        // No copy starts before the disk holds the mark: the next step writes it again.
        if (whole) self->mark_ = Mark::Running;
        else f.set_last_error(kErrCommitTransfer);
    } else {
        // A lost "idle" only makes the next start report a cut that did not happen; the
        // commit itself is done and must not hang on it.
        if (!whole) f.set_last_error(kErrCommitTransfer);
        self->mark_ = Mark::Closed;
    }
    f.release_io_request(&io);
}

void Commit::commit_step(VolumeFilter& f) {
    RedirectionStore& s = f.store;
    const VolumeGeometry& geo = f.geometry();
    const std::int64_t mark_at = commit_mark_offset(geo.header_cluster, geo.cluster_size, f.sector_size());
    std::unique_lock g(s.map_lock);
    Choice choice;
    const Scan scan = select(s, f.commit_cursor, choice);
    const bool ends = scan == Scan::NothingDisplaced || scan == Scan::Blocked;
    if (mark_at >= 0 && scan == Scan::Selected && mark_ != Mark::Running) {
        g.unlock();
        return write_mark(f, mark_at, true);
    }
    if (mark_at >= 0 && ends && mark_ == Mark::Running) {
        g.unlock();
        return write_mark(f, mark_at, false);
    }
    if (ends) mark_ = Mark::None;
    switch (scan) {
    case Scan::NothingDisplaced:
        return finish(f, g, true);
    case Scan::Blocked:
        return finish(f, g, false);
    case Scan::NoMemory:
        g.unlock();
        f.schedule_retry();  // the DPC's unit stays held
        return;
    case Scan::Selected:
        break;
    }
    Extent* x = choice.extent;
    f.commit_cursor = x;
    const std::int64_t spc = s.sectors_per_cluster;
    const std::int64_t home = x->start, target = x->target, count = x->count;
    g.unlock();

    IoRequest* io = f.create_io_request(kIoWrite, nullptr, true);
    if (!io) {
        f.set_last_error(kErrCommitNoCopy);
        f.schedule_retry();
        return;
    }
    io->start = io->current = target * spc;
    io->end = (target + count) * spc;
    io->destination = choice.destination * spc;
    io->piece_sector = home;  // finds X again when the copy ends
    copy_next(*io);  // the record now holds the DPC's unit
}

}  // namespace zv::drv
