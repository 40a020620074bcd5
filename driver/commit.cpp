#include "driver/commit.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <optional>

#include "driver/commit_journal.h"
#include "driver/io_request.h"

namespace zv::drv {

namespace {

struct Choice {
    Extent* extent = nullptr;
    std::int64_t destination = 0;
};

// Splits X at cluster `at` (X.start < at < X.start + X.count): X keeps the front, a new
// Extent takes the rest with the matching part of X's place. Returns X where it lies after
// the insert (which may move it), or nullptr (X unchanged) when the pool fails.
Extent* split(ExtentMap& map, Extent* x, std::int64_t at) {
    const std::int64_t start = x->start, n = x->count, target = x->target;
    const std::int64_t head = at - start;
    x->count = head;
    Extent* rest = map.insert(at, n - head);
    if (!rest) {
        x->count = n;
        return nullptr;
    }
    rest->target = target + head;
    return map.find(start);
}

// Number of consecutive occupied clusters from c, at most n.
std::int64_t occupied_run(const ClusterBitmap& target_map, std::int64_t c, std::int64_t n) {
    std::int64_t v = 0;
    while (v < n && target_map.test(c + v)) ++v;
    return v;
}

enum class Scan { Selected, NothingDisplaced, Blocked, NoMemory };

// Map lock held. Looks at every Extent once, from the one after the cursor's (the start of
// the Extent of the latest step) on, and picks the first that can be moved.
Scan select(RedirectionStore& s, std::optional<std::int64_t> cursor, Choice& out) {
    ExtentMap& map = s.extents;
    Extent* first = nullptr;
    if (cursor)
        if (const Extent* c = map.find(*cursor)) first = map.ceiling(c->start + c->count);
    if (!first) first = map.ceiling(0);
    if (!first) return Scan::NothingDisplaced;
    // A split below moves Extents: the walk knows where it began by start, not by pointer.
    const std::int64_t first_start = first->start;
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
                x = split(map, x, c);
                if (!x) return Scan::NoMemory;
                out = Choice{x, o};
                return Scan::Selected;
            }
            // Home starts occupied: wait for its occupant unless X itself blocks a home.
            std::int64_t v = occupied_run(s.target_map, o, n);
            Extent* y = map.ceiling(t);
            if (y && y->start > t && y->start < t + v) v = y->start - t;
            if (!y || y->start > t) {
                if (v < n && !(x = split(map, x, o + v))) return Scan::NoMemory;
            } else {
                // X's place lies on Y's home: park X in fresh space no home covers.
                v = std::min(v, y->start + y->count - t);
                if (auto run = search_free_run(s.free_map, s.search_hint, v, &map)) {
                    v = std::min(v, run->count);
                    if (v < n && !(x = split(map, x, o + v))) return Scan::NoMemory;
                    out = Choice{x, run->start};
                    return Scan::Selected;
                }
            }
        }
        Extent* next = map.ceiling(x->start + x->count);
        if (!next) next = map.ceiling(0);
        if (next->start == first_start) break;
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
    RedirectionStore& s = f.store();
    {
        std::lock_guard g(s.map_lock);
        const std::int64_t spc = s.sectors_per_cluster;
        Extent* x = s.extents.find(io.piece_sector);
        const std::int64_t old_target = io.start / spc;
        if (x && x->start == io.piece_sector && x->target == old_target) {
            const std::int64_t d = io.destination / spc - x->count;
            static_cast<Commit*>(io.context)
                ->copied(f, JournalStep{x->start, x->count, x->target, d});
            x->target = d;
            if (d == x->start) f.count_home(x->count);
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
    const NtStatus st = send_sub_request(f, true, f.commit_buffer(),
                                         static_cast<std::uint64_t>(io.destination * ss),
                                         static_cast<std::uint32_t>(want), copy_write_done, io);
    if (!nt_success(st)) copy_no_memory(io);
}

void copy_next(IoRequest& io) {
    VolumeFilter& f = *io.owner;
    const std::int64_t ss = f.sector_size();
    const std::int64_t chunk = kCommitChunkClusters * f.store().sectors_per_cluster;
    io.piece_sectors = std::min(io.end - io.current, chunk);
    io.flags |= kIoPhaseRead;
    const NtStatus st =
        send_sub_request(f, false, f.commit_buffer(), static_cast<std::uint64_t>(io.current * ss),
                         static_cast<std::uint32_t>(io.piece_sectors * ss), copy_read_done, io);
    if (!nt_success(st)) copy_no_memory(io);
}

}  // namespace

inline constexpr std::uint32_t kJournalTag = pool_tag('n', 'l', 't', 'j');

std::int64_t Commit::region_offset(const VolumeFilter& f, std::uint32_t region) const {
    const VolumeGeometry& g = f.geometry();
    return (root_.region + std::int64_t(region) * root_.region_clusters) *
           std::int64_t(g.cluster_size);
}

void Commit::release_body(VolumeFilter& f) {
    if (root_.region >= 0)
        f.store().free_map.clear_range(root_.region, 2 * std::int64_t(root_.region_clusters));
    root_.region = -1;
}

bool Commit::encode_map(VolumeFilter& f, IoRequest& io, std::uint64_t generation) {
    const std::uint32_t ss = f.sector_size();
    ExtentMap& map = f.store().extents;
    if (map.size() > capacity_) return false;
    const std::size_t per = moves_per_sector(ss);
    std::array<JournalMove, 170> batch{};  // a 4 KiB sector's worth
    std::uint32_t index = 0;
    std::size_t n = 0;
    std::uint32_t moves = 0;
    map.for_each([&](const Extent& x) {
        batch[n++] = JournalMove{x.start, x.count, x.target};
        ++moves;
        if (n == per) {
            encode_map_sector({io.buffer + std::size_t(index) * ss, ss}, generation, index,
                              {batch.data(), n});
            ++index;
            n = 0;
        }
    });
    for (; index < root_.map_sectors; ++index, n = 0)
        encode_map_sector({io.buffer + std::size_t(index) * ss, ss}, generation, index,
                          {batch.data(), n});
    root_.moves = moves;
    return true;
}

void Commit::write_then_flush(VolumeFilter& f, IoRequest& io, std::int64_t offset,
                              std::uint8_t* data, std::uint32_t bytes, Next next) {
    next_ = next;
    io.context = this;
    const NtStatus st = send_sub_request(f, true, data, static_cast<std::uint64_t>(offset), bytes,
                                         &Commit::journal_written, io);
    if (!nt_success(st)) {
        retry_later(f, &io);
    }
}

void Commit::journal_written(IoRequest& io, NtStatus status, std::size_t bytes) {
    VolumeFilter& f = *io.owner;
    if (!nt_success(status) || bytes != std::size_t(io.piece_sectors) * f.sector_size()) {
        f.set_last_error(kErrCommitTransfer);
        return f.release_io_request(&io);
    }
    // Nothing the journal protects may start before the journal is on the medium.
    f.lower().flush(&Commit::journal_flushed, &io);
}

void Commit::journal_flushed(void* context, NtStatus status, std::size_t) {
    IoRequest& io = *static_cast<IoRequest*>(context);
    VolumeFilter& f = *io.owner;
    if (!nt_success(status)) {
        f.set_last_error(kErrCommitTransfer);
        return f.release_io_request(&io);
    }
    Commit& self = *static_cast<Commit*>(io.context);
    const Next next = self.next_;
    (self.*next)(f, io);
}

void Commit::write_root(VolumeFilter& f, IoRequest& io) {
    const std::uint32_t ss = f.sector_size();
    root_.encode({io.buffer, ss});
    io.piece_sectors = 1;
    write_then_flush(f, io, mark_at_, io.buffer, ss, &Commit::root_written);
}

void Commit::root_written(VolumeFilter& f, IoRequest& io) {
    {
        std::lock_guard g(f.store().map_lock);
        // A new checkpoint's map (or the journal's end) holds every step done so far.
        release_pending(f);
        if (root_.state == CommitMark::State::Running) {
            mark_ = Mark::Running;
            step_index_ = 0;
            f.own_mark_written();
        } else {
            mark_ = Mark::Closed;
            f.own_mark_written();
            release_body(f);
        }
    }
    f.release_io_request(&io);
}

void Commit::begin_journal(VolumeFilter& f) {
    const std::uint32_t ss = f.sector_size();
    const std::int64_t spc = f.store().sectors_per_cluster;
    RedirectionStore& s = f.store();
    IoRequest* io = f.create_io_request(kIoWrite, nullptr, true);
    std::unique_lock g(s.map_lock);
    root_ = CommitMark{};
    root_.state = CommitMark::State::Running;
    // Never a generation an earlier commit of this volume used: its sectors may still lie
    // in the region picked now.
    sequence_ = std::max(sequence_, f.commit_sequence());
    root_.sequence = ++sequence_;
    root_.generation = root_.sequence << 20;
    // Room for the map as it grows by splits; a map that outgrows it ends the journal. A
    // long step log where there is room, a short one (more checkpoints) on a full volume.
    const std::size_t cap = s.extents.size() + s.extents.size() / 2 + 16;
    const std::uint32_t map_sectors = map_sectors_for(cap, ss);
    std::optional<FreeRun> run;
    std::int64_t region_clusters = 0;
    std::uint32_t step_sectors = 0;
    // The log grows with the map, so the map is rewritten a few times per commit, not once
    // every few dozen steps.
    const auto long_log = std::uint32_t(
        std::clamp<std::size_t>(cap / 2, kJournalStepSectors, kJournalMaxStepSectors));
    for (const std::uint32_t steps : {long_log, kJournalStepSectors, kJournalStepSectors / 8}) {
        if (map_sectors == 0) break;
        region_clusters = (std::int64_t(map_sectors) + steps + spc - 1) / spc;
        std::size_t hint = s.search_hint;
        run = search_free_run(s.free_map, hint, 2 * region_clusters, &s.extents);
        step_sectors = steps;
        if (run && run->count >= 2 * region_clusters) break;
        run.reset();
    }
    const std::size_t bytes = std::size_t(map_sectors) * ss;
    if (!io || !f.allocate_buffer(*io, std::max<std::size_t>(bytes, ss))) {
        g.unlock();
        return retry_later(f, io);
    }
    if (run) {
        root_.region = run->start;
        root_.region_clusters = std::uint32_t(region_clusters);
        root_.map_sectors = map_sectors;
        root_.step_sectors = step_sectors;
        capacity_ = std::uint32_t(map_sectors * moves_per_sector(ss));
        s.free_map.set_range(run->start, 2 * region_clusters);
        encode_map(f, *io, root_.generation);
        g.unlock();
        io->piece_sectors = map_sectors;
        return write_then_flush(f, *io, region_offset(f, 0), io->buffer, std::uint32_t(bytes),
                                &Commit::write_root);
    }
    // No room for a body: the mark alone, so a cut is at least known.
    g.unlock();
    if (notice_)
        notice_(notice_context_,
                "no free room for the commit journal: a cut of this commit is detected "
                "at the next start, not finished");
    write_root(f, *io);
}

void Commit::checkpoint(VolumeFilter& f) {
    const std::uint32_t ss = f.sector_size();
    IoRequest* io = f.create_io_request(kIoWrite, nullptr, true);
    const std::size_t bytes = std::size_t(root_.map_sectors) * ss;
    if (!io || !f.allocate_buffer(*io, bytes)) {
        return retry_later(f, io);
    }
    std::unique_lock g(f.store().map_lock);
    const std::uint32_t other = root_.current ^ 1;
    if (!encode_map(f, *io, root_.generation + 1)) {
        // The map outgrew the region: the mark alone from here on.
        release_body(f);
        g.unlock();
        if (notice_)
            notice_(notice_context_,
                    "the map outgrew the commit journal: a cut of this commit from now on "
                    "is detected at the next start, not finished");
        return write_root(f, *io);
    }
    g.unlock();
    root_.current = other;
    ++root_.generation;
    io->piece_sectors = root_.map_sectors;
    write_then_flush(f, *io, region_offset(f, other), io->buffer, std::uint32_t(bytes),
                     &Commit::write_root);
}

void Commit::retry_later(VolumeFilter& f, IoRequest* io) {
    if (io) {
        io->gate = nullptr;  // the unit stays with the commit
        f.release_io_request(io);
    }
    f.set_last_error(kErrCommitNoCopy);
    f.schedule_retry();
}

void Commit::close_journal(VolumeFilter& f) {
    IoRequest* io = f.create_io_request(kIoWrite, nullptr, true);
    if (!io || !f.allocate_buffer(*io, f.sector_size())) {
        return retry_later(f, io);
    }
    const std::int64_t region = root_.region;
    root_ = CommitMark{};
    root_.sequence = sequence_;
    root_.region = region;  // released once the idle mark is on the disk
    CommitMark idle;
    idle.sequence = sequence_;
    idle.encode({io->buffer, f.sector_size()});
    io->piece_sectors = 1;
    write_then_flush(f, *io, mark_at_, io->buffer, f.sector_size(), &Commit::root_written);
}

void Commit::copied(VolumeFilter& f, const JournalStep& step) {
    RedirectionStore& s = f.store();
    if (journaling() && pending_count_ < pending_.size()) {
        pending_[pending_count_++] = step;  // its old place stays taken until logged
        return;
    }
    if (static_cast<std::size_t>(step.from / 8) < s.search_hint)
        s.search_hint = static_cast<std::size_t>(step.from / 8);
    s.free_map.clear_range(step.from, step.count);
    s.target_map.clear_range(step.from, step.count);
}

void Commit::release_pending(VolumeFilter& f) {
    RedirectionStore& s = f.store();
    for (std::size_t i = 0; i < pending_count_; ++i) {
        const JournalStep& step = pending_[i];
        if (static_cast<std::size_t>(step.from / 8) < s.search_hint)
            s.search_hint = static_cast<std::size_t>(step.from / 8);
        s.free_map.clear_range(step.from, step.count);
        s.target_map.clear_range(step.from, step.count);
    }
    pending_count_ = 0;
}

void Commit::log_batch(VolumeFilter& f) {
    const std::uint32_t ss = f.sector_size();
    const std::size_t per = steps_per_sector(ss);
    const auto sectors = std::uint32_t((pending_count_ + per - 1) / per);
    // A full log: the map as it stands now holds every step done.
    if (step_index_ + sectors > root_.step_sectors) return checkpoint(f);
    IoRequest* io = f.create_io_request(kIoWrite, nullptr, true);
    if (!io || !f.allocate_buffer(*io, std::size_t(sectors) * ss)) return retry_later(f, io);
    for (std::uint32_t k = 0; k < sectors; ++k) {
        const std::size_t first = k * per;
        const std::size_t n = std::min(per, pending_count_ - first);
        encode_step_sector({io->buffer + std::size_t(k) * ss, ss}, root_.generation,
                           step_index_ + k, {pending_.data() + first, n});
    }
    batch_sectors_ = sectors;
    batch_failing_ = true;  // until this write and its flush are done
    io->piece_sectors = sectors;
    write_then_flush(
        f, *io,
        region_offset(f, root_.current) + std::int64_t(root_.map_sectors + step_index_) * ss,
        io->buffer, sectors * ss, &Commit::batch_written);
}

void Commit::batch_written(VolumeFilter& f, IoRequest& io) {
    step_index_ += batch_sectors_;
    batch_failing_ = false;
    {
        std::lock_guard g(f.store().map_lock);
        release_pending(f);
    }
    f.release_io_request(&io);
}

bool Commit::before_admit(VolumeFilter& f) {
    // A disk that fails the journal's writes must not hold the file system's requests
    // forever: they run, and the commit's own steps keep trying.
    if (!journaling() || pending_count_ == 0 || batch_failing_) return false;
    log_batch(f);
    return true;
}

void Commit::commit_step(VolumeFilter& f) {
    RedirectionStore& s = f.store();
    const VolumeGeometry& geo = f.geometry();
    mark_at_ = commit_mark_offset(geo.header_cluster, geo.cluster_size, f.sector_size());
    std::unique_lock g(s.map_lock);
    Choice choice;
    const Scan scan = select(s, f.commit_cursor(), choice);
    const bool ends = scan == Scan::NothingDisplaced || scan == Scan::Blocked;
    // Places the waiting steps left may be what the next move, or the end, waits for.
    // So may a park: with them free the Extent may go home at once.
    const bool park = scan == Scan::Selected && choice.destination != choice.extent->start;
    if (journaling() && pending_count_ > 0 &&
        (scan != Scan::Selected || park || pending_count_ == pending_.size())) {
        g.unlock();
        return log_batch(f);
    }
    if (mark_at_ >= 0 && scan == Scan::Selected && mark_ != Mark::Running) {
        g.unlock();
        return begin_journal(f);
    }
    // A resumed commit with nothing left to copy still closes the mark it inherited.
    if (mark_at_ >= 0 && ends && (mark_ == Mark::Running || f.commit_resumed())) {
        g.unlock();
        return close_journal(f);
    }
    if (ends) mark_ = Mark::None;
    switch (scan) {
        case Scan::NothingDisplaced:
            return f.end_commit(g, true);
        case Scan::Blocked:
            return f.end_commit(g, false);
        case Scan::NoMemory:
            g.unlock();
            f.schedule_retry();  // the DPC's unit stays held
            return;
        case Scan::Selected:
            break;
    }
    const Extent* x = choice.extent;
    f.move_commit_cursor(x->start);
    const std::int64_t spc = s.sectors_per_cluster;
    const std::int64_t home = x->start, target = x->target, count = x->count;
    g.unlock();

    IoRequest* io = f.create_io_request(kIoWrite, nullptr, true);
    if (!io) return retry_later(f, io);
    io->start = io->current = target * spc;
    io->end = (target + count) * spc;
    io->destination = choice.destination * spc;
    io->piece_sector = home;  // finds X again when the copy ends
    io->context = this;
    copy_next(*io);  // the record now holds the DPC's unit
}

}  // namespace zv::drv
