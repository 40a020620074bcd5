// The filter's own cost on the write path, without NBD, fio or a second process: 4 KiB
// writes at random places, in fio's order (every block of the region once, shuffled), each
// sent through the volume stack to an in-memory device, beside the same writes straight to
// such a device (the limit) and through the filter in passthrough. The volumes and the
// regions are those of scripts/bench: fresh or 70% filled, a 256 MiB region or the whole
// 1 GiB volume, the writes of a large region capped at 80% of the free space.
//
// Counters (per write): device_ns, passthrough_ns, protected_ns, and overhead_ns =
// protected_ns - device_ns, the time the filter adds; the page faults per write of the device
// alone and of the protected stack; extents at the end.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <numeric>
#include <random>
#include <vector>

#include "bench/volume_online.h"
#include "driver/volume_stack.h"
#include "host/volume_pool.h"
#include "testing/memory_device.h"

namespace {

using namespace zv;
using namespace zv::drv;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kSector = 512;
constexpr std::uint32_t kSpc = 8;
constexpr std::uint64_t kCluster = kSector * kSpc;
constexpr std::int64_t kClusters = (std::int64_t{1} << 30) / std::int64_t(kCluster);

class BenchLoader final : public VolumeLoader {
  public:
    bool protect = true;
    std::int64_t used = 0;  // clusters [0, used) hold data when protection begins
    void start(VolumeFilter& f, Request& online) override {
        f.set_geometry(kSector, kSpc, kClusters * kSpc, 1);
        if (protect) {
            ClusterBitmap fm;
            fm.allocate(f.pool(), std::size_t((kClusters + 7) / 8));
            fm.set_range(0, used);
            f.enter_protected(std::move(fm));
        } else {
            f.enter_passthrough();
        }
        f.loading_finished(online);
    }
};

// fio's random order over the region's blocks, capped as scripts/bench caps it.
std::vector<std::uint64_t> write_order(std::int64_t used, std::uint64_t region_bytes,
                                       std::mt19937& rng) {
    std::vector<std::uint64_t> blocks(region_bytes / kCluster);
    std::iota(blocks.begin(), blocks.end(), 0);
    std::shuffle(blocks.begin(), blocks.end(), rng);
    const std::uint64_t budget = std::uint64_t(kClusters - used) * kCluster * 8 / 10;
    if (budget < region_bytes) blocks.resize(std::size_t(budget / kCluster));
    return blocks;
}

long minor_faults() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return u.ru_minflt;
}

// One timed loop: its seconds, and the page faults it took.
struct Timed {
    double seconds = 0;
    long faults = 0;
};

double seconds_since(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

Timed device_writes(const std::vector<std::uint64_t>& order,
                    const std::vector<std::uint8_t>& data) {
    MemoryDevice dev(kSector, std::uint64_t(kClusters) * kCluster);
    auto done = [](void*, NtStatus, std::size_t) {};
    const long f0 = minor_faults();
    const auto t0 = Clock::now();
    for (std::uint64_t block : order)
        dev.write(block * kCluster, data.data(), data.size(), done, nullptr);
    return {seconds_since(t0), minor_faults() - f0};
}

// The writes through a stack that comes online as `loader` says; the Extents at the end.
Timed stack_writes(const std::vector<std::uint64_t>& order, const std::vector<std::uint8_t>& data,
                   BenchLoader& loader, std::size_t* extents) {
    MemoryDevice dev(kSector, std::uint64_t(kClusters) * kCluster);
    auto pool = host::make_volume_pool();
    auto stack = std::make_unique<VolumeStack>(dev, *pool);
    stack->set_loader(&loader);
    bench::bring_online(*stack);
    const long f0 = minor_faults();
    const auto t0 = Clock::now();
    for (std::uint64_t block : order) {
        Request w(MajorFunction::Write);
        w.offset = block * kCluster;
        w.length = std::uint32_t(kCluster);
        w.buffer = const_cast<std::uint8_t*>(data.data());
        stack->dispatch(w);
        w.wait();
    }
    const Timed timed{seconds_since(t0), minor_faults() - f0};
    if (extents) *extents = stack->filter().store().extents.size();
    stack.reset();
    return timed;
}

// Args: 0 fresh / 1 filled 70%; region in MiB, 0 = the whole volume.
void BM_RandomWrites4k(benchmark::State& state) {
    const std::int64_t used = state.range(0) ? kClusters * 7 / 10 : 0;
    const std::uint64_t region =
        state.range(1) ? std::uint64_t(state.range(1)) << 20 : std::uint64_t(kClusters) * kCluster;
    std::mt19937 rng(42);
    const std::vector<std::uint8_t> data(kCluster, 0x5A);
    Timed device, passthrough, protect;
    double writes = 0;
    std::size_t extents = 0;
    for (auto _ : state) {
        const auto order = write_order(used, region, rng);
        BenchLoader off, on;
        off.protect = false;
        on.used = used;
        for (auto [sum, one] : {std::pair{&device, device_writes(order, data)},
                                std::pair{&passthrough, stack_writes(order, data, off, nullptr)},
                                std::pair{&protect, stack_writes(order, data, on, &extents)}}) {
            sum->seconds += one.seconds;
            sum->faults += one.faults;
        }
        writes += double(order.size());
    }
    state.counters["device_ns"] = device.seconds * 1e9 / writes;
    state.counters["passthrough_ns"] = passthrough.seconds * 1e9 / writes;
    state.counters["protected_ns"] = protect.seconds * 1e9 / writes;
    state.counters["overhead_ns"] = (protect.seconds - device.seconds) * 1e9 / writes;
    state.counters["device_faults"] = double(device.faults) / writes;
    state.counters["protected_faults"] = double(protect.faults) / writes;
    state.counters["extents"] = double(extents);
}

}  // namespace

BENCHMARK(BM_RandomWrites4k)
    ->ArgNames({"filled", "region_mib"})
    ->ArgsProduct({{0, 1}, {256, 0}})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
