// Time to commit N MiB of scattered redirected writes, against the time the same device
// needs to copy those bytes once (read and write, 16 clusters at a time): the ratio shows
// what the commit costs beyond the transfers themselves. Goal: within 2x.
// Each iteration also commits the same writes on a volume without a header cluster, where
// the commit keeps no journal: journal_ratio is the journal's cost (goal: under 1.2x). The
// memory device's flush costs nothing; on a disk each journal write adds one cache flush.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <memory>
#include <numeric>
#include <random>
#include <vector>

#include "bench/volume_online.h"
#include "driver/control_codes.h"
#include "driver/notifications.h"
#include "driver/volume_stack.h"
#include "testing/counting_pool.h"
#include "testing/memory_device.h"

namespace {

using namespace zv;
using namespace zv::drv;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kSector = 512;
constexpr std::uint32_t kSpc = 8;  // 4 KiB clusters
constexpr std::uint64_t kCluster = kSector * kSpc;

class ProtectedLoader final : public VolumeLoader {
  public:
    std::int64_t clusters = 0;
    std::int64_t used = 0;  // clusters [0, used) hold data when protection begins
    bool journal = true;    // a header cluster (the last one), so the commit keeps a journal
    void start(VolumeFilter& f, Request& online) override {
        VolumeGeometry g;
        g.sector_size = kSector;
        g.sectors_per_cluster = kSpc;
        g.cluster_size = kCluster;
        g.total_sectors = clusters * kSpc;
        g.serial_number = 1;
        g.header_cluster = journal ? clusters - 1 : -1;
        f.set_geometry(g);
        ClusterBitmap fm;
        fm.allocate(f.pool(), std::size_t((clusters + 7) / 8));
        fm.set_range(0, used);
        if (journal) fm.set_range(clusters - 1, 1);
        f.enter_protected(std::move(fm));
        f.loading_finished(online);
    }
};

void noop(const std::uint8_t*) {}

struct Copy {
    std::uint64_t from, to, bytes;
};

// The device moving the same bytes with nothing in between: read, then write, in the
// commit's chunk size.
double physical_copy_seconds(MemoryDevice& dev, const std::vector<Copy>& copies) {
    std::vector<std::uint8_t> buffer(16 * kCluster);
    auto done = [](void*, NtStatus, std::size_t) {};
    const auto t0 = Clock::now();
    for (const Copy& c : copies) {
        for (std::uint64_t at = 0; at < c.bytes; at += buffer.size()) {
            const std::size_t n = std::size_t(std::min<std::uint64_t>(buffer.size(), c.bytes - at));
            dev.read(c.from + at, buffer.data(), n, done, nullptr);
            dev.write(c.to + at, buffer.data(), n, done, nullptr);
        }
    }
    noop(buffer.data());
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// One protected volume, the writes, and its commit timed.
bool commit_once(bool journal, std::uint64_t total, std::uint64_t write_bytes,
                 std::int64_t home_clusters, std::int64_t clusters, std::mt19937& rng,
                 double& commit_seconds, double& commit_cpu_seconds, double& copy_seconds) {
    MemoryDevice dev(kSector, std::uint64_t(clusters) * kCluster);
    CountingPool pool;
    ProtectedLoader loader;
    loader.clusters = clusters;
    loader.used = home_clusters;
    loader.journal = journal;
    auto stack = std::make_unique<VolumeStack>(dev, pool);
    stack->set_loader(&loader);
    bench::bring_online(*stack);

    // Scattered writes over the used part: a random choice of slots, in random order.
    const std::uint64_t slots = std::uint64_t(home_clusters) * kCluster / write_bytes;
    std::vector<std::uint64_t> order(slots);
    std::iota(order.begin(), order.end(), 0);
    std::shuffle(order.begin(), order.end(), rng);
    order.resize(std::size_t(total / write_bytes));
    std::vector<std::uint8_t> data(write_bytes, 0x5A);
    for (std::uint64_t slot : order) {
        Request w(MajorFunction::Write);
        w.offset = slot * write_bytes;
        w.length = std::uint32_t(write_bytes);
        w.buffer = data.data();
        stack->dispatch(w);
        w.wait();
    }
    // What the commit will move, for the device-only copy.
    std::vector<Copy> copies;
    {
        RedirectionStore& s = stack->filter().store();
        std::lock_guard g(s.map_lock);
        for (Extent* e = s.extents.ceiling(0); e; e = s.extents.ceiling(e->start + e->count))
            copies.push_back(Copy{std::uint64_t(e->target) * kCluster,
                                  std::uint64_t(e->start) * kCluster,
                                  std::uint64_t(e->count) * kCluster});
    }

    auto done = std::make_shared<LocalEvent>(EventType::Synchronization);
    stack->notifications().subscribe(done, EvCommitDone | EvCommitAborted);
    Request commit(MajorFunction::DeviceControl);
    commit.control_code = zv::ctl::kCommit;
    const auto t0 = Clock::now();
    const std::clock_t cpu0 = std::clock();
    stack->dispatch(commit);
    done->wait_for(std::chrono::minutes(5));
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    commit_cpu_seconds = double(std::clock() - cpu0) / CLOCKS_PER_SEC;
    if (stack->filter().state() != FilterState::Passthrough) return false;
    stack->filter().flush_dpcs();
    commit_seconds = seconds;
    copy_seconds = physical_copy_seconds(dev, copies);
    stack.reset();
    return true;
}

// Args: MiB written, KiB per write.
void BM_CommitScatteredWrites(benchmark::State& state) {
    const std::uint64_t total = std::uint64_t(state.range(0)) << 20;
    const std::uint64_t write_bytes = std::uint64_t(state.range(1)) << 10;
    const std::int64_t home_clusters =
        std::int64_t(total / kCluster) * 4;  // writes cover a quarter
    const std::int64_t clusters = home_clusters * 2;
    double commit_seconds = 0, copy_seconds = 0;
    std::mt19937 rng(7);

    double plain_seconds = 0, cpu_seconds = 0, plain_cpu_seconds = 0;
    for (auto _ : state) {
        const std::uint32_t seed = std::uint32_t(rng());
        for (const bool journal : {false, true}) {
            std::mt19937 writes_rng(seed);  // the same writes for both volumes
            double seconds = 0, cpu = 0, copy = 0;
            if (!commit_once(journal, total, write_bytes, home_clusters, clusters, writes_rng,
                             seconds, cpu, copy)) {
                state.SkipWithError("commit did not finish");
                return;
            }
            if (journal) {
                state.SetIterationTime(seconds);
                commit_seconds += seconds;
                cpu_seconds += cpu;
                copy_seconds += copy;
            } else {
                plain_seconds += seconds;
                plain_cpu_seconds += cpu;
            }
        }
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * total));
    state.counters["device_copy_ms"] = copy_seconds * 1e3 / double(state.iterations());
    state.counters["ratio_to_device_copy"] = copy_seconds > 0 ? commit_seconds / copy_seconds : 0;
    state.counters["journal_ratio"] = plain_seconds > 0 ? commit_seconds / plain_seconds : 0;
    // CPU time of the process while the commit ran (the bench's own thread only waits):
    // steadier than the clock on a shared machine.
    state.counters["journal_cpu_ratio"] =
        plain_cpu_seconds > 0 ? cpu_seconds / plain_cpu_seconds : 0;
    state.counters["commit_cpu_ms"] = cpu_seconds * 1e3 / double(state.iterations());
}

BENCHMARK(BM_CommitScatteredWrites)
    ->ArgsProduct({{16, 64}, {4, 64}})
    ->ArgNames({"MiB", "KiB_per_write"})
    ->UseManualTime()
    ->Iterations(8)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
