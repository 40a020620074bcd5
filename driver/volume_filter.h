#pragma once
// The filter attached to one volume: routes every request by the filter's state (passed
// down, held at the gate, or redirected through the store), captures the volume's names,
// and hands control requests, loading and commit steps to the pieces that implement them.
#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "driver/block_device.h"
#include "driver/control_codes.h"
#include "driver/io_gate.h"
#include "driver/io_request.h"
#include "driver/kernel_env.h"
#include "driver/last_error.h"
#include "driver/pool.h"
#include "driver/redirection_store.h"

namespace zv::drv {

using ctl::CommitPhase;
using ctl::EvCommitAborted;
using ctl::EvCommitDone;
using ctl::EvCommitStarted;
using ctl::EvFailed;
using ctl::EvStateChanged;
using ctl::FilterState;
using ctl::ProtectionMode;

// Device controls the routing itself looks at.
inline constexpr std::uint32_t kIoctlVolumeOnline = 0x0056C008;
inline constexpr std::uint32_t kIoctlMountdevQueryDeviceName = 0x004D0008;
inline constexpr std::uint32_t kIoctlMountdevLinkCreated = 0x004D0010;
inline constexpr std::uint32_t kIoctlMountdevLinkDeleted = 0x004D0014;
inline constexpr std::uint32_t kIoctlManageDataSetAttributes = 0x002D9404;
inline constexpr std::uint32_t kDsmActionNonDestructive = 0x80000000;

inline constexpr std::uint32_t kDeviceNameTag = pool_tag('n', 'l', 't', 'n');
inline constexpr std::uint32_t kRunListTag = pool_tag('n', 'l', 't', 'r');
inline constexpr std::uint32_t kCommitBufferTag = pool_tag('n', 'l', 't', 'c');

// Clusters moved by one transfer pair of a commit copy (the commit buffer holds that many).
inline constexpr std::int64_t kCommitChunkClusters = 16;

// Whether a device-control code lies in the filter's own range (disk type, 0xD00..0xDFF).
constexpr bool is_filter_control_code(std::uint32_t code) {
    const std::uint32_t function = (code >> 2) & 0xFFF;
    return (code >> 16) == 7 && function >= 0xD00 && function <= 0xDFF;
}

// Settings kept in the protection header (written by the control and loader pieces).
struct PersistedSettings {
    ProtectionMode mode = ProtectionMode::Off;
    std::uint64_t mode_argument = 0;
    std::uint32_t drive_selection = 0;
    std::array<std::uint8_t, 16> password_digest{};
    std::array<std::uint8_t, 4> reserved44{};
    std::array<std::uint8_t, 8> reserved48{};
    std::array<std::uint8_t, 20> reserved56{};
    std::array<std::uint8_t, 255> reserved76{};
    std::uint32_t job_flag = 0;
    std::array<std::uint32_t, 2> spare{};
};

struct BitmapRun {
    std::int64_t cluster;
    std::int64_t length;
};

struct VolumeGeometry {
    std::uint64_t serial_number = 0;
    std::uint32_t sector_size = 0;
    std::uint32_t cluster_size = 0;
    std::uint32_t file_record_size = 0;
    std::uint32_t sectors_per_cluster = 0;
    std::int64_t total_sectors = 0;
    std::int64_t mft_cluster = 0;
    std::int64_t mft_mirror_cluster = 0;
    std::int64_t header_cluster = -1;  // -1: none
    std::int64_t bitmap_sectors = 0;
};

// --- Pieces filled in later -------------------------------------------------------------

// Device controls in the filter's own range. Returns STATUS_PENDING when it completes the
// request later (through VolumeFilter::complete_request), STATUS_INVALID_DEVICE_REQUEST when
// the code is not one of its own (routing goes on), or the status to complete with (the
// handler sets request.information).
class ControlHandler {
  public:
    virtual ~ControlHandler() = default;
    virtual NtStatus handle(VolumeFilter& filter, Request& request) = 0;
};

// Runs once when the volume comes online: leaves the filter Passthrough, Protected or
// Failed and then calls filter.loading_finished(online). May run asynchronously.
class VolumeLoader {
  public:
    virtual ~VolumeLoader() = default;
    virtual void start(VolumeFilter& filter, Request& online) = 0;
};

// Called from the gate DPC while Committing and nothing waits; owns the DPC's gate unit.
class CommitHandler {
  public:
    virtual ~CommitHandler() = default;
    virtual void commit_step(VolumeFilter& filter) = 0;
    // From the gate DPC while Committing, before a waiting request is let in. True: the
    // handler took the DPC's unit for work of its own; the request waits for the next run.
    virtual bool before_admit(VolumeFilter&) { return false; }
};

// Event subscriptions: signals a set of event bits; drops every subscription at removal.
class EventSink {
  public:
    virtual ~EventSink() = default;
    virtual void signal(std::uint32_t bits) = 0;
    virtual void release_all() {}
};

// ---------------------------------------------------------------------------------------

class VolumeFilter {
  public:
    // Creates the filter for the volume whose device is `lower` and attaches it: state
    // WaitOnline, gate closed. STATUS_NO_SUCH_DEVICE when there is nothing to attach to.
    static NtStatus add_device(Pool& pool, BlockDevice* lower, std::unique_ptr<VolumeFilter>& out);
    ~VolumeFilter();
    VolumeFilter(const VolumeFilter&) = delete;
    VolumeFilter& operator=(const VolumeFilter&) = delete;

