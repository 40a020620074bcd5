#include "driver/volume_loader.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "base/bytes.h"
#include "base/checked.h"
#include "base/datetime.h"
#include "driver/commit_journal.h"
#include "driver/header_write.h"
#include "driver/loader_codes.h"
#include "driver/protection_header.h"

namespace zv::drv {
namespace {

namespace code = loader_code;
using ntfs::AttributeRef;
using ntfs::FindResult;

// Keeps every transfer length in 32 bits; a bitmap run longer than this is read in pieces.
constexpr std::uint64_t kMaxBitmapChunk = 0x40000000;

}  // namespace

std::uint64_t system_local_filetime() {
    const auto now = std::chrono::system_clock::now();
    // Without a local time zone the clock's own (UTC) time is the best there is.
    if (const auto local = local_filetime(now)) return *local;
    return to_filetime(now).value_or(0);
}

NtfsLoader::NtfsLoader() : clock_(&system_local_filetime) {}

NtfsLoader::NtfsLoader(Clock clock)
    : clock_(clock ? std::move(clock) : Clock(&system_local_filetime)) {}

// --- start and the step dispatch ------------------------------------------------------------

void NtfsLoader::start(VolumeFilter& filter, Request& online) {
    if (filter_) {
        filter.enter_failed(kErrNoLoader);
        filter.loading_finished(online);
        return;
    }
    filter_ = &filter;
    online_ = &online;
    geometry_ = {};
    header_cluster_ = -1;
    bitmap_sectors_ = 0;
    transfer_length_ = 0;

    io_ = filter.create_io_request(std::uint32_t(LoaderStep::Start), &online, false);
    if (!io_) return fail(code::kNoMemBootSector);
    io_->context = this;
    const std::uint32_t ss = filter.sector_size();
    if (!filter.allocate_buffer(*io_, ss)) return fail(code::kNoMemBootSector);
    send(LoaderStep::BootSector, false, nullptr, 0, ss, code::kStartBootSector);
}

bool NtfsLoader::send(LoaderStep next, bool write, std::uint8_t* data, std::uint64_t offset,
                      std::size_t length, LastErrorCode start_code) {
    io_->flags = std::uint32_t(next);
    transfer_length_ = length;
    // The completion may run before this returns and carry the chain on (or end it).
    const NtStatus st = send_sub_request(*filter_, write, data ? data : io_->buffer, offset,
                                         std::uint32_t(length), &NtfsLoader::transfer_done, *io_);
    if (!nt_success(st)) {
        fail(start_code);
        return false;
    }
    return true;
}

void NtfsLoader::transfer_done(IoRequest& io, NtStatus status, std::size_t bytes) {
    static_cast<NtfsLoader*>(io.context)->step(status, bytes);
}

void NtfsLoader::step(NtStatus status, std::size_t bytes) {
    const std::uint32_t s = io_->flags;
    if (!nt_success(status)) return fail(code::kLowerTransferFailed, raw(status), s);
    switch (LoaderStep(s)) {
        case LoaderStep::BootSector:
            return boot_sector_read(bytes);
        case LoaderStep::MftRecords:
            return records_read(bytes);
        case LoaderStep::HeaderSector:
            return header_read(bytes);
        case LoaderStep::ProtectedBitmap:
            return bitmap_chunk_read(true, bytes);
        case LoaderStep::NewStreamBitmap:
            return bitmap_chunk_read(false, bytes);
        case LoaderStep::BitmapSectorWrite:
            return bitmap_sector_written(bytes);
        case LoaderStep::MftRecordWrite:
            return record_written_to_mft(bytes);
        case LoaderStep::MirrorRecordWrite:
            return record_written_to_mirror(bytes);
        case LoaderStep::NewHeaderWrite:
            return new_header_written(bytes);
        case LoaderStep::MftReread:
            return reread_records(bytes);
        case LoaderStep::CommitMarkRead:
            return commit_mark_read(bytes);
        case LoaderStep::CommitMarkClear:
            return commit_mark_cleared(bytes);
        case LoaderStep::JournalRead:
            return journal_read(bytes);
        default:
            return fail(code::kUnknownLoaderStep);
    }
}

// --- boot sector and MFT records --------------------------------------------------------------

void NtfsLoader::boot_sector_read(std::size_t bytes) {
    const std::size_t have = std::min(bytes, io_->buffer_bytes);
    const auto boot = ntfs::check_boot_sector({io_->buffer, have}, filter_->sector_size());
    if (!boot) return fail(boot.error().code, boot.error().detail1, boot.error().detail2);
    geometry_ = *boot;
    // Every byte offset on the volume must fit; a size no disk has is out of range.
    const auto volume_bytes =
        checked_mul(geometry_.total_sectors, std::uint64_t(geometry_.sector_size));
    if (!volume_bytes || !fits<std::int64_t>(*volume_bytes)) return fail(code::kGeometryOutOfRange);
    store_geometry();

    const std::size_t records = 8 * std::size_t(geometry_.record_size);
    // Big enough for the records and, later, for one sector of a new header.
    if (!filter_->allocate_buffer(*io_, std::max<std::size_t>(records, geometry_.sector_size)))
        return fail(code::kNoMemMftRecords);
    send(LoaderStep::MftRecords, false, nullptr, geometry_.mft_record_offset(0), records,
         code::kStartMftRecords);
}

ntfs::Bytes NtfsLoader::record(std::uint32_t index) {
    const std::size_t rs = geometry_.record_size;
    return ntfs::Bytes(io_->buffer, io_->buffer_bytes).subspan(index * rs, rs);
}

void NtfsLoader::store_geometry() {
    VolumeGeometry g;
    g.serial_number = geometry_.serial_number;
    g.sector_size = geometry_.sector_size;
    g.cluster_size = geometry_.cluster_size;
    g.file_record_size = geometry_.record_size;
    g.sectors_per_cluster = geometry_.sectors_per_cluster;
    g.total_sectors = std::int64_t(geometry_.total_sectors);
    g.mft_cluster = std::int64_t(geometry_.mft_cluster);
    g.mft_mirror_cluster = std::int64_t(geometry_.mirror_cluster);
    g.header_cluster = header_cluster_;
    g.bitmap_sectors = bitmap_sectors_;
    filter_->set_geometry(g);
}

// Record 6 ($Bitmap): its unnamed data attribute gives the cluster bitmap's runs and size.
bool NtfsLoader::load_record6() {
    const std::uint32_t rs = geometry_.record_size;
    const ntfs::Bytes r6 = record(6);
    if (!ntfs::multi_sector_check(r6, rs)) {
        fail(code::kRecord6Unusable);
        return false;
    }
    const AttributeRef a = ntfs::find_attribute(r6, rs, ntfs::kAttributeData, 0);
    // The allocated size sits at 40..47 of a non-resident attribute.
    if (a.result != FindResult::Found || a.length < 48) {
        fail(code::kRecord6Unusable);
        return false;
    }
    const ntfs::ConstBytes attr = ntfs::ConstBytes(r6).subspan(a.offset, a.length);
    const auto counted = ntfs::decode_run_list(attr, {});
    if (!counted || *counted == 0) {
        fail(code::kRecord6Unusable);
        return false;
    }
    Pool& pool = filter_->pool();
    runs_ = static_cast<ntfs::Run*>(pool.allocate(sizeof(ntfs::Run) * *counted, kLoaderRunsTag));
    if (!runs_) {
        fail(code::kNoMemMftRecords);
        return false;
    }
    run_count_ = *counted;
    // Same bytes as the count above, so this cannot fail now.
    (void)ntfs::decode_run_list(attr, {runs_, run_count_});
    // A bitmap said to lie outside the volume is not this volume's bitmap.
    const std::uint64_t clusters = geometry_.total_clusters();
    for (std::size_t i = 0; i < run_count_; ++i) {
        if (runs_[i].cluster >= clusters || runs_[i].length > clusters - runs_[i].cluster) {
            fail(code::kRecord6Unusable);
            return false;
        }
    }
    auto* copy =
        static_cast<BitmapRun*>(pool.allocate(sizeof(BitmapRun) * run_count_, kLoaderRunsTag));
    if (!copy) {
        fail(code::kNoMemMftRecords);
        return false;
    }
    for (std::size_t i = 0; i < run_count_; ++i)
        copy[i] = BitmapRun{std::int64_t(runs_[i].cluster), std::int64_t(runs_[i].length)};
    const bool stored = filter_->set_bitmap_runs(copy, run_count_);
    pool.release(copy, kLoaderRunsTag);
    if (!stored) {
        fail(code::kNoMemMftRecords);
        return false;
    }
    bitmap_sectors_ = std::int64_t(load_le64(attr.data() + 40) / geometry_.sector_size);
    store_geometry();
    return true;
}

void NtfsLoader::records_read(std::size_t bytes) {
    const std::uint32_t rs = geometry_.record_size;
    if (bytes < 8 * std::size_t(rs)) return fail(code::kShortMftRecords);
    if (!ntfs::multi_sector_check(record(3), rs)) return fail(code::kRecord3MultiSectorLoad);
    if (!load_record6()) return;

    const AttributeRef a =
        ntfs::find_attribute(record(3), rs, ntfs::kAttributeData, ntfs::kHeaderStreamNameLength);
    if (a.result == FindResult::Corrupt) return fail(code::kRecord3ListCorruptLoad);
    if (a.result == FindResult::NotPresent) {
        // A volume we have not seen yet: make room for the header in the highest free
        // cluster, judged from a copy of the cluster bitmap.
        const std::size_t size = std::size_t(bitmap_sectors_) * geometry_.sector_size;
        if (!bitmap_.allocate(filter_->pool(), size)) return fail(code::kNoMemNewStreamBitmap);
        if (size) std::memset(bitmap_.data(), 0xFF, size);
        run_index_ = 0;
        run_offset_ = 0;
        fill_offset_ = 0;
        first_chunk_ = true;
        return continue_bitmap(false);
    }
    ntfs::Run first;
    const auto runs =
        ntfs::decode_run_list(ntfs::ConstBytes(record(3)).subspan(a.offset, a.length), {&first, 1});
    // A header cluster outside the volume would send our header write anywhere.
    if (!runs || *runs == 0 || first.cluster >= geometry_.total_clusters())
        return fail(code::kHeaderRunListBad);
    header_cluster_ = std::int64_t(first.cluster);
    store_geometry();
    const std::uint32_t ss = geometry_.sector_size;
    if (!filter_->allocate_buffer(*io_, ss)) return fail(code::kNoMemHeader);
    send(LoaderStep::HeaderSector, false, nullptr, first.cluster * geometry_.cluster_size, ss,
         code::kStartHeaderSector);
}

// --- the header and the decision ------------------------------------------------------------

void NtfsLoader::header_read(std::size_t bytes) {
    const std::uint32_t ss = geometry_.sector_size;
    if (bytes < ss) return fail(code::kShortHeaderSector);
    ProtectionHeader header;
    const LastErrorCode decoded = ProtectionHeader::decode({io_->buffer, ss}, header);
    if (decoded == code::kHeaderMagicWrong) {
        // Not ours any more: drop the stream now, a fresh one comes at the next start.
        filter_->set_last_error(code::kHeaderMagicWrong);
        return begin_removal();
    }
    if (decoded != kNoError) return fail(decoded);
    header_ = header;
    const std::int64_t mark_at = commit_mark_offset(header_cluster_, geometry_.cluster_size, ss);
    if (mark_at < 0) return decide();
    send(LoaderStep::CommitMarkRead, false, nullptr, std::uint64_t(mark_at), ss,
         code::kStartCommitMark);
}

void NtfsLoader::commit_mark_read(std::size_t bytes) {
    const std::uint32_t ss = geometry_.sector_size;
    if (bytes < ss) return fail(code::kShortCommitMark);
    mark_ = CommitMark::decode({io_->buffer, ss});
    filter_->set_commit_sequence(mark_.sequence);
    if (mark_.state != CommitMark::State::Running) return decide();
    commit_cut_ = true;
    const std::uint64_t clusters = geometry_.total_clusters();
    const std::uint64_t spc = geometry_.sectors_per_cluster;
    const std::uint64_t region_sectors = std::uint64_t(mark_.map_sectors) + mark_.step_sectors;
    // A body that could not be ours (outside the volume, larger than its region, or more
    // than a start should read) leaves the cut known but not finished.
    const bool usable =
        mark_.has_body() && mark_.version == CommitMark::kVersion && mark_.region_clusters > 0 &&
        mark_.map_sectors > 0 && std::uint64_t(mark_.region) < clusters &&
        2 * std::uint64_t(mark_.region_clusters) <= clusters - std::uint64_t(mark_.region) &&
        region_sectors <= std::uint64_t(mark_.region_clusters) * spc &&
        mark_.step_sectors <= kJournalMaxStepSectors &&
        mark_.moves <= std::uint64_t(mark_.map_sectors) * moves_per_sector(ss) &&
        region_sectors * ss <= kMaxBitmapChunk;
    if (!usable) return clear_commit_mark();
    const std::size_t length = std::size_t(region_sectors * ss);
    if (!filter_->allocate_buffer(*io_, length)) return clear_commit_mark();
    const std::uint64_t at =
        (std::uint64_t(mark_.region) + std::uint64_t(mark_.current) * mark_.region_clusters) *
        geometry_.cluster_size;
    send(LoaderStep::JournalRead, false, nullptr, at, length, code::kStartCommitMark);
}

void NtfsLoader::journal_read(std::size_t bytes) {
    if (bytes < transfer_length_) return fail(code::kShortCommitMark);
    if (rebuild_map(io_->buffer)) {
        // The mark stays "running" until the resumed commit writes its own journal: a cut
        // now is finished by the next start the same way.
        resume_ = true;
        return decide();
    }
    clear_commit_mark();
}

bool NtfsLoader::rebuild_map(const std::uint8_t* region) {
    const std::uint32_t ss = geometry_.sector_size;
    // The steps first (up to the first sector that is not whole): they size the map.
    const std::size_t per_step = steps_per_sector(ss);
    struct Held {
        Pool& pool;
        JournalStep* p;
        ~Held() {
            if (p) pool.release(p, kLoaderMovesTag);
        }
    } held{filter_->pool(),
           static_cast<JournalStep*>(filter_->pool().allocate(
               std::max<std::size_t>(1, std::size_t(mark_.step_sectors) * per_step) *
                   sizeof(JournalStep),
               kLoaderMovesTag))};
    JournalStep* const logged = held.p;
    if (!logged) return false;
    std::size_t steps = 0;
    for (std::uint32_t i = 0; i < mark_.step_sectors; ++i) {
        const auto got = decode_step_sector({region + std::size_t(mark_.map_sectors + i) * ss, ss},
                                            mark_.generation, i, {logged + steps, per_step});
        if (!got) break;  // the end of the log, or a torn write whose steps were not done yet
        steps += *got;
    }
    const std::size_t capacity = std::size_t(mark_.moves) + 2 * steps + 2;
    moves_ = static_cast<JournalMove*>(
        filter_->pool().allocate(capacity * sizeof(JournalMove), kLoaderMovesTag));
    if (!moves_) return false;
    std::size_t n = 0;
    const std::size_t per = moves_per_sector(ss);
    for (std::uint32_t i = 0; i < mark_.map_sectors; ++i) {
        const auto got = decode_map_sector({region + std::size_t(i) * ss, ss}, mark_.generation, i,
                                           {moves_ + n, std::min(per, capacity - n)});
        if (!got) return false;
        n += *got;
    }
    if (n != mark_.moves) return false;
    // Every step logged is done: its copy ended before it was logged, and the place it
    // left was kept until then.
    for (std::size_t i = 0; i < steps; ++i) {
        const auto applied = apply_step({moves_, capacity}, n, logged[i]);
        if (!applied) return false;
        n = *applied;
    }
    const std::int64_t clusters = std::int64_t(geometry_.total_clusters());
    for (std::size_t i = 0; i < n; ++i) {
        const JournalMove& m = moves_[i];
        if (m.home >= clusters || m.count > clusters - m.home || m.target >= clusters ||
            m.count > clusters - m.target)
            return false;
    }
    // Homes must not overlap, or the map we build would not be a map.
    std::sort(moves_, moves_ + n,
              [](const JournalMove& a, const JournalMove& b) { return a.home < b.home; });
    for (std::size_t i = 1; i < n; ++i)
        if (moves_[i - 1].home + moves_[i - 1].count > moves_[i].home) return false;
    move_count_ = n;
    return true;
}

void NtfsLoader::clear_commit_mark() {
    const std::uint32_t ss = geometry_.sector_size;
    if (moves_) filter_->pool().release(moves_, kLoaderMovesTag);
    moves_ = nullptr;
    move_count_ = 0;
    if (!filter_->allocate_buffer(*io_, ss)) return fail(code::kNoMemHeader);
    // Said once, at this start: the mark goes back to idle before the volume is used.
    CommitMark idle;
    idle.sequence = mark_.sequence;
    idle.encode({io_->buffer, ss});
    send(LoaderStep::CommitMarkClear, true, nullptr,
         std::uint64_t(commit_mark_offset(header_cluster_, geometry_.cluster_size, ss)), ss,
         code::kStartCommitMark);
}

void NtfsLoader::commit_mark_cleared(std::size_t bytes) {
    if (bytes < geometry_.sector_size) return fail(code::kShortCommitMark);
    decide();
}

void NtfsLoader::decide() {
    const std::uint32_t ss = geometry_.sector_size;
    PersistedSettings settings = header_.to_settings();
    const ModeDecision d = evaluate_mode_at_start(settings.mode, settings.mode_argument, clock_());
    settings.mode = d.mode;
    settings.mode_argument = d.argument;
    if (d.protects()) settings.job_flag = 0;
    filter_->replace_settings(settings);
    // A cut commit is finished whatever the mode says; the FreeMap it needs comes from the
    // same load as a protected start's.
    if (!d.protects() && !resume_) {
        filter_->enter_passthrough();
        if (d.mode == ProtectionMode::Off) return finish();
        // The header must hold the count already used up before anything else happens.
        return write_header_and_finish();
    }
    const std::size_t size = std::size_t(bitmap_sectors_) * ss;
    if (!bitmap_.allocate(filter_->pool(), size)) return fail(code::kNoMemFreeMap);
    if (size) std::memset(bitmap_.data(), 0xFF, size);
    run_index_ = 0;
    run_offset_ = 0;
    fill_offset_ = 0;
    first_chunk_ = true;
    continue_bitmap(true);
}

void NtfsLoader::write_header_and_finish() {
    if (io_) filter_->release_io_request(io_);
    io_ = nullptr;
    // When the write cannot even start, the state decided stays and loading ends now.
    if (header_write(*filter_, nullptr, false, &NtfsLoader::header_written, this) != STATUS_PENDING)
        finish();
}

void NtfsLoader::header_written(VolumeFilter&, NtStatus, void* context) {
    static_cast<NtfsLoader*>(context)->finish();
}

// --- the cluster bitmap -------------------------------------------------------------------------

void NtfsLoader::continue_bitmap(bool protected_load) {
    const LoaderStep next =
        protected_load ? LoaderStep::ProtectedBitmap : LoaderStep::NewStreamBitmap;
    const LastErrorCode start_code =
        protected_load
            ? (first_chunk_ ? code::kStartProtectedBitmapFirst : code::kStartProtectedBitmapNext)
            : code::kStartNewStreamBitmap;
    const std::uint64_t cs = geometry_.cluster_size;
    while (run_index_ < run_count_) {
        const ntfs::Run& r = runs_[run_index_];
        const std::uint64_t run_bytes = r.length * cs;  // inside the volume: no overflow
        if (run_offset_ >= run_bytes) {
            ++run_index_;
            run_offset_ = 0;
            continue;
        }
        const std::uint64_t room = bitmap_.size_bytes() - fill_offset_;
        if (room == 0) break;
        const std::uint64_t length = std::min({run_bytes - run_offset_, room, kMaxBitmapChunk});
        send(next, false, bitmap_.data() + fill_offset_, r.cluster * cs + run_offset_,
             std::size_t(length), start_code);
        return;
    }
    if (protected_load)
        bitmap_complete_protected();
    else
        bitmap_complete_new_stream();
}

void NtfsLoader::bitmap_chunk_read(bool protected_load, std::size_t bytes) {
    if (bytes < transfer_length_)
        return fail(protected_load ? code::kShortProtectedBitmap : code::kShortNewStreamBitmap);
    run_offset_ += transfer_length_;
    fill_offset_ += transfer_length_;
    first_chunk_ = false;
    continue_bitmap(protected_load);
}

void NtfsLoader::bitmap_complete_protected() {
    if (filter_->enter_protected(std::move(bitmap_)) != STATUS_SUCCESS)
        return fail(code::kNoMemTargetMap);
    if (resume_) return resume_commit();
    // The header now carries job flag 0 (and On when the mode ran out).
    write_header_and_finish();
}

void NtfsLoader::bitmap_complete_new_stream() {
    const auto cluster = ntfs::highest_free_cluster({bitmap_.data(), bitmap_.size_bytes()},
                                                    geometry_.total_clusters());
    if (!cluster) return fail(code::kNoFreeCluster);
    bitmap_.set_range(std::int64_t(*cluster), 1);
    const auto where = ntfs::locate_bitmap_sector(*cluster, {runs_, run_count_}, geometry_);
    const std::uint32_t ss = geometry_.sector_size;
    if (!where) return fail(where.error());
    if ((where->index + 1) * ss > bitmap_.size_bytes()) return fail(code::kBitmapSectorOutsideRuns);
    header_cluster_ = std::int64_t(*cluster);
    store_geometry();
    send(LoaderStep::BitmapSectorWrite, true, bitmap_.data() + where->index * ss,
         where->disk_offset, ss, code::kStartBitmapSectorWrite);
}

void NtfsLoader::resume_commit() {
    VolumeFilter& f = *filter_;
    RedirectionStore& s = f.store();
    if (!s.restore({moves_, move_count_})) return fail(code::kNoMemFreeMap);
    // The old body stays untouched until the new journal's root replaces it.
    s.reserve(mark_.region, 2 * std::int64_t(mark_.region_clusters));
    const VolumeFilter::CommitStart begun = f.begin_commit(VolumeFilter::CommitKind::Resumed);
    // Refused by the state alone (Committing), a commit request came in once the state read
    // Protected: that commit runs over this map, with the mark, and finishes the cut one.
    if (begun.error != kNoError) {
        s.clear_extents();
        return fail(begun.error);
    }
    // The gate DPC runs the commit's steps once the loader's unit is given back.
    write_header_and_finish();
}

// --- creating the header stream ------------------------------------------------------------------

void NtfsLoader::bitmap_sector_written(std::size_t bytes) {
    if (bytes < transfer_length_) return fail(code::kShortBitmapSectorWrite);
    bitmap_.release();
    const std::uint32_t rs = geometry_.record_size;
    const LastErrorCode inserted = ntfs::insert_header_stream(
        record(3), rs, std::uint64_t(header_cluster_), geometry_.cluster_size);
    if (inserted != kNoError) return fail(inserted);
    if (!ntfs::multi_sector_prepare(record(3), rs)) return fail(code::kRecord3PrepareCreate);
    write_record3_to_mft(code::kStartMftRecordWrite);
}

void NtfsLoader::write_record3_to_mft(LastErrorCode start_code) {
    send(LoaderStep::MftRecordWrite, true, record(3).data(), geometry_.mft_record_offset(3),
         geometry_.record_size, start_code);
}

void NtfsLoader::record_written_to_mft(std::size_t bytes) {
    if (bytes < transfer_length_) return fail(code::kShortMftRecordWrite);
    send(LoaderStep::MirrorRecordWrite, true, record(3).data(), geometry_.mirror_record_offset(3),
         geometry_.record_size, code::kStartMirrorRecordWrite);
}

void NtfsLoader::record_written_to_mirror(std::size_t bytes) {
    if (bytes < transfer_length_) return fail(code::kShortMirrorRecordWrite);
    // The removal path ends here: Failed for the rest of this start.
    if (header_cluster_ < 0) return fail(code::kHeaderStreamRemoved);
    // A fresh header: mode Off, everything else zero, in memory as on disk.
    const PersistedSettings fresh{};
    filter_->replace_settings(fresh);
    const std::uint32_t ss = geometry_.sector_size;
    ProtectionHeader::from_settings(fresh).encode({io_->buffer, ss});
    send(LoaderStep::NewHeaderWrite, true, nullptr,
         std::uint64_t(header_cluster_) * geometry_.cluster_size, ss, code::kStartNewHeaderWrite);
}

void NtfsLoader::new_header_written(std::size_t bytes) {
    if (bytes < transfer_length_) return fail(code::kShortNewHeaderWrite);
    filter_->enter_passthrough();
    finish();
}

// --- removing the header stream ------------------------------------------------------------------

void NtfsLoader::begin_removal() {
    const std::size_t records = 8 * std::size_t(geometry_.record_size);
    if (!filter_->allocate_buffer(*io_, std::max<std::size_t>(records, geometry_.sector_size)))
        return fail(code::kNoMemMftReread);
    send(LoaderStep::MftReread, false, nullptr, geometry_.mft_record_offset(0), records,
         code::kStartMftReread);
}

void NtfsLoader::reread_records(std::size_t bytes) {
    const std::uint32_t rs = geometry_.record_size;
    if (bytes < transfer_length_) return fail(code::kShortMftReread);
    if (!ntfs::multi_sector_check(record(3), rs)) return fail(code::kRecord3MultiSectorRemove);
    const AttributeRef a =
        ntfs::find_attribute(record(3), rs, ntfs::kAttributeData, ntfs::kHeaderStreamNameLength);
    if (a.result == FindResult::Corrupt) return fail(code::kRecord3ListCorruptRemove);
    if (a.result == FindResult::NotPresent) return fail(code::kHeaderStreamAbsent);
    const LastErrorCode removed = ntfs::remove_attribute(record(3), rs, a.offset);
    if (removed != kNoError) return fail(removed);
    header_cluster_ = -1;
    store_geometry();
    if (!ntfs::multi_sector_prepare(record(3), rs)) return fail(code::kRecord3PrepareRemove);
    write_record3_to_mft(code::kStartRemovalRecordWrite);
}

// --- the end of a start
// ----------------------------------------------------------------------------

void NtfsLoader::fail(LastErrorCode code, std::uint32_t detail1, std::uint32_t detail2) {
    release_buffers();
    filter_->enter_failed(code, detail1, detail2);
    finish();
}

void NtfsLoader::release_buffers() {
    if (io_) filter_->release_io_request(io_);
    io_ = nullptr;
    bitmap_.release();
    if (runs_) filter_->pool().release(runs_, kLoaderRunsTag);
    if (moves_) filter_->pool().release(moves_, kLoaderMovesTag);
    moves_ = nullptr;
    move_count_ = 0;
    runs_ = nullptr;
    run_count_ = 0;
}

void NtfsLoader::finish() {
    release_buffers();
    // A cut commit is news only to a volume that came up; a failed start has its own code.
    if (commit_cut_ && filter_->state() != FilterState::Failed)
        filter_->set_last_error(kErrCommitInterrupted, resume_ ? 1 : 0);
    commit_cut_ = false;
    resume_ = false;
    VolumeFilter* filter = filter_;
    Request* online = online_;
    filter_ = nullptr;
    online_ = nullptr;
    // From here on the filter's waiting requests may run; nothing of this start is touched.
    filter->loading_finished(*online);
}

}  // namespace zv::drv
