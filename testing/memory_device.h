#pragma once
// A block device in memory for tests: completes transfers inline, on a worker thread (in
// order or shuffled), or holds them until released; any transfer can be failed, shortened
// or delayed by a rule. Every transfer and every forwarded request is logged.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "driver/block_device.h"

namespace zv::drv {

class MemoryDevice final : public BlockDevice {
  public:
    enum class Mode {
        Inline,  // completes inside read()/write()
        Worker,  // completes on a worker thread, oldest first or shuffled (reorder seed)
        Held,    // waits for release_one()/release_all()
    };

    struct Transfer {
        bool write;
        std::uint64_t offset;
        std::size_t length;
    };

    // What the rule decides for one transfer: its status, how many bytes at most are moved,
    // and how long the completion is delayed.
    struct Fault {
        NtStatus status = STATUS_SUCCESS;
        std::size_t max_bytes = SIZE_MAX;
        std::chrono::microseconds delay{0};
    };
    using FaultRule = std::function<Fault(const Transfer&)>;

    struct Forwarded {
        MajorFunction major;
        std::uint8_t minor;
        std::uint32_t control_code;
    };

    MemoryDevice(std::uint32_t sector_size, std::uint64_t size_bytes, Mode mode = Mode::Inline,
                 std::uint32_t reorder_seed = 0);
    ~MemoryDevice() override;  // transfers still queued or held are dropped uncompleted

    std::uint32_t sector_size() const override { return sector_size_; }
    std::uint64_t size_bytes() const override { return bytes_.size(); }
    void read(std::uint64_t offset, std::uint8_t* buffer, std::size_t length, IoCompletion done,
              void* context) override;
    void write(std::uint64_t offset, const std::uint8_t* buffer, std::size_t length,
               IoCompletion done, void* context) override;
    void forward(Request& request) override;
    // Completes inline with success (or the status set below); logged as a point in the
    // transfer log, so tests see what was written before it.
    void flush(IoCompletion done, void* context) override;
    void set_flush_status(NtStatus status);
    // log().size() at every flush, in order.
    std::vector<std::size_t> flush_points() const;
    std::uint32_t device_flags() const override { return flags_; }
    std::uint32_t characteristics() const override { return characteristics_; }

    // Direct access to the medium, bypassing the log, rules and modes.
    void poke(std::uint64_t offset, const void* data, std::size_t length);
    void peek(std::uint64_t offset, void* data, std::size_t length) const;
    std::vector<std::uint8_t> snapshot() const;

    void set_mode(Mode mode);
    void set_fault_rule(FaultRule rule);
    void set_flags(std::uint32_t flags, std::uint32_t characteristics);
    // Answer for forwarded device controls with this code: status and output bytes.
    void set_control_result(std::uint32_t code, NtStatus status,
                            std::vector<std::uint8_t> output = {});

    // Held mode.
    std::size_t held_count() const;
    std::vector<Transfer> held() const;
    bool release_one(std::size_t index = 0);
    void release_all();
    // Waits until the worker has nothing queued.
    void wait_idle();

    std::vector<Transfer> log() const;  // in the order the data was applied
    void clear_log();
    std::vector<Forwarded> forwarded() const;

  private:
    struct Pending {
        Transfer t;
        std::uint8_t* read_buffer;
        const std::uint8_t* write_buffer;
        IoCompletion done;
        void* context;
    };
    struct ControlResult {
        std::uint32_t code;
        NtStatus status;
        std::vector<std::uint8_t> output;
    };

    void submit(Pending p);
    void perform(Pending& p);  // applies the data and completes; no lock held
    void run_worker();

    std::uint32_t sector_size_;
    std::vector<std::uint8_t> bytes_;
    mutable std::mutex data_m_;  // guards bytes_

    mutable std::mutex m_;  // everything below
    std::condition_variable cv_;
    std::condition_variable idle_cv_;
    Mode mode_;
    std::mt19937 rng_;
    bool shuffle_;
    FaultRule rule_;
    std::vector<Pending> queue_;  // worker or held
    bool worker_busy_ = false;
    bool stop_ = false;
    std::vector<Transfer> log_;
    std::vector<Forwarded> forwarded_;
    std::vector<std::size_t> flush_points_;
    NtStatus flush_status_ = STATUS_SUCCESS;
    std::vector<ControlResult> control_results_;
    std::uint32_t flags_ = kDoDirectIo;
    std::uint32_t characteristics_ = 0;
    std::thread worker_;
};

}  // namespace zv::drv
