#include "testing/memory_device.h"

#include <algorithm>
#include <cstring>

namespace zv::drv {

MemoryDevice::MemoryDevice(std::uint32_t sector_size, std::uint64_t size_bytes, Mode mode,
                           std::uint32_t reorder_seed)
    : sector_size_(sector_size),
      bytes_(size_bytes, 0),
      mode_(mode),
      rng_(reorder_seed),
      shuffle_(reorder_seed != 0),
      worker_([this] { run_worker(); }) {}

MemoryDevice::~MemoryDevice() {
    {
        std::lock_guard g(m_);
        stop_ = true;
        queue_.clear();
    }
    cv_.notify_all();
    worker_.join();
}

void MemoryDevice::read(std::uint64_t offset, std::uint8_t* buffer, std::size_t length,
                        IoCompletion done, void* context) {
    submit(Pending{Transfer{false, offset, length}, buffer, nullptr, done, context});
}

void MemoryDevice::write(std::uint64_t offset, const std::uint8_t* buffer, std::size_t length,
                         IoCompletion done, void* context) {
    submit(Pending{Transfer{true, offset, length}, nullptr, buffer, done, context});
}

void MemoryDevice::submit(Pending p) {
    std::unique_lock g(m_);
    if (mode_ == Mode::Inline) {
        g.unlock();
        perform(p);
        return;
    }
    queue_.push_back(p);
    if (mode_ == Mode::Worker) cv_.notify_all();
}

void MemoryDevice::perform(Pending& p) {
    Fault f;
    {
        std::lock_guard g(m_);
        if (rule_) f = rule_(p.t);
    }
    if (f.delay.count() > 0) std::this_thread::sleep_for(f.delay);
    std::size_t moved = 0;
    NtStatus st = f.status;
    bool in_range = p.t.offset <= bytes_.size() && p.t.length <= bytes_.size() - p.t.offset;
    bool has_buffer =
        p.t.length == 0 || (p.t.write ? p.write_buffer != nullptr : p.read_buffer != nullptr);
    if (nt_success(st) && (!in_range || !has_buffer)) st = STATUS_INVALID_PARAMETER;
    if (nt_success(st) && p.t.length > 0) {
        moved = std::min(p.t.length, f.max_bytes);
        std::lock_guard g(data_m_);
        if (p.t.write)
            std::memcpy(bytes_.data() + p.t.offset, p.write_buffer, moved);
        else
            std::memcpy(p.read_buffer, bytes_.data() + p.t.offset, moved);
    }
    {
        std::lock_guard g(m_);
        log_.push_back(Transfer{p.t.write, p.t.offset, moved});
    }
    p.done(p.context, st, moved);
}

void MemoryDevice::run_worker() {
    std::unique_lock g(m_);
    for (;;) {
        cv_.wait(g, [this] { return stop_ || (mode_ == Mode::Worker && !queue_.empty()); });
        if (stop_) return;
        std::size_t i = 0;
        if (shuffle_) i = std::uniform_int_distribution<std::size_t>(0, queue_.size() - 1)(rng_);
        Pending p = queue_[i];
        queue_.erase(queue_.begin() + static_cast<std::ptrdiff_t>(i));
        worker_busy_ = true;
        g.unlock();
        perform(p);
        g.lock();
        worker_busy_ = false;
        if (queue_.empty()) idle_cv_.notify_all();
    }
}

namespace {
void forwarded_done(void* context, NtStatus status, std::size_t bytes) {
    static_cast<Request*>(context)->complete(status, bytes);
}
}  // namespace

void MemoryDevice::flush(IoCompletion done, void* context) {
    NtStatus st;
    {
        std::lock_guard g(m_);
        flush_points_.push_back(log_.size());
        st = flush_status_;
    }
    done(context, st, 0);
}

void MemoryDevice::set_flush_status(NtStatus status) {
    std::lock_guard g(m_);
    flush_status_ = status;
}

std::vector<std::size_t> MemoryDevice::flush_points() const {
    std::lock_guard g(m_);
    return flush_points_;
}

void MemoryDevice::forward(Request& request) {
    {
        std::lock_guard g(m_);
        forwarded_.push_back(Forwarded{request.major, request.minor, request.control_code});
    }
    switch (request.major) {
        case MajorFunction::Read:
            read(request.offset, request.buffer, request.length, forwarded_done, &request);
            return;
        case MajorFunction::Write:
            write(request.offset, request.buffer, request.length, forwarded_done, &request);
            return;
        case MajorFunction::DeviceControl: {
            NtStatus st = STATUS_SUCCESS;
            std::uint64_t info = 0;
            {
                std::lock_guard g(m_);
                for (auto& r : control_results_) {
                    if (r.code != request.control_code) continue;
                    st = r.status;
                    std::size_t n = std::min<std::size_t>(r.output.size(), request.output_length);
                    if (n && request.system_buffer)
                        std::memcpy(request.system_buffer, r.output.data(), n);
                    info = request.system_buffer ? n : 0;
                    break;
                }
            }
            request.complete(st, info);
            return;
        }
        default:
            request.complete(STATUS_SUCCESS, 0);
            return;
    }
}

void MemoryDevice::poke(std::uint64_t offset, const void* data, std::size_t length) {
    std::lock_guard g(data_m_);
    std::memcpy(bytes_.data() + offset, data, length);
}

void MemoryDevice::peek(std::uint64_t offset, void* data, std::size_t length) const {
    std::lock_guard g(data_m_);
    std::memcpy(data, bytes_.data() + offset, length);
}

std::vector<std::uint8_t> MemoryDevice::snapshot() const {
    std::lock_guard g(data_m_);
    return bytes_;
}

void MemoryDevice::set_mode(Mode mode) {
    {
        std::lock_guard g(m_);
        mode_ = mode;
    }
    cv_.notify_all();
}

void MemoryDevice::set_fault_rule(FaultRule rule) {
    std::lock_guard g(m_);
    rule_ = std::move(rule);
}

void MemoryDevice::set_flags(std::uint32_t flags, std::uint32_t characteristics) {
    std::lock_guard g(m_);
    flags_ = flags;
    characteristics_ = characteristics;
}

void MemoryDevice::set_control_result(std::uint32_t code, NtStatus status,
                                      std::vector<std::uint8_t> output) {
    std::lock_guard g(m_);
    control_results_.push_back(ControlResult{code, status, std::move(output)});
}

std::size_t MemoryDevice::held_count() const {
    std::lock_guard g(m_);
    return mode_ == Mode::Held ? queue_.size() : 0;
}

std::vector<MemoryDevice::Transfer> MemoryDevice::held() const {
    std::lock_guard g(m_);
    std::vector<Transfer> out;
    if (mode_ == Mode::Held)
        for (auto& p : queue_) out.push_back(p.t);
    return out;
}

bool MemoryDevice::release_one(std::size_t index) {
    std::unique_lock g(m_);
    if (mode_ != Mode::Held || index >= queue_.size()) return false;
    Pending p = queue_[index];
    queue_.erase(queue_.begin() + static_cast<std::ptrdiff_t>(index));
    g.unlock();
    perform(p);
    return true;
}

void MemoryDevice::release_all() {
    while (release_one(0)) {
    }
}

void MemoryDevice::wait_idle() {
    std::unique_lock g(m_);
    idle_cv_.wait(g, [this] { return mode_ != Mode::Worker || (queue_.empty() && !worker_busy_); });
}

std::vector<MemoryDevice::Transfer> MemoryDevice::log() const {
    std::lock_guard g(m_);
    return log_;
}

void MemoryDevice::clear_log() {
    std::lock_guard g(m_);
    log_.clear();
    flush_points_.clear();
}

std::vector<MemoryDevice::Forwarded> MemoryDevice::forwarded() const {
    std::lock_guard g(m_);
    return forwarded_;
}

}  // namespace zv::drv
