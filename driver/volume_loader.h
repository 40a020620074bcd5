#pragma once
// The loader that runs once per start and volume: reads the NTFS boot sector, MFT records 0
// to 7 and the protection header (creating or removing the header stream in $Volume when
// needed), decides from the stored ProtectionMode whether this start is protected, loads the
// cluster bitmap into the FreeMap when it is, and then lets the waiting requests through.
//
// Each transfer is a sub-request to the lower device; the step the loader waits for is kept
// in its IoRequest's flags (LoaderStep). Every failure ends the start in Failed with the
// step's last-error code, frees the loader's buffers and completes the online request with
// success: the volume then works, unprotected.
#include <cstddef>
#include <cstdint>
#include <functional>

#include "driver/cluster_bitmap.h"
#include "driver/commit_journal.h"
#include "driver/io_request.h"
#include "driver/ntfs.h"
#include "driver/protection_header.h"
#include "driver/volume_filter.h"

namespace zv::drv {

// What the loader's IoRequest is waiting for.
enum class LoaderStep : std::uint32_t {
    Start = 0,
    BootSector = 1,
    MftRecords = 2,
    HeaderSector = 3,
    HeaderWrite = 4,
    ProtectedBitmap = 5,
    NewStreamBitmap = 6,
    BitmapSectorWrite = 7,
    NewHeaderWrite = 8,
    MftRecordWrite = 9,
    MirrorRecordWrite = 10,
    MftReread = 11,
    CommitMarkRead = 12,   // the commit mark after the header sector
    CommitMarkClear = 13,  // the mark of a cut commit set back to idle
    JournalRead = 14,      // the current region of a cut commit's journal
};

// Pool tag of the map a cut commit's journal gives back ("nltm").
inline constexpr std::uint32_t kLoaderMovesTag = pool_tag('n', 'l', 't', 'm');

// Pool tag of the loader's temporary run list ("nltl").
inline constexpr std::uint32_t kLoaderRunsTag = pool_tag('n', 'l', 't', 'l');

// The current local time as a FILETIME value: 100-ns units since 1601-01-01, local time.
std::uint64_t system_local_filetime();

class NtfsLoader final : public VolumeLoader {
  public:
    using Clock = std::function<std::uint64_t()>;

    // The clock gives "now" as a local FILETIME; the default reads the system clock.
    NtfsLoader();
    explicit NtfsLoader(Clock clock);
    void set_clock(Clock clock) { clock_ = std::move(clock); }

    // One loader serves one volume: one start at a time. A start while another one still
    // runs leaves that filter Failed (0xDEAD) instead of mixing their state.
    void start(VolumeFilter& filter, Request& online) override;

    bool running() const { return filter_ != nullptr; }

  private:
    static void transfer_done(IoRequest& io, NtStatus status, std::size_t bytes);
    static void header_written(VolumeFilter& filter, NtStatus status, void* context);

    void step(NtStatus status, std::size_t bytes);
    void boot_sector_read(std::size_t bytes);
    void records_read(std::size_t bytes);
    void header_read(std::size_t bytes);
    void commit_mark_read(std::size_t bytes);
    void commit_mark_cleared(std::size_t bytes);
    void clear_commit_mark();
    void journal_read(std::size_t bytes);
    // The map as the journal left it: the map of its checkpoint with every step applied
    // that is known to be done. False when the journal does not make a whole map.
    bool rebuild_map(const std::uint8_t* region);
    // The start goes on with the rebuilt map, Committing: the commit finishes first.
    void resume_commit();
    // The header's settings decide the state (protected load, passthrough).
    void decide();
    void bitmap_chunk_read(bool protected_load, std::size_t bytes);
    void bitmap_complete_protected();
    void bitmap_complete_new_stream();
    void bitmap_sector_written(std::size_t bytes);
    void record_written_to_mft(std::size_t bytes);
    void record_written_to_mirror(std::size_t bytes);
    void new_header_written(std::size_t bytes);
    void reread_records(std::size_t bytes);

    // Sends a transfer of the record's buffer (or `data`) and waits for `next`; false (and
    // Failed with `start_code`) when it cannot be sent.
    bool send(LoaderStep next, bool write, std::uint8_t* data, std::uint64_t offset,
              std::size_t length, LastErrorCode start_code);
    // Reads the next piece of the cluster bitmap, or goes on once every run is in.
    void continue_bitmap(bool protected_load);
    bool load_record6();
    void begin_removal();
    void write_record3_to_mft(LastErrorCode start_code);
    // Ends the start with this header write, or at once when it cannot be started.
    void write_header_and_finish();

    void fail(LastErrorCode code, std::uint32_t detail1 = 0, std::uint32_t detail2 = 0);
    void finish();
    void release_buffers();
    ntfs::Bytes record(std::uint32_t index);
    void store_geometry();

    Clock clock_;

    // The start in progress.
    VolumeFilter* filter_ = nullptr;
    Request* online_ = nullptr;
    IoRequest* io_ = nullptr;
    ntfs::Geometry geometry_;
    std::int64_t header_cluster_ = -1;
    std::int64_t bitmap_sectors_ = 0;
    std::size_t transfer_length_ = 0;  // bytes asked of the transfer in flight
    ClusterBitmap bitmap_;             // the FreeMap, or the copy for a new header stream
    ntfs::Run* runs_ = nullptr;        // the cluster bitmap's runs (pool "nltl")
    std::size_t run_count_ = 0;
    std::size_t run_index_ = 0;
    std::uint64_t run_offset_ = 0;   // bytes of the current run already read
    std::uint64_t fill_offset_ = 0;  // bytes of bitmap_ already filled
    bool first_chunk_ = true;
    ProtectionHeader header_;
    bool commit_cut_ = false;  // the mark said a commit was running when the volume stopped
    CommitMark mark_;
    bool resume_ = false;  // the journal gave a whole map: finish the commit
    JournalMove* moves_ = nullptr;
    std::size_t move_count_ = 0;
};

}  // namespace zv::drv