    // --- wiring (before the volume comes online) --------------------------------------
    void set_control_handler(ControlHandler* h) { control_ = h; }
    void set_loader(VolumeLoader* l) { loader_ = l; }
    void set_commit_handler(CommitHandler* c) { commit_ = c; }
    void set_event_sink(EventSink* e) { events_ = e; }
    // A device attached above the filter, for the paging-path notification.
    void set_upper_device(bool power_pagable) {
        has_upper_device_ = true;
        upper_power_pagable_ = power_pagable;
    }
    // The delay before a commit step that found no memory runs again (1 s unless set).
    void set_retry_delay(std::chrono::milliseconds delay) { retry_delay_ = delay; }

    // --- entry points (the caller's thread) -------------------------------------------
    // Routes by major function. STATUS_PENDING when the request completes later.
    NtStatus dispatch(Request& request);
    NtStatus dispatch_read(Request& request);
    NtStatus dispatch_write(Request& request);
    NtStatus dispatch_control(Request& request);
    NtStatus dispatch_pnp(Request& request);
    NtStatus dispatch_power(Request& request);

    // --- services for the gate, the loader, control requests and the commit ----------
    // No lock is held by these or needed for them.
    // Completes a request the filter holds and releases the remove lock taken for it.
    void complete_request(Request& request, NtStatus status, std::uint64_t information = 0);
    // Runs an admitted read or write (it owns one gate unit).
    void dispatch_admitted(Request& request);

    // A record from the pool ("nlt "), zeroed, owner set; nullptr when the pool fails.
    IoRequest* create_io_request(std::uint32_t flags, Request* request, bool gate_reference);
    // A working buffer owned by the record; false when the pool fails.
    bool allocate_buffer(IoRequest& io, std::size_t bytes);
    // Frees buffer and record; releases the gate when the record holds a unit.
    void release_io_request(IoRequest* io);

    // Pass a request down unchanged; releases the remove lock taken for it.
    void pass_down(Request& request);

    // --- loading: the loader's (and tests') while Loading ------------------------------
    // Called while the gate is closed and the loader holds its unit, so no read or write
    // runs; the map lock is taken where the store changes.
    // The volume's layout, then the state loading ends in.
    void set_geometry(const VolumeGeometry& geometry);
    void set_geometry(std::uint32_t sector_size, std::uint32_t sectors_per_cluster,
                      std::int64_t total_sectors, std::uint64_t serial_number);
    const VolumeGeometry& geometry() const { return geometry_; }
    // Protected with this FreeMap (clusters past the volume's end are marked too), an empty
    // TargetMap and ExtentMap, search hint 0, last error 0. STATUS_INSUFFICIENT_RESOURCES
    // (nothing changed) when the TargetMap cannot be allocated.
    NtStatus enter_protected(ClusterBitmap&& free_map);
    void enter_passthrough();
    void enter_failed(LastErrorCode code, std::uint32_t detail1 = 0, std::uint32_t detail2 = 0);
    // End of loading: releases the loader's gate unit and completes the online request.
    void loading_finished(Request& online);
    // Stores the cluster bitmap's run list (pool "nltr"); false when the pool fails.
    bool set_bitmap_runs(const BitmapRun* runs, std::size_t count);
    const BitmapRun* bitmap_runs() const { return runs_; }
    std::size_t bitmap_run_count() const { return run_count_; }

    // --- state and diagnostics ----------------------------------------------------------
    // The state is atomic; the last error is guarded by the diagnostics lock, which each
    // of these takes for itself and never holds across anything else.
    FilterState state() const { return state_.load(); }
    void set_state(FilterState s) { state_.store(s); }
    // Atomic move from one state to another; false when the state was something else.
    bool change_state(FilterState from, FilterState to);

