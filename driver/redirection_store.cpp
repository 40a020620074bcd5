#include "driver/redirection_store.h"

#include <algorithm>
#include <mutex>

#include "driver/io_request.h"
#include "driver/volume_filter.h"

namespace zv::drv {

namespace {
inline std::int64_t ceil_div(std::int64_t a, std::int64_t b) { return (a + b - 1) / b; }
}  // namespace

Piece RedirectionStore::map(bool write, std::int64_t cur, std::int64_t end) {
    const std::int64_t spc = sectors_per_cluster;
    const std::int64_t a = cur / spc;
    const std::int64_t in = cur % spc;
    const std::int64_t f = ceil_div(end, spc) - a;

    std::lock_guard g(map_lock);
    // One walk: with cluster a unmapped, its neighbours are the Extents a caller would get
    // from ceiling(a + 1) and floor(a - 1).
    const ExtentNeighbours at = extents.locate(a);
    if (Extent* e = at.containing) {
        const std::int64_t len = std::min(end - cur, (e->start + e->count - a) * spc - in);
        return Piece{STATUS_SUCCESS, (e->target + a - e->start) * spc + in, len, false, false};
    }

    std::int64_t len = end - cur;
    if (Extent* n = at.after; n && n->start < a + f)
        len = std::min(end - cur, (n->start - a) * spc - in);
    if (!write) return Piece{STATUS_SUCCESS, cur, len, false, false};

    // A write of unmapped clusters: place them.
    std::int64_t o = cur + len;
    std::int64_t t = ceil_div(o, spc) - a;
    Extent* e = nullptr;
    std::int64_t b = 0;
    Extent* p = at.before;
    if (p && p->start + p->count == a && free_map.all_clear(p->target + p->count, t)) {
        b = p->target + p->count;
        p->count += t;
        e = p;
    } else {
        if (free_map.all_clear(a, t)) {
            b = a;
        } else {
            auto run = search_free_run(free_map, search_hint, t);
            if (!run) return Piece{STATUS_DISK_FULL, 0, 0, false, false};
            b = run->start;
            if (run->count < t) {
                len = (a + run->count) * spc - cur;
                t = run->count;
                o = cur + len;
            }
        }
        e = extents.insert(a, t, at);
        if (!e) return Piece{STATUS_INSUFFICIENT_RESOURCES, 0, 0, false, false};
        e->target = b;
    }
    free_map.set_range(b, t);
    target_map.set_range(b, t);
    return Piece{STATUS_SUCCESS, (e->target + a - e->start) * spc + in, len, in != 0, o % spc != 0};
}

std::optional<std::int64_t> RedirectionStore::mapped_sector(std::int64_t sector) {
    const std::int64_t spc = sectors_per_cluster;
    const std::int64_t c = sector / spc;
    std::lock_guard g(map_lock);
    Extent* e = extents.find(c);
    if (!e) return std::nullopt;
    return (e->target + c - e->start) * spc + sector % spc;
}

std::int64_t RedirectionStore::size_clusters() {
    std::lock_guard g(map_lock);
    return free_map.size_bits();
}

std::int64_t RedirectionStore::used_clusters() {
    std::lock_guard g(map_lock);
    return free_map.usage_count();
}

void RedirectionStore::clear() {
    std::lock_guard g(map_lock);
    extents.free_all();
    free_map.release();
    target_map.release();
    search_hint = 0;
}

bool RedirectionStore::restore(std::span<const JournalMove> moves) {
    std::lock_guard g(map_lock);
    for (const JournalMove& m : moves) {
        if (m.home == m.target) continue;
        Extent* x = extents.insert(m.home, m.count);
        if (!x) {
            extents.free_all();
            return false;
        }
        x->target = m.target;
        free_map.set_range(m.target, m.count);
        target_map.set_range(m.target, m.count);
    }
    return true;
}

void RedirectionStore::reserve(std::int64_t cluster, std::int64_t count) {
    std::lock_guard g(map_lock);
    free_map.set_range(cluster, count);
}

void RedirectionStore::clear_extents() {
    std::lock_guard g(map_lock);
    extents.free_all();
}

// --- the transfers of a caller's read or write ------------------------------------------

namespace {

void next_piece(IoRequest& io);
void fill_next(IoRequest& io);

// Ends the operation: the record (and its gate unit) goes first, so that whoever waits for
// the caller's request finds the gate already moving on.
void finish(IoRequest& io, NtStatus status, std::uint64_t information) {
    VolumeFilter& f = *io.owner;
    Request* request = io.request;
    f.release_io_request(&io);
    f.complete_request(*request, status, information);
}

void fail_transfer(IoRequest& io, NtStatus status) {
    io.owner->set_last_error(kErrTransferFailed);
    // A transfer that moved less than asked is a failure even if the device said success.
    finish(io, nt_success(status) ? STATUS_IO_DEVICE_ERROR : status, 0);
}

void piece_done(IoRequest& io, NtStatus status, std::size_t bytes) {
    const auto want = static_cast<std::size_t>(io.piece_sectors) * io.owner->sector_size();
    if (!nt_success(status) || bytes != want) return fail_transfer(io, status);
    io.current += io.piece_sectors;
    next_piece(io);
}

void next_piece(IoRequest& io) {
    VolumeFilter& f = *io.owner;
    const std::int64_t ss = f.sector_size();
    const bool write = (io.flags & kIoWrite) != 0;
    if (io.current >= io.end) {
        if (write && (io.flags & (kIoHeadPartial | kIoTailPartial))) return fill_next(io);
        return finish(io, STATUS_SUCCESS, static_cast<std::uint64_t>((io.end - io.start) * ss));
    }
    const Piece p = f.store().map(write, io.current, io.end);
    if (!nt_success(p.status)) return finish(io, p.status, 0);
    if (p.head_partial) io.flags |= kIoHeadPartial;
    if (p.tail_partial) io.flags |= kIoTailPartial;
    if (p.sectors <= 0) return finish(io, STATUS_INTERNAL_ERROR, 0);
    io.piece_sectors = p.sectors;
    std::uint8_t* data = io.request->buffer + (io.current - io.start) * ss;
    const NtStatus st =
        send_sub_request(f, write, data, static_cast<std::uint64_t>(p.disk_sector * ss),
                         static_cast<std::uint32_t>(p.sectors * ss), piece_done, io);
    if (!nt_success(st)) finish(io, st, 0);
}

// --- fill step: completes freshly placed clusters that the write covered only in part ---

void fill_write_done(IoRequest& io, NtStatus status, std::size_t bytes) {
    const auto want = static_cast<std::size_t>(io.piece_sectors) * io.owner->sector_size();
    if (!nt_success(status) || bytes != want) return fail_transfer(io, status);
    io.flags &= ~((io.flags & kIoHeadPartial) ? kIoHeadPartial : kIoTailPartial);
    io.flags &= ~kIoPhaseWrite;
    fill_next(io);
}

void fill_read_done(IoRequest& io, NtStatus status, std::size_t bytes) {
    VolumeFilter& f = *io.owner;
    const std::int64_t ss = f.sector_size();
    const auto want = static_cast<std::size_t>(io.piece_sectors) * static_cast<std::size_t>(ss);
    if (!nt_success(status) || bytes != want) return fail_transfer(io, status);
    const auto mapped = f.store().mapped_sector(io.piece_sector);
    if (!mapped) {
        f.set_last_error(kErrFillNoExtent);
        return finish(io, STATUS_INTERNAL_ERROR, 0);
    }
    io.flags = (io.flags & ~kIoPhaseRead) | kIoPhaseWrite;
    const NtStatus st =
        send_sub_request(f, true, io.buffer, static_cast<std::uint64_t>(*mapped * ss),
                         static_cast<std::uint32_t>(want), fill_write_done, io);
    if (!nt_success(st)) finish(io, st, 0);
}

void fill_next(IoRequest& io) {
    VolumeFilter& f = *io.owner;
    const std::int64_t ss = f.sector_size();
    const std::int64_t spc = f.store().sectors_per_cluster;
    if (!io.buffer) {
        if (!f.allocate_buffer(io, static_cast<std::size_t>(spc * ss)))
            return finish(io, STATUS_INSUFFICIENT_RESOURCES, 0);
        if (io.start % spc == 0) io.flags &= ~kIoHeadPartial;
        if (io.end % spc == 0) io.flags &= ~kIoTailPartial;
    }
    if (!(io.flags & (kIoHeadPartial | kIoTailPartial)))
        return finish(io, STATUS_SUCCESS, static_cast<std::uint64_t>((io.end - io.start) * ss));
    // Head before tail: the rest of the cluster still lies in the cluster's own place.
    if (io.flags & kIoHeadPartial) {
        io.piece_sector = io.start - io.start % spc;
        io.piece_sectors = io.start % spc;
    } else {
        io.piece_sector = io.end;
        io.piece_sectors = spc - io.end % spc;
    }
    io.flags |= kIoPhaseRead;
    const NtStatus st =
        send_sub_request(f, false, io.buffer, static_cast<std::uint64_t>(io.piece_sector * ss),
                         static_cast<std::uint32_t>(io.piece_sectors * ss), fill_read_done, io);
    if (!nt_success(st)) finish(io, st, 0);
}

}  // namespace

void start_read_write(IoRequest& io) { next_piece(io); }

}  // namespace zv::drv
