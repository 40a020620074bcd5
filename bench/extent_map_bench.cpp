// Cost of the redirection map on the I/O path: lookups of 4 KiB reads and placement of 4 KiB
// writes (one cluster each) with 1k, 100k and 1M Extents, for random and sequential access;
// the second argument picks the pool: 0 the plain heap, 1 the volume host's (the map's nodes
// in slabs, on huge pages where granted). Beside
// them, the latency of one dependent load in the same amount of the same memory: what a
// lookup cannot beat.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <numeric>
#include <random>
#include <vector>

#include "driver/cluster_bitmap.h"
#include "driver/extent_map.h"
#include "driver/pool.h"
#include "host/volume_pool.h"

namespace {

using namespace zv;
using namespace zv::drv;

class MallocPool final : public Pool {
  public:
    void* allocate(std::size_t bytes, std::uint32_t) noexcept override {
        return std::malloc(bytes);
    }
    void release(void* p, std::uint32_t) noexcept override { std::free(p); }
};

// A protected volume with n Extents of 8 clusters: Extent i has home [16i, 16i + 8) and its
// place in a packed target area; the 8 clusters after each home are unmapped and were in use
// at load time, so writes there must be redirected. Free space follows the target area.
struct Store {
    explicit Store(bool slabs)
        : pool(slabs ? std::unique_ptr<Pool>(host::make_volume_pool())
                     : std::make_unique<MallocPool>()) {}
    std::unique_ptr<Pool> pool;
    ExtentMap map{*pool};
    ClusterBitmap free_map, target_map;
    std::size_t hint = 0;
    std::int64_t n = 0;

    void build(std::int64_t extents, std::int64_t spare) {
        map.free_all();
        n = extents;
        hint = 0;
        const std::int64_t target_base = n * 16, free_base = target_base + n * 8;
        const auto bytes = static_cast<std::size_t>((free_base + spare + 7) / 8);
        if (!free_map.allocate(*pool, bytes) || !target_map.allocate(*pool, bytes)) std::abort();
        free_map.set_range(0, free_base);
        target_map.set_range(target_base, n * 8);
        // Extents come into being in no particular order: insert them shuffled.
        std::vector<std::int32_t> order(static_cast<std::size_t>(n));
        std::iota(order.begin(), order.end(), 0);
        std::shuffle(order.begin(), order.end(), std::mt19937(12345));
        for (std::int32_t i : order) {
            Extent* e = map.insert(std::int64_t(i) * 16, 8);
            if (!e) std::abort();
            e->target = target_base + std::int64_t(i) * 8;
        }
    }

    // Where a one-cluster read of cluster a goes.
    std::int64_t read_place(std::int64_t a) const {
        const ExtentNeighbours at = map.locate(a);
        if (const Extent* e = at.containing) return e->target + a - e->start;
        benchmark::DoNotOptimize(at.after);  // bounds the unmapped piece
        return a;
    }

    // Places a one-cluster write of cluster a the way the map step does.
    std::int64_t write_place(std::int64_t a) {
        const ExtentNeighbours at = map.locate(a);
        if (const Extent* e = at.containing) return e->target + a - e->start;
        benchmark::DoNotOptimize(at.after);
        std::int64_t b;
        Extent* p = at.before;
        if (p && p->start + p->count == a && free_map.all_clear(p->target + p->count, 1)) {
            b = p->target + p->count;
            ++p->count;
        } else {
            if (free_map.all_clear(a, 1)) {
                b = a;
            } else {
                auto run = search_free_run(free_map, hint, 1);
                if (!run) std::abort();
                b = run->start;
            }
            Extent* e = map.insert(a, 1, at);
            if (!e) std::abort();
            e->target = b;
        }
        free_map.set_range(b, 1);
        target_map.set_range(b, 1);
        return b;
    }
};

// Cheap deterministic cluster picks, so the generator costs the same at every size.
struct XorShift {
    std::uint64_t s = 0x9E3779B97F4A7C15ull;
    std::uint64_t next() {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return s;
    }
};

// The floor under a random lookup: one load that depends on the one before, among n records
// of 32 bytes in node-sized blocks of the volume host's pool (about the memory a map of n
// Extents lives in, huge pages included). A lookup cannot do better than the load of the
// leaf holding the Extent.
class Chase {
  public:
    explicit Chase(std::size_t n) : pool_(host::make_volume_pool()), records_(n) {
        constexpr std::size_t kRecord = 32, kPerBlock = ExtentIndex::kNodeBytes / kRecord;
        for (std::size_t i = 0; i < n; i += kPerBlock) {
            auto* block =
                static_cast<char*>(pool_->allocate(ExtentIndex::kNodeBytes, kExtentIndexTag));
            if (!block) std::abort();
            blocks_.push_back(block);
            for (std::size_t k = 0; k < kPerBlock && i + k < n; ++k)
                records_[i + k] = reinterpret_cast<void**>(block + k * kRecord);
        }
        std::vector<std::size_t> order(n);
        std::iota(order.begin(), order.end(), 0);
        std::shuffle(order.begin(), order.end(), std::mt19937(12345));
        for (std::size_t i = 0; i < n; ++i) *records_[order[i]] = records_[order[(i + 1) % n]];
        p_ = records_[order[0]];
    }
    ~Chase() {
        for (char* b : blocks_) pool_->release(b, kExtentIndexTag);
    }
    void* step() { return p_ = static_cast<void**>(*p_); }
    std::size_t size() const { return records_.size(); }
    // Nanoseconds per load, over `loads` of them.
    double nanoseconds(std::size_t loads) {
        const auto t0 = std::chrono::steady_clock::now();
        for (std::size_t i = 0; i < loads; ++i) benchmark::DoNotOptimize(step());
        return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0)
                   .count() /
               double(loads);
    }