    LastError last_error() const;
    void set_last_error(LastErrorCode code, std::uint32_t detail1 = 0, std::uint32_t detail2 = 0);

    void notify(std::uint32_t bits);

    // --- the persisted settings ---------------------------------------------------------
    // Guarded by the settings lock, which each of these takes for itself: a reader gets a
    // whole copy, never half of a change. It is never held across a transfer; `change`
    // must not call back into the filter.
    PersistedSettings settings() const;
    template <class T>
    T setting(T PersistedSettings::*field) const {
        std::lock_guard g(settings_lock_);
        return settings_.*field;
    }
    // The loader: what the header says (and the start decided), or a fresh header's.
    void replace_settings(const PersistedSettings& settings);
    // A control request's change.
    template <class Change>
    void change_settings(Change&& change) {
        std::lock_guard g(settings_lock_);
        change(settings_);
    }

    // --- the redirection store ----------------------------------------------------------
    // The store's own lock (its map lock) guards it, as redirection_store.h says: its
    // operations take it; the request path and the commit steps, which reach its fields,
    // hold it while they do.
    RedirectionStore& store() { return store_; }
    // The state and the store's counts, read together under the map lock (no counts
    // unless Protected or Committing).
    struct ClusterUsage {
        FilterState state;
        std::int64_t sectors_per_cluster = 0;
        std::int64_t free_map_clusters = 0;
        std::int64_t used_clusters = 0;
    };
    ClusterUsage cluster_usage();
    // The latest commit of this start, read under the map lock: its phase, the clusters
    // away from home when it began and those it has brought home since.
    struct CommitProgress {
        CommitPhase phase = CommitPhase::None;
        std::uint32_t ended = 0;
        std::int64_t total = 0;
        std::int64_t home = 0;
    };
    CommitProgress commit_progress();
    // Differs between two starts of a volume (the time this filter was made).
    std::uint64_t start_token() const { return start_token_; }
    // Map lock held, from a commit's copy: `count` clusters are home.
    void count_home(std::int64_t count) { progress_.home += count; }

    // --- the commit -------------------------------------------------------------------------
    // A commit runs from begin_commit() to end_commit(): Committing, with its buffer and the
    // commit's own hold on the remove lock. Begin and end take the map lock themselves (end:
    // from the commit step, which holds it already and hands it over); the state changes
    // and the buffer comes and goes under it. Everything else here is for the commit's own
    // steps, which the gate runs one at a time: the cursor and the resumed flag with the map
    // lock held, the buffer without it. The commit sequence is set by the loader, before any
    // commit can run.
    enum class CommitKind {
        Requested,  // a control request's
        Resumed,    // the loader's, for a commit a power loss cut: the mark on the disk says
                    // "running" until this commit writes a mark of its own
    };
    struct CommitStart {
        NtStatus status;
        LastErrorCode error;  // set as the last error too; kNoError when the state refused
    };
    // Protected -> Committing: the commit buffer (kCommitChunkClusters clusters of the
    // store's, pool "nltc"), the commit's hold on the remove lock, no cursor; then
    // EvCommitStarted, and the gate closes so that the steps begin once everything in
    // flight has finished. Refused, with nothing changed: STATUS_INVALID_DEVICE_STATE
    // (Passthrough), STATUS_DEVICE_BUSY (Committing; a resumed begin hands the commit that
    // runs the mark it inherits), STATUS_INTERNAL_ERROR (any other state),
    // STATUS_INSUFFICIENT_RESOURCES (kErrCommitNoBuffer) or the remove lock's status
    // (kErrCommitNoRemoveLock).
    CommitStart begin_commit(CommitKind kind);
    // From the commit step that found the end, with the map lock held in `map_lock`:
    // Passthrough with an empty map (done) or Protected with kErrCommitAborted; the buffer
    // goes back to the pool and the lock is released; then EvCommitDone or EvCommitAborted,
    // the DPC's gate unit is given back and, last, the commit's hold on the remove lock
    // (which keeps this filter alive up to there).
    void end_commit(std::unique_lock<StdSpinLock>& map_lock, bool done);
    // The buffer the copies go through: kCommitChunkClusters clusters; nullptr while no
    // commit runs.
    std::uint8_t* commit_buffer() const { return commit_buffer_.data(); }
    // The start of the Extent of the latest step; none at the start of a commit.
    std::optional<std::int64_t> commit_cursor() const { return commit_cursor_; }
    void move_commit_cursor(std::int64_t extent_start) { commit_cursor_ = extent_start; }
    // Whether the commit was resumed and has not yet written a mark of its own.
    bool commit_resumed() const { return commit_resumed_; }
    void own_mark_written() { commit_resumed_ = false; }
    // The commit mark's sequence as the loader found it: a new journal counts on from there.
    void set_commit_sequence(std::uint64_t sequence) { commit_sequence_ = sequence; }
    std::uint64_t commit_sequence() const { return commit_sequence_; }
    // Arms the retry timer, which runs the gate DPC once more.
    void schedule_retry(std::chrono::milliseconds delay);
    void schedule_retry() { schedule_retry(retry_delay_); }

