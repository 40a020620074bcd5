// Model test: whatever the protected view showed before a commit is what the volume holds
// after it, read by a fresh start that passes everything through.
#include <gtest/gtest.h>

#include <random>

#include "base/bytes.h"
#include "tests/driver/control/stack_rig.h"

namespace zv::drv::testing {
namespace {

struct ModelCase {
    std::uint32_t seed;
    std::uint32_t spc;
    int used_percent;   // clusters holding data when protection begins
    bool write_during;  // more writes while the commit runs
};

void PrintTo(const ModelCase& c, std::ostream* os) {
    *os << "seed " << c.seed << ", spc " << c.spc << ", " << c.used_percent << "% used"
        << (c.write_during ? ", writes during the commit" : "");
}
class CommitModel : public ::testing::TestWithParam<ModelCase> {};

std::vector<std::uint8_t> read_all(VolumeStack& stack, std::uint64_t bytes) {
    std::vector<std::uint8_t> out(bytes);
    constexpr std::uint64_t kChunk = 64 * 1024;
    for (std::uint64_t at = 0; at < bytes; at += kChunk) {
        Request r(MajorFunction::Read);
        r.offset = at;
        r.length = std::uint32_t(std::min(kChunk, bytes - at));
        r.buffer = out.data() + at;
        stack.dispatch(r);
        EXPECT_TRUE(r.wait_for(10s));
        EXPECT_EQ(r.status, STATUS_SUCCESS);
    }
    return out;
}

TEST_P(CommitModel, FreshStartReadsTheProtectedView) {
    const ModelCase c = GetParam();
    const std::int64_t clusters = 512;
    StackRig rig(c.spc, clusters, MemoryDevice::Mode::Worker, 512);
    std::mt19937 rng(c.seed);
    const std::uint64_t bytes = rig.dev.size_bytes();
    {
        std::vector<std::uint8_t> initial(bytes);
        for (auto& b : initial) b = std::uint8_t(rng());
        rig.dev.poke(0, initial.data(), initial.size());
    }
    std::vector<std::int64_t> used;
    // Sectors whose content means something: in clusters in use at the start, or written
    // since. The view of the others is whatever lies there (another cluster's redirected
    // data, say), also in the unwritten part of a free cluster a write covered in part.
    std::vector<bool> meaningful(std::size_t(clusters * c.spc), false);
    for (std::int64_t k = 0; k < clusters - 1; ++k)
        if (int(rng() % 100) < c.used_percent) {
            used.push_back(k);
            for (std::int64_t i = 0; i < c.spc; ++i) meaningful[std::size_t(k * c.spc + i)] = true;
        }
    rig.protect(used);

    const std::int64_t sectors = clusters * c.spc;
    std::vector<std::uint8_t> model = rig.dev.snapshot();
    // Stops short of filling the free space: a write that runs out of it leaves only some
    // of its pieces behind, which the model does not follow.
    auto room_left = [&] {
        const Answer a = rig.control(ctl::kGetClusterUsage, {}, 20);
        if (a.status != STATUS_SUCCESS) return false;
        return load_le64(a.out.data() + 4) - load_le64(a.out.data() + 12) > 16;
    };
    auto random_write = [&](std::vector<std::unique_ptr<Request>>& reqs,
                            std::vector<std::vector<std::uint8_t>>& bufs) {
        const bool aligned = rng() % 2 == 0;
        std::int64_t first = std::int64_t(rng() % std::uint64_t(sectors - c.spc - 1));
        std::int64_t n = 1 + std::int64_t(rng() % (6 * c.spc));
        if (aligned) {
            first -= first % c.spc;
            n = ((n + c.spc - 1) / c.spc) * c.spc;
        }
        // Never into the header cluster: the filter does not write there either.
        n = std::min(n, (clusters - 1) * c.spc - first);
        if (n <= 0) return;
        for (std::int64_t i = first; i < first + n; ++i) meaningful[std::size_t(i)] = true;
        std::vector<std::uint8_t> data(std::size_t(n) * 512);
        for (auto& b : data) b = std::uint8_t(rng());
        bufs.push_back(std::move(data));
        auto r = std::make_unique<Request>(MajorFunction::Write);
        r->offset = std::uint64_t(first) * 512;
        r->length = std::uint32_t(n * 512);
        r->buffer = bufs.back().data();
        rig.stack.dispatch(*r);
        reqs.push_back(std::move(r));
    };
    auto apply = [&](std::vector<std::unique_ptr<Request>>& reqs,
                     std::vector<std::vector<std::uint8_t>>& bufs) {
        // Writes that overlap may have run in any order; only whole, ordered completion
        // is modelled, so they are issued one at a time.
        for (std::size_t i = 0; i < reqs.size(); ++i) {
            ASSERT_TRUE(reqs[i]->wait_for(10s));
            ASSERT_EQ(reqs[i]->status, STATUS_SUCCESS) << "write " << i;
            std::copy(bufs[i].begin(), bufs[i].end(),
                      model.begin() + std::ptrdiff_t(reqs[i]->offset));
        }
        reqs.clear();
        bufs.clear();
    };

    int written = 0;
    for (; written < 300 && room_left(); ++written) {
        std::vector<std::unique_ptr<Request>> reqs;
        std::vector<std::vector<std::uint8_t>> bufs;
        random_write(reqs, bufs);
        apply(reqs, bufs);
        if (::testing::Test::HasFatalFailure()) return;
    }
    EXPECT_GT(written, 20);
    std::vector<std::uint8_t> view = read_all(rig.stack, bytes);
    auto same = [&](const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b,
                    std::int64_t sector) {
        const auto at = std::ptrdiff_t(sector * 512);
        return std::equal(a.begin() + at, a.begin() + at + 512, b.begin() + at);
    };
    for (std::int64_t k = 0; k < sectors; ++k) {
        if (!meaningful[std::size_t(k)]) continue;
        ASSERT_TRUE(same(view, model, k)) << "protected view, sector " << k;
    }

    // The homes the commit is to fill; any other cluster it writes is a parking place.
    std::vector<bool> home(std::size_t(clusters), false);
    {
        std::lock_guard g(rig.filter().store().map_lock);
        for (Extent* e = rig.filter().store().extents.ceiling(0); e;
             e = rig.filter().store().extents.ceiling(e->start + e->count))
            for (std::int64_t k = e->start; k < e->start + e->count; ++k)
                home[std::size_t(k)] = true;
    }
    rig.dev.clear_log();
    ASSERT_EQ(rig.control(ctl::kCommit).status, STATUS_SUCCESS);
    if (c.write_during) {
        for (int i = 0; i < 40 && room_left(); ++i) {
            std::vector<std::unique_ptr<Request>> reqs;
            std::vector<std::vector<std::uint8_t>> bufs;
            random_write(reqs, bufs);
            apply(reqs, bufs);
            if (::testing::Test::HasFatalFailure()) return;
        }
    }
    ASSERT_TRUE(
        rig.wait_until([&] { return rig.filter().state() != FilterState::Committing; }, 60s));
    ASSERT_EQ(rig.filter().state(), FilterState::Passthrough);
    rig.settle();

    // A new start on the same content, passing everything through.
    StackRig fresh(c.spc, clusters, MemoryDevice::Mode::Inline, 512);
    const std::vector<std::uint8_t> content = rig.dev.snapshot();
    fresh.dev.poke(0, content.data(), content.size());
    fresh.passthrough();
    const std::vector<std::uint8_t> after = read_all(fresh.stack, bytes);
    // Without writes during the commit: the whole volume reads as the protected view did,
    // except the free clusters where the commit parked an Extent on its way home (they keep
    // that copy). With writes meanwhile: every sector that means something holds its data.
    std::vector<bool> parked(std::size_t(clusters), false);
    for (const auto& t : rig.dev.log()) {
        if (!t.write || c.write_during) continue;
        const std::int64_t from = std::int64_t(t.offset / 512) / c.spc;
        const std::int64_t to = std::int64_t((t.offset + t.length) / 512 + c.spc - 1) / c.spc;
        for (std::int64_t k = from; k < to; ++k)
            if (!home[std::size_t(k)]) parked[std::size_t(k)] = true;
    }
    std::int64_t differing = 0, first_bad = -1, parked_sectors = 0;
    for (std::int64_t k = 0; k < sectors; ++k) {
        const bool in_parked = parked[std::size_t(k / c.spc)];
        parked_sectors += in_parked;
        const bool ok = c.write_during ? !meaningful[std::size_t(k)] || same(after, model, k)
                        : in_parked    ? !meaningful[std::size_t(k)] || same(after, view, k)
                                       : same(after, view, k);
        if (!ok) {
            ++differing;
            if (first_bad < 0) first_bad = k;
        }
    }
    RecordProperty("parked_sectors", std::to_string(parked_sectors));
    EXPECT_EQ(differing, 0) << "first differing sector " << first_bad
                            << (first_bad >= 0 && meaningful[std::size_t(first_bad)]
                                    ? " (written or in use)"
                                    : " (free)");
}

INSTANTIATE_TEST_SUITE_P(Seeds, CommitModel,
                         ::testing::Values(ModelCase{1, 4, 60, false}, ModelCase{2, 8, 40, false},
                                           ModelCase{3, 1, 70, false}, ModelCase{4, 4, 50, true},
                                           ModelCase{5, 8, 75, true}));

}  // namespace
}  // namespace zv::drv::testing
