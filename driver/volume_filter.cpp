#include "driver/volume_filter.h"

#include <cstring>
#include <mutex>

#include "base/bytes.h"
#include "base/checked.h"
#include "driver/ntfs.h"

namespace zv::drv {

namespace {

char16_t upcase(char16_t c) { return (c >= u'a' && c <= u'z') ? char16_t(c - u'a' + u'A') : c; }

}  // namespace

// --- creation and removal ----------------------------------------------------------------

VolumeFilter::VolumeFilter(Key, Pool& pool, BlockDevice& lower)
    : pool_(pool),
      lower_(&lower),
      sector_size_(lower.sector_size()),
      store_(pool),
      gate_(*this),
      gate_dpc_(&VolumeFilter::gate_dpc_routine, this),
      dpc_queue_(std::make_unique<ThreadDpcQueue>()),
      retry_timer_(std::make_unique<ThreadTimer>(*dpc_queue_)) {}

NtStatus VolumeFilter::add_device(Pool& pool, BlockDevice* lower,
                                  std::unique_ptr<VolumeFilter>& out) {
    out.reset();
    if (!lower || lower->sector_size() == 0) return STATUS_NO_SUCH_DEVICE;
    auto f = std::make_unique<VolumeFilter>(Key{}, pool, *lower);
    f->flags_.store(
        kDoDeviceInitializing |
        (lower->device_flags() & (kDoBufferedIo | kDoDirectIo | kDoPowerPagable | kDoPowerInrush)));
    f->remove_lock_.acquire();  // the device's own hold, given up at removal
    f->flags_.fetch_and(~kDoDeviceInitializing);
    out = std::move(f);
    return STATUS_SUCCESS;
}

VolumeFilter::~VolumeFilter() {
    if (!removed_) {
        remove_lock_.release_and_wait();
        teardown();
    }
    retry_timer_.reset();
    dpc_queue_.reset();
}

void VolumeFilter::teardown() {
    retry_timer_->cancel();
    dpc_queue_->flush();
    store_.clear();
    commit_buffer_.reset();
    commit_cursor_.reset();
    if (runs_) pool_.release(runs_, kRunListTag);
    runs_ = nullptr;
    run_count_ = 0;
    if (events_) events_->release_all();
    {
        std::lock_guard g(diag_lock_);
        if (device_name_) pool_.release(device_name_, kDeviceNameTag);
        device_name_ = nullptr;
        device_name_units_ = 0;
    }
    removed_ = true;
}

// --- state and diagnostics ---------------------------------------------------------------

bool VolumeFilter::change_state(FilterState from, FilterState to) {
    return state_.compare_exchange_strong(from, to);
}

LastError VolumeFilter::last_error() const {
    std::lock_guard g(diag_lock_);
    return last_error_;
}

void VolumeFilter::set_last_error(LastErrorCode code, std::uint32_t detail1,
                                  std::uint32_t detail2) {
    std::lock_guard g(diag_lock_);
    last_error_ = LastError{code, detail1, detail2};
}

void VolumeFilter::notify(std::uint32_t bits) {
    if (events_) events_->signal(bits | EvStateChanged);
}

std::size_t VolumeFilter::device_name(char16_t* out, std::size_t capacity) const {
    std::lock_guard g(diag_lock_);
    const std::size_t n = device_name_units_ < capacity ? device_name_units_ : capacity;
    if (n) std::memcpy(out, device_name_, n * sizeof(char16_t));
    return n;
}

std::size_t VolumeFilter::device_name_length() const {
    std::lock_guard g(diag_lock_);
    return device_name_units_;
}

// --- settings ------------------------------------------------------------------------------

PersistedSettings VolumeFilter::settings() const {
    std::lock_guard g(settings_lock_);
    return settings_;
}

void VolumeFilter::replace_settings(const PersistedSettings& settings) {
    std::lock_guard g(settings_lock_);
    settings_ = settings;
}

// --- the store and the commit ------------------------------------------------------------

VolumeFilter::ClusterUsage VolumeFilter::cluster_usage() {
    std::lock_guard g(store_.map_lock);
    ClusterUsage u{state()};
    if (u.state == FilterState::Protected || u.state == FilterState::Committing) {
        u.sectors_per_cluster = store_.sectors_per_cluster;
        u.free_map_clusters = store_.free_map.size_bits();
        u.used_clusters = store_.free_map.usage_count();
    }
    return u;
}

VolumeFilter::CommitProgress VolumeFilter::commit_progress() {
    std::lock_guard g(store_.map_lock);
    return progress_;
}

VolumeFilter::CommitStart VolumeFilter::begin_commit(CommitKind kind) {
    {
        std::lock_guard g(store_.map_lock);
        switch (state()) {
            case FilterState::Passthrough:
                return {STATUS_INVALID_DEVICE_STATE, kNoError};
            case FilterState::Committing:
                // Only a commit request that came in while the loader resumed a cut commit: its
                // steps wait for the loader's unit, and it takes over the mark on the disk.
                if (kind == CommitKind::Resumed) commit_resumed_ = true;
                return {STATUS_DEVICE_BUSY, kNoError};
            case FilterState::Protected:
                break;
            default:
                return {STATUS_INTERNAL_ERROR, kNoError};
        }
        // One copy's worth: the copy moves kCommitChunkClusters clusters of the store's at
        // a time, in sectors of this device.
        const std::size_t bytes = std::size_t(kCommitChunkClusters) *
                                  std::size_t(store_.sectors_per_cluster) *
                                  std::size_t(sector_size_);
        PoolBuffer buffer = PoolBuffer::allocate(pool_, bytes, kCommitBufferTag);
        if (!buffer) {
            set_last_error(kErrCommitNoBuffer);
            return {STATUS_INSUFFICIENT_RESOURCES, kErrCommitNoBuffer};
        }
        // The commit's own hold: the volume stays until the commit has ended.
        const NtStatus lock_status = remove_lock_.acquire();
        if (!nt_success(lock_status)) {
            set_last_error(kErrCommitNoRemoveLock);
            return {lock_status, kErrCommitNoRemoveLock};
        }
        commit_buffer_ = std::move(buffer);
        commit_cursor_.reset();
        commit_resumed_ = kind == CommitKind::Resumed;
        // One walk at the start, so a progress query never walks the map under its lock.
        std::int64_t away = 0;
        store_.extents.for_each([&away](const Extent& x) {
            if (x.target != x.start) away += x.count;
        });
        progress_.phase = CommitPhase::Running;
        progress_.total = away;
        progress_.home = 0;
        state_.store(FilterState::Committing);
    }
    notify(EvCommitStarted);
    gate_.close_for_commit();  // a loader's resume: closed already, the steps wait for its unit
    return {STATUS_SUCCESS, kNoError};
}

void VolumeFilter::end_commit(std::unique_lock<StdSpinLock>& map_lock, bool done) {
    if (done) {
        store_.extents.free_all();
        state_.store(FilterState::Passthrough);
    } else {
        state_.store(FilterState::Protected);
        set_last_error(kErrCommitAborted);
    }
    progress_.phase = done ? CommitPhase::Done : CommitPhase::Aborted;
    ++progress_.ended;
    commit_cursor_.reset();
    commit_buffer_.reset();
    map_lock.unlock();
    notify(done ? EvCommitDone : EvCommitAborted);
    gate_.release();
    // Last: the commit's hold keeps the volume (and this filter) alive up to here.
    remove_lock_.release();
}

// --- geometry and the states loading ends in ----------------------------------------------

void VolumeFilter::set_geometry(const VolumeGeometry& geometry) {
    geometry_ = geometry;
    std::lock_guard g(store_.map_lock);
    store_.sectors_per_cluster = geometry.sectors_per_cluster ? geometry.sectors_per_cluster : 1;
}

void VolumeFilter::set_geometry(std::uint32_t sector_size, std::uint32_t sectors_per_cluster,
                                std::int64_t total_sectors, std::uint64_t serial_number) {
    VolumeGeometry g;
    g.sector_size = sector_size;
    g.sectors_per_cluster = sectors_per_cluster;
    g.cluster_size = sector_size * sectors_per_cluster;
    g.total_sectors = total_sectors;
    g.serial_number = serial_number;
    set_geometry(g);
}

NtStatus VolumeFilter::enter_protected(ClusterBitmap&& free_map) {
    ClusterBitmap target;
    if (!target.allocate(pool_, free_map.size_bytes())) return STATUS_INSUFFICIENT_RESOURCES;
    {
        std::lock_guard g(store_.map_lock);
        store_.extents.free_all();
        store_.free_map = std::move(free_map);
        store_.target_map = std::move(target);
        // Nothing may ever be placed past the volume's end.
        const std::int64_t spc = store_.sectors_per_cluster;
        const std::int64_t clusters = geometry_.total_sectors / spc;
        if (clusters < store_.free_map.size_bits())
            store_.free_map.set_range(clusters, store_.free_map.size_bits() - clusters);
        store_.search_hint = 0;
    }
    set_last_error(kNoError);
    state_.store(FilterState::Protected);
    return STATUS_SUCCESS;
}

void VolumeFilter::enter_passthrough() {
    set_last_error(kNoError);
    state_.store(FilterState::Passthrough);
}

void VolumeFilter::enter_failed(LastErrorCode code, std::uint32_t detail1, std::uint32_t detail2) {
    set_last_error(code, detail1, detail2);
    state_.store(FilterState::Failed);
}

void VolumeFilter::loading_finished(Request& online) {
    // A loader that decided nothing leaves the volume unprotected rather than stuck.
    if (change_state(FilterState::Loading, FilterState::Failed)) set_last_error(kErrNoLoader);
    gate_.release();
    complete_request(online, STATUS_SUCCESS, online.information);
}

bool VolumeFilter::set_bitmap_runs(const BitmapRun* runs, std::size_t count) {
    BitmapRun* copy = nullptr;
    if (count) {
        copy = static_cast<BitmapRun*>(pool_.allocate(sizeof(BitmapRun) * count, kRunListTag));
        if (!copy) return false;
        std::memcpy(copy, runs, sizeof(BitmapRun) * count);
    }
    if (runs_) pool_.release(runs_, kRunListTag);
    runs_ = copy;
    run_count_ = count;
    return true;
}

void VolumeFilter::schedule_retry(std::chrono::milliseconds delay) {
    retry_timer_->set(delay, gate_dpc_);
}

void VolumeFilter::gate_dpc_routine(Dpc&, void* context) {
    static_cast<VolumeFilter*>(context)->gate_.run_dpc();
}

// --- records -------------------------------------------------------------------------------

IoRequest* VolumeFilter::create_io_request(std::uint32_t flags, Request* request,
                                           bool gate_reference) {
    auto* io = static_cast<IoRequest*>(pool_.allocate(sizeof(IoRequest), kIoRequestTag));
    if (!io) return nullptr;
    *io = IoRequest{};
    io->owner = this;
    io->request = request;
    io->gate = gate_reference ? &gate_ : nullptr;
    io->flags = flags;
    return io;
}

bool VolumeFilter::allocate_buffer(IoRequest& io, std::size_t bytes) {
    auto* b = static_cast<std::uint8_t*>(pool_.allocate(bytes, kIoBufferTag));
    if (!b) return false;
    if (io.buffer) pool_.release(io.buffer, kIoBufferTag);
    io.buffer = b;
    io.buffer_bytes = bytes;
    return true;
}

void VolumeFilter::release_io_request(IoRequest* io) {
    if (!io) return;
    IoGate* gate = io->gate;
    if (io->buffer) pool_.release(io->buffer, kIoBufferTag);
    pool_.release(io, kIoRequestTag);
    if (gate) gate->release();
}

// --- completion and pass-down ----------------------------------------------------------------

void VolumeFilter::complete_request(Request& request, NtStatus status, std::uint64_t information) {
    request.complete(status, information);
    remove_lock_.release();
}

void VolumeFilter::pass_down(Request& request) {
    lower_->forward(request);
    remove_lock_.release();
}

void VolumeFilter::pass_down_with(Request& request, Request::LowerCompletion routine) {
    request.set_lower_completion(routine, this);
    lower_->forward(request);
}

// --- read and write ----------------------------------------------------------------------------

NtStatus VolumeFilter::dispatch(Request& request) {
    switch (request.major) {
        case MajorFunction::Read:
            return dispatch_read(request);
        case MajorFunction::Write:
            return dispatch_write(request);
        case MajorFunction::DeviceControl:
            return dispatch_control(request);
        case MajorFunction::Pnp:
            return dispatch_pnp(request);
        case MajorFunction::Power:
            return dispatch_power(request);
        default: {
            const NtStatus st = remove_lock_.acquire();
            if (!nt_success(st)) {
                request.complete(st, 0);
                return st;
            }
            pass_down(request);
            return STATUS_PENDING;
        }
    }
}

NtStatus VolumeFilter::accept_transfer(Request& request) {
    const NtStatus st = remove_lock_.acquire();
    if (!nt_success(st)) {
        request.complete(st, 0);
        return st;
    }
    if (!request.buffer || request.offset % sector_size_ || request.length % sector_size_) {
        complete_request(request, STATUS_INVALID_PARAMETER);
        return STATUS_INVALID_PARAMETER;
    }
    return STATUS_SUCCESS;
}

NtStatus VolumeFilter::dispatch_read(Request& request) {
    if (const NtStatus st = accept_transfer(request); !nt_success(st)) return st;
    switch (state()) {
        case FilterState::Protected:
        case FilterState::Committing:
        case FilterState::Loading:
            return hold_at_gate(request);
        default:
            pass_down(request);
            return STATUS_PENDING;
    }
}

NtStatus VolumeFilter::hold_at_gate(Request& request) {
    request.mark_pending();
    gate_.admit(request);
    return STATUS_PENDING;
}

bool VolumeFilter::foreign_boot_sector(const std::uint8_t* s) const {
    return !ntfs::is_ntfs_boot_sector({s, 512}) || load_le64(s + 72) != geometry_.serial_number;
}

NtStatus VolumeFilter::dispatch_write(Request& request) {
    if (const NtStatus st = accept_transfer(request); !nt_success(st)) return st;
    switch (state()) {
        case FilterState::Passthrough:
            if (request.offset == 0) {
                if (request.length < sector_size_ || request.length < 512) {
                    complete_request(request, STATUS_INVALID_PARAMETER);
                    return STATUS_INVALID_PARAMETER;
                }
                // Someone rewrites the boot sector of a volume we know: unless it is still the
                // same NTFS volume, stop trusting anything we loaded from it.
                if (foreign_boot_sector(request.buffer) &&
                    change_state(FilterState::Passthrough, FilterState::Failed)) {
                    set_last_error(kErrForeignBootSector);
                    notify(EvStateChanged | EvFailed);
                }
            }
            pass_down(request);
            return STATUS_PENDING;
        case FilterState::Protected:
        case FilterState::Committing:
        case FilterState::Loading:
            return hold_at_gate(request);
        case FilterState::WaitOnline:
            // No write reaches a volume before the loader has seen it.
            complete_request(request, STATUS_VERIFY_REQUIRED);
            return STATUS_VERIFY_REQUIRED;
        case FilterState::Failed:
        default:
            pass_down(request);
            return STATUS_PENDING;
    }
}

void VolumeFilter::dispatch_admitted(Request& request) {
    const FilterState s = state();
    if (s != FilterState::Protected && s != FilterState::Committing) {
        // The state changed while the request waited (loading ended unprotected).
        if (request.major == MajorFunction::Write && s == FilterState::WaitOnline) {
            complete_request(request, STATUS_VERIFY_REQUIRED);
        } else {
            pass_down(request);
        }
        gate_.release();
        return;
    }
    const std::int64_t ss = sector_size_;
    const std::int64_t first = static_cast<std::int64_t>(request.offset / sector_size_);
    const std::int64_t n = request.length / ss;
    const std::int64_t spc = store_.sectors_per_cluster;
    if ((first % spc) != 0 || ((first + n) % spc) != 0) {
        if (!gate_.run_alone(request)) return;
    }
    // Nothing past the volume's end is redirected into free space.
    if (!range_within(request.offset, request.length, lower_->size_bytes())) {
        complete_request(request, STATUS_INVALID_PARAMETER);
        gate_.release();
        return;
    }
    IoRequest* io = create_io_request(request.major == MajorFunction::Read ? kIoRead : kIoWrite,
                                      &request, true);
    if (!io) {
        set_last_error(kErrNoIoRequest);
        complete_request(request, STATUS_INSUFFICIENT_RESOURCES);
        gate_.release();
        return;
    }
    io->start = io->current = first;
    io->end = first + n;
    start_read_write(*io);
}

// --- device control --------------------------------------------------------------------------

NtStatus VolumeFilter::online_done(Request& request, void* context) {
    auto* f = static_cast<VolumeFilter*>(context);
    if (nt_success(request.status)) {
        if (f->loader_) {
            f->loader_->start(*f, request);
        } else {
            f->loading_finished(request);
        }
        return STATUS_MORE_PROCESSING_REQUIRED;
    }
    f->enter_failed(kErrOnlineFailed, raw(request.status));
    f->gate_.release();
    f->remove_lock_.release();
    return request.status;
}

NtStatus VolumeFilter::name_done(Request& request, void* context) {
    auto* f = static_cast<VolumeFilter*>(context);
    if (nt_success(request.status)) f->capture_device_name(request);
    f->remove_lock_.release();
    return request.status;
}

void VolumeFilter::capture_device_name(const Request& request) {
    // The answer is a counted name: 16-bit byte length, then the UTF-16 units.
    const std::uint8_t* b = request.system_buffer;
    const std::uint64_t have =
        request.information < request.output_length ? request.information : request.output_length;
    if (!b || have < 2) return;
    const std::size_t bytes = load_le16(b);
    if (bytes == 0 || bytes % 2 || bytes + 2 > have) return;
    std::lock_guard g(diag_lock_);
    if (device_name_) return;
    auto* name = static_cast<char16_t*>(pool_.allocate(bytes, kDeviceNameTag));
    if (!name) return;
    for (std::size_t i = 0; i < bytes / 2; ++i) name[i] = char16_t(load_le16(b + 2 + 2 * i));
    device_name_ = name;
    device_name_units_ = bytes / 2;
}

void VolumeFilter::handle_link(const Request& request, bool created) {
    static constexpr char16_t kPattern[] = u"\\DOSDEVICES\\?:";
    constexpr std::size_t kUnits = sizeof(kPattern) / sizeof(char16_t) - 1;
    const std::uint8_t* b = request.system_buffer;
    if (!b || request.input_length < 2) return;
    const std::size_t bytes = load_le16(b);
    if (bytes != kUnits * 2 || bytes + 2 > request.input_length) return;
    char16_t letter = 0;
    for (std::size_t i = 0; i < kUnits; ++i) {
        const char16_t c = char16_t(load_le16(b + 2 + 2 * i));
        if (kPattern[i] == u'?') {
            letter = c;
            continue;
        }
        if (upcase(c) != kPattern[i]) return;
    }
    drive_letter_.store(created ? std::uint8_t(letter) : 0);
}

NtStatus VolumeFilter::dispatch_control(Request& request) {
    const NtStatus lock_status = remove_lock_.acquire();
    if (!nt_success(lock_status)) {
        request.complete(lock_status, 0);
        return lock_status;
    }
    const std::uint32_t code = request.control_code;
    if (is_filter_control_code(code) && control_) {
        const NtStatus st = control_->handle(*this, request);
        if (st == STATUS_PENDING) return st;
        if (st != STATUS_INVALID_DEVICE_REQUEST && st != STATUS_NOT_SUPPORTED) {
            complete_request(request, st, request.information);
            return st;
        }
    }
    switch (code) {
        case kIoctlVolumeOnline:
            if (change_state(FilterState::WaitOnline, FilterState::Loading)) {
                gate_.acquire_unit();  // the loader's
                request.mark_pending();
                pass_down_with(request, &VolumeFilter::online_done);
                return STATUS_PENDING;
            }
            break;
        case kIoctlMountdevQueryDeviceName:
            if (device_name_length() == 0) {
                pass_down_with(request, &VolumeFilter::name_done);
                return STATUS_PENDING;
            }
            break;
        case kIoctlMountdevLinkCreated:
        case kIoctlMountdevLinkDeleted:
            handle_link(request, code == kIoctlMountdevLinkCreated);
            break;
        case kIoctlManageDataSetAttributes: {
            const FilterState s = state();
            if (s == FilterState::Passthrough || s == FilterState::Failed) break;
            // A trim would discard free clusters that hold redirected data: never let it
            // through, and refuse one whose action cannot even be read.
            if (!request.system_buffer || request.input_length < 8) {
                complete_request(request, STATUS_INVALID_PARAMETER);
                return STATUS_INVALID_PARAMETER;
            }
            if (load_le32(request.system_buffer + 4) & kDsmActionNonDestructive) break;
            const NtStatus carried = request.status;
            complete_request(request, carried, request.information);
            return carried;
        }
        default:
            break;
    }
    pass_down(request);
    return STATUS_PENDING;
}

// --- plug and play, power ---------------------------------------------------------------------

NtStatus VolumeFilter::start_done(Request& request, void* context) {
    auto* f = static_cast<VolumeFilter*>(context);
    if (nt_success(request.status)) {
        f->characteristics_.fetch_or(f->lower_->characteristics() &
                                     (kFileRemovableMedia | kFileReadOnlyDevice |
                                      kFileFloppyDiskette | kFileWriteOnceMedia));
    }
    f->remove_lock_.release();
    return request.status;
}

NtStatus VolumeFilter::usage_done(Request& request, void* context) {
    auto* f = static_cast<VolumeFilter*>(context);
    if (!(f->lower_->device_flags() & kDoPowerPagable)) f->flags_.fetch_and(~kDoPowerPagable);
    f->remove_lock_.release();
    return request.status;
}

NtStatus VolumeFilter::dispatch_pnp(Request& request) {
    const NtStatus lock_status = remove_lock_.acquire();
    if (!nt_success(lock_status)) {
        request.complete(lock_status, 0);
        return lock_status;
    }
    switch (request.minor) {
        case kPnpStartDevice:
            pass_down_with(request, &VolumeFilter::start_done);
            return STATUS_PENDING;
        case kPnpRemoveDevice:
            lower_->forward(request);
            remove_lock_.release();           // this request's hold
            remove_lock_.release_and_wait();  // the device's own hold; waits for every request
            teardown();
            return STATUS_SUCCESS;
        case kPnpStopDevice:
            request.status = STATUS_SUCCESS;
            pass_down(request);
            return STATUS_PENDING;
        case kPnpDeviceUsageNotification: {
            const FilterState s = state();
            if (request.usage_type == DeviceUsageType::Hibernation && request.in_path &&
                (s == FilterState::Protected || s == FilterState::Committing)) {
                // A hibernation image written through a redirecting filter could not be
                // resumed from.
                complete_request(request, STATUS_INVALID_DEVICE_REQUEST);
                return STATUS_INVALID_DEVICE_REQUEST;
            }
            if (!has_upper_device_ || upper_power_pagable_) flags_.fetch_or(kDoPowerPagable);
            pass_down_with(request, &VolumeFilter::usage_done);
            return STATUS_PENDING;
        }
        default:
            pass_down(request);
            return STATUS_PENDING;
    }
}

NtStatus VolumeFilter::dispatch_power(Request& request) {
    lower_->forward(request);
    return STATUS_PENDING;
}

}  // namespace zv::drv