    // --- captured names -----------------------------------------------------------------
    // The drive letter is atomic; the device name is guarded by the diagnostics lock.
    std::uint8_t drive_letter() const { return drive_letter_.load(); }
    // The volume's device name as UTF-16 units (no terminating zero); empty when unknown.
    std::size_t device_name(char16_t* out, std::size_t capacity) const;
    std::size_t device_name_length() const;

    // --- the device -----------------------------------------------------------------------
    Pool& pool() { return pool_; }
    BlockDevice& lower() { return *lower_; }
    IoGate& gate() { return gate_; }
    RemoveLock& remove_lock() { return remove_lock_; }
    DpcQueue& dpc_queue() { return *dpc_queue_; }
    std::uint32_t sector_size() const { return sector_size_; }
    std::uint32_t device_flags() const { return flags_.load(); }
    std::uint32_t characteristics() const { return characteristics_.load(); }
    bool removed() const { return removed_; }
    // Waits until no DPC is queued or running (tests, removal).
    void flush_dpcs() { dpc_queue_->flush(); }

    static constexpr std::uint32_t kKind = 2;
    const std::uint32_t kind = kKind;

    // Only add_device creates filters.
    class Key {
        Key() = default;
        friend class VolumeFilter;
    };
    VolumeFilter(Key, Pool& pool, BlockDevice& lower);

  private:
    void teardown();
    void pass_down_with(Request& request, Request::LowerCompletion routine);
    // Holds a read or write at the gate; it runs once admitted.
    NtStatus hold_at_gate(Request& request);
    bool foreign_boot_sector(const std::uint8_t* sector) const;
    // Takes the remove lock for a read or write and checks it is whole sectors with a
    // buffer. STATUS_SUCCESS lets it go on; any other status has completed it already.
    NtStatus accept_transfer(Request& request);
    void capture_device_name(const Request& request);
    void handle_link(const Request& request, bool created);

    static NtStatus online_done(Request& request, void* context);
    static NtStatus name_done(Request& request, void* context);
    static NtStatus start_done(Request& request, void* context);
    static NtStatus usage_done(Request& request, void* context);
    static void gate_dpc_routine(Dpc& dpc, void* context);

    Pool& pool_;
    BlockDevice* lower_;
    std::uint32_t sector_size_;
    std::atomic<std::uint32_t> flags_{0};
    std::atomic<std::uint32_t> characteristics_{0};
    RemoveLock remove_lock_;
    std::atomic<FilterState> state_{FilterState::WaitOnline};

    mutable StdSpinLock diag_lock_;  // last error, device name
    LastError last_error_;
    char16_t* device_name_ = nullptr;
    std::size_t device_name_units_ = 0;
    std::atomic<std::uint8_t> drive_letter_{0};

    mutable StdSpinLock settings_lock_;
    PersistedSettings settings_;

    RedirectionStore store_;
    PoolBuffer commit_buffer_;
    std::optional<std::int64_t> commit_cursor_;
    CommitProgress progress_;  // map lock
    const std::uint64_t start_token_ =
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    std::uint64_t commit_sequence_ = 0;
    bool commit_resumed_ = false;
    std::chrono::milliseconds retry_delay_{1000};
    bool has_upper_device_ = false;
    bool upper_power_pagable_ = false;

    VolumeGeometry geometry_;
    BitmapRun* runs_ = nullptr;
    std::size_t run_count_ = 0;

    IoGate gate_;
    Dpc gate_dpc_;
    std::unique_ptr<DpcQueue> dpc_queue_;
    std::unique_ptr<OneShotTimer> retry_timer_;

    ControlHandler* control_ = nullptr;
    VolumeLoader* loader_ = nullptr;
    CommitHandler* commit_ = nullptr;
    EventSink* events_ = nullptr;
    bool removed_ = false;

    friend class IoGate;
};

}  // namespace zv::drv
