// Random reads and writes through a protected filter against a plain byte array.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <thread>

#include "filter_rig.h"

namespace zv::drv {
namespace {

using testing::Io;
using testing::Rig;

struct ModelCase {
    const char* name;
    MemoryDevice::Mode mode;
    std::uint32_t reorder_seed;
    int threads;
    std::uint32_t spc;
};

class Model : public ::testing::TestWithParam<ModelCase> {};

constexpr std::int64_t kClusters = 256;
constexpr std::int64_t kWorkClusters = 160;  // requests stay below; the rest is spare room
constexpr int kOpsPerThread = 600;

TEST_P(Model, ReadsAlwaysReturnWhatWasWritten) {
    const ModelCase k = GetParam();
    const std::int64_t spc = k.spc;
    Rig rig(k.spc, kClusters, k.mode, k.reorder_seed);

    // The volume as it was at start: random content, about 40% of the clusters in use.
    std::mt19937 rng(1234 + k.spc);
    std::vector<std::uint8_t> initial(std::size_t(kClusters * spc * 512));
    for (auto& b : initial) b = std::uint8_t(rng());
    rig.dev.poke(0, initial.data(), initial.size());
    std::vector<std::int64_t> used;
    std::vector<bool> is_used(kClusters, false);
    for (std::int64_t c = 0; c < kWorkClusters; ++c)
        if (rng() % 100 < 40) {
            used.push_back(c);
            is_used[std::size_t(c)] = true;
        }
    rig.protect(used);
    ASSERT_EQ(rig.filter->state(), FilterState::Protected);
    rig.dev.clear_log();

    std::vector<std::uint8_t> reference(
        initial.begin(), initial.begin() + std::ptrdiff_t(kWorkClusters * spc * 512));
    // Clusters free at start hold no data the file system could expect back (the store
    // parks redirected data there) until they are written: only defined sectors compare.
    std::vector<std::uint8_t> defined(std::size_t(kWorkClusters * spc), 0);
    for (auto c : used) std::fill_n(defined.begin() + c * spc, spc, 1);
    auto matches = [&](std::int64_t first, const std::uint8_t* got, std::int64_t count) {
        for (std::int64_t i = 0; i < count; ++i)
            if (defined[std::size_t(first + i)] &&
                std::memcmp(reference.data() + (first + i) * 512, got + i * 512, 512) != 0)
                return false;
        return true;
    };
    const std::int64_t per_thread = kWorkClusters / k.threads;
    std::atomic<int> mismatches{0}, failures{0};

    auto worker = [&](int t) {
        std::mt19937 r(std::uint32_t(77 + t));
        const std::int64_t lo = t * per_thread * spc, hi = (t + 1) * per_thread * spc;  // sectors
        for (int op = 0; op < kOpsPerThread; ++op) {
            const bool aligned = r() % 2 == 0;
            std::int64_t first, count;
            if (aligned) {
                const std::int64_t c = lo / spc + std::int64_t(r() % std::uint32_t(per_thread));
                const std::int64_t n = std::min<std::int64_t>(1 + r() % 3, hi / spc - c);
                first = c * spc;
                count = n * spc;
            } else {
                first = lo + std::int64_t(r() % std::uint32_t(hi - lo));
                count = std::min<std::int64_t>(1 + r() % std::uint32_t(3 * spc), hi - first);
            }
            const bool write = r() % 2 == 0;
            Io io(write ? MajorFunction::Write : MajorFunction::Read, std::uint64_t(first),
                  std::uint32_t(count));
            if (write)
                for (auto& b : io.data) b = std::uint8_t(r());
            rig.filter->dispatch(*io.request);
            io.request->wait();
            if (io.request->status != STATUS_SUCCESS ||
                io.request->information != std::uint64_t(count) * 512) {
                ++failures;
                continue;
            }
            std::uint8_t* ref = reference.data() + first * 512;
            if (write) {
                std::memcpy(ref, io.data.data(), io.data.size());
                std::fill_n(defined.begin() + first, count, 1);
            } else if (!matches(first, io.data.data(), count)) {
                ++mismatches;
            }
        }
    };
    std::vector<std::thread> pool;
    for (int t = 0; t < k.threads; ++t) pool.emplace_back(worker, t);
    for (auto& th : pool) th.join();
    rig.settle();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(mismatches.load(), 0);

    std::vector<std::uint8_t> all;
    ASSERT_EQ(rig.read(0, std::uint32_t(kWorkClusters * spc), all), STATUS_SUCCESS);
    EXPECT_TRUE(matches(0, all.data(), kWorkClusters * spc));

    // Nothing was ever written to a cluster that held data at start.
    for (const auto& t : rig.dev.log()) {
        if (!t.write) continue;
        const std::int64_t c0 = std::int64_t(t.offset / 512) / spc;
        const std::int64_t c1 = std::int64_t((t.offset + t.length + 511) / 512 + spc - 1) / spc;
        for (std::int64_t c = c0; c < c1 && c < kClusters; ++c)
            ASSERT_FALSE(is_used[std::size_t(c)]) << "write to used cluster " << c;
    }

    // Removal drops everything; the volume's own clusters are as they were.
    Request remove(MajorFunction::Pnp, kPnpRemoveDevice);
    rig.filter->dispatch(remove);
    EXPECT_EQ(rig.pool.outstanding(), 0u);
    EXPECT_EQ(rig.pool.tag_mismatches(), 0u);
    const auto after = rig.dev.snapshot();
    for (auto c : used)
        ASSERT_EQ(0, std::memcmp(after.data() + c * spc * 512, initial.data() + c * spc * 512,
                                 std::size_t(spc * 512)))
            << "cluster " << c;
}

INSTANTIATE_TEST_SUITE_P(
    Completions, Model,
    ::testing::Values(ModelCase{"Inline", MemoryDevice::Mode::Inline, 0, 1, 8},
                      ModelCase{"InlineThreads", MemoryDevice::Mode::Inline, 0, 4, 4},
                      ModelCase{"Worker", MemoryDevice::Mode::Worker, 0, 4, 8},
                      ModelCase{"WorkerReordered", MemoryDevice::Mode::Worker, 99, 4, 4},
                      ModelCase{"WorkerReorderedOneSectorClusters", MemoryDevice::Mode::Worker, 5,
                                2, 1}),
    [](const ::testing::TestParamInfo<ModelCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace zv::drv