  private:
    std::unique_ptr<host::VolumePool> pool_;
    std::vector<char*> blocks_;
    std::vector<void**> records_;
    void** p_;
};

void BM_DependentLoad(benchmark::State& state) {
    Chase chase(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(chase.step());
}

Store& read_store(std::int64_t n, bool slabs) {
    static std::unique_ptr<Store> store;
    static bool store_slabs = false;
    if (!store || store->n != n || store_slabs != slabs) {
        store.reset();
        store = std::make_unique<Store>(slabs);
        store_slabs = slabs;
        store->build(n, 64);
    }
    return *store;
}

void BM_ReadLookupRandom(benchmark::State& state) {
    Store& s = read_store(state.range(0), state.range(1) != 0);
    const auto clusters = static_cast<std::uint64_t>(s.n * 16);
    XorShift rng;
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state)
        benchmark::DoNotOptimize(s.read_place(static_cast<std::int64_t>(rng.next() % clusters)));
    const double lookup_ns =
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count() /
        double(state.iterations());
    // The same machine a moment later: how many dependent loads of the map's memory one
    // lookup costs, a figure that does not swing with the neighbours' use of the caches.
    static std::unique_ptr<Chase> chase;
    if (!chase || chase->size() != std::size_t(s.n))
        chase = std::make_unique<Chase>(std::size_t(s.n));
    const double load_ns = chase->nanoseconds(1000000);
    state.counters["load_ns"] = load_ns;
    state.counters["lookup_in_loads"] = lookup_ns / load_ns;
    state.counters["extents"] = double(s.map.size());
    if (auto* slabs = dynamic_cast<host::VolumePool*>(s.pool.get()))
        state.counters["slab_bytes_per_extent"] =
            double(slabs->index_slabs().chunks() * SlabPool::kChunkBytes) / double(s.map.size());
}

void BM_ReadLookupSequential(benchmark::State& state) {
    Store& s = read_store(state.range(0), state.range(1) != 0);
    const std::int64_t clusters = s.n * 16;
    std::int64_t a = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(s.read_place(a));
        if (++a == clusters) a = 0;
    }
    state.counters["extents"] = double(s.map.size());
}

// Writes change the map, so they run in timed batches; between batches the store is rebuilt
// (untimed) before it has grown by more than a quarter (at least 1024 writes).
constexpr int kBatch = 256;

template <bool Sequential>
void BM_WritePlacement(benchmark::State& state) {
    const std::int64_t n = state.range(0);
    const std::int64_t limit = std::max<std::int64_t>(n / 4, 1024);
    Store s(state.range(1) != 0);
    s.build(n, limit + 64);
    XorShift rng;
    std::int64_t since_build = 0, seq = 0, ops = 0;
    double seconds = 0;
    for (auto _ : state) {
        if (since_build + kBatch > limit) {
            s.build(n, limit + 64);
            since_build = 0;
        }
        const auto t0 = std::chrono::steady_clock::now();
        for (int k = 0; k < kBatch; ++k) {
            std::int64_t a;
            if (Sequential) {
                // Walk the unmapped gaps cluster by cluster, as a file being written.
                a = (seq / 8 % n) * 16 + 8 + seq % 8;
                ++seq;
            } else {
                const std::uint64_t r = rng.next();
                a = std::int64_t(r % std::uint64_t(n)) * 16 + 8 + std::int64_t((r >> 40) % 8);
            }
            benchmark::DoNotOptimize(s.write_place(a));
        }
        const std::chrono::duration<double> dt = std::chrono::steady_clock::now() - t0;
        state.SetIterationTime(dt.count());
        seconds += dt.count();
        since_build += kBatch;
        ops += kBatch;
    }
    state.counters["ns_per_write"] = ops ? seconds * 1e9 / double(ops) : 0;
    state.counters["extents"] = double(s.map.size());
}

void BM_ExtentBytes(benchmark::State& state) {
    MallocPool pool;
    ExtentMap map(pool);
    for (auto _ : state) benchmark::DoNotOptimize(map.bytes_per_extent());
    state.counters["bytes_per_extent"] = double(map.bytes_per_extent());
}

}  // namespace

const std::vector<std::vector<std::int64_t>> kSizesAndPools = {{1000, 100000, 1000000}, {0, 1}};
BENCHMARK(BM_ReadLookupRandom)->ArgsProduct(kSizesAndPools);
BENCHMARK(BM_ReadLookupSequential)->ArgsProduct(kSizesAndPools);
BENCHMARK(BM_WritePlacement<false>)
    ->Name("BM_WritePlacementRandom")
    ->ArgsProduct(kSizesAndPools)
    ->UseManualTime();
BENCHMARK(BM_WritePlacement<true>)
    ->Name("BM_WritePlacementSequential")
    ->ArgsProduct(kSizesAndPools)
    ->UseManualTime();
BENCHMARK(BM_DependentLoad)->Arg(1000)->Arg(100000)->Arg(1000000);
BENCHMARK(BM_ExtentBytes);

BENCHMARK_MAIN();
