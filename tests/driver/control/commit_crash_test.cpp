// A commit cut dead after its k-th transfer, for every k: the device stops answering (nothing
// after the cut reaches it), the machine starts again on what the device holds, and the
// start must finish the commit from its journal. The volume then holds exactly what an
// uncut commit leaves, on every cluster in use and every home; a cut before the journal's
// root reached the disk leaves the volume as it was before the commit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

#include "driver/commit_journal.h"
#include "testing/image_tools.h"
#include "tests/driver/control/stack_rig.h"

namespace zv::drv::testing {
namespace {

namespace fs = std::filesystem;
using namespace zv::test;
using namespace std::chrono_literals;

constexpr std::uint32_t kSs = 512;
constexpr std::uint32_t kSpc = 8;
constexpr std::uint64_t kCluster = kSs * kSpc;

std::unique_ptr<VolumeStack> start(MemoryDevice& dev) {
    auto stack = std::make_unique<VolumeStack>(dev);
    EXPECT_EQ(stack->status(), STATUS_SUCCESS);
    Request online(MajorFunction::DeviceControl);
    online.control_code = kIoctlVolumeOnline;
    stack->dispatch(online);
    EXPECT_TRUE(online.wait_for(10s));
    stack->filter().flush_dpcs();
    return stack;
}

NtStatus control(VolumeStack& stack, std::uint32_t code) {
    Request r(MajorFunction::DeviceControl);
    r.control_code = code;
    stack.dispatch(r);
    EXPECT_TRUE(r.wait_for(10s));
    return r.status;
}

bool wait_for_state(VolumeStack& s, FilterState want) {
    for (int i = 0; i < 5000; ++i) {
        s.filter().flush_dpcs();
        if (s.filter().state() == want) return true;
        std::this_thread::sleep_for(1ms);
    }
    return false;
}

// A map shape in terms of the volume's free clusters: runs are taken from them in order.
struct Shape {
    const char* name;
    // Each Extent as (index of its home run, index of its place run, count); runs are
    // numbered in the order `runs` lists their lengths.
    std::vector<std::int64_t> runs;
    struct Move {
        int home, place;
    };
    std::vector<Move> moves;
    std::int64_t leave_free;  // FreeMap filled up to this many free clusters (0: untouched)
};

const Shape kShapes[] = {
    // Homes and places far apart, lengths up to past a 16-cluster chunk.
    {"Scattered", {3, 3, 1, 1, 20, 20, 2, 2}, {{0, 1}, {2, 3}, {4, 5}, {6, 7}}, 0},
    // Each place on the other's home: one must move to fresh space first.
    {"SwappedPairs", {2, 2, 1, 1}, {{0, 1}, {1, 0}, {2, 3}, {3, 2}}, 0},
    // A waits on B's place, B on C's, ..., and the last on A's: a ring of blocking Extents,
    // and a chain that ends in free space.
    {"BlockingChain",
     {1, 1, 1, 1, 1, 1, 1, 1},
     {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6}, {6, 7}},
     0},
    // Hardly any room: the journal and one relocation just fit.
    {"NearlyFull", {2, 2, 1, 1, 1}, {{0, 1}, {1, 0}, {2, 3}, {3, 4}}, 16},
};

struct Prepared {
    std::vector<std::uint8_t> image;  // protected start pending, header stream in place
};

const std::vector<std::uint8_t>* protected_image() {
    static TempDir dir;
    static std::vector<std::uint8_t> bytes;
    if (!bytes.empty()) return &bytes;
    if (!have("mkntfs") || dir.path().empty()) return nullptr;
    const fs::path image = dir.path() / "vol.img";
    const Command mk = make_ntfs_image(image, Geom{8, kSs, std::uint32_t(kCluster)});
    if (mk.status != 0) {
        ADD_FAILURE() << mk.output;
        return nullptr;
    }
    const auto raw_image = read_file(image);
    MemoryDevice dev(kSs, raw_image.size());
    dev.poke(0, raw_image.data(), raw_image.size());
    auto first = start(dev);
    EXPECT_EQ(first->filter().state(), FilterState::Passthrough);
    EXPECT_EQ(control(*first, ctl::kProtectAtNextStart), STATUS_SUCCESS);
    first.reset();
    bytes = dev.snapshot();
    return &bytes;
}

// One protected start on `dev` with the shape's Extents made by hand; returns the clusters
// the result is judged on (in use at the start, or some Extent's home).
std::unique_ptr<VolumeStack> protect_with(MemoryDevice& dev, const Shape& shape,
                                          std::vector<bool>& judged) {
    auto stack = start(dev);
    EXPECT_EQ(stack->filter().state(), FilterState::Protected);
    VolumeFilter& f = stack->filter();
    RedirectionStore& s = f.store();
    const std::int64_t clusters = f.geometry().total_sectors / kSpc;
    std::lock_guard g(s.map_lock);
    judged.assign(std::size_t(clusters), false);
    for (std::int64_t c = 0; c < clusters; ++c) judged[std::size_t(c)] = s.free_map.test(c);
    judged[std::size_t(f.geometry().header_cluster)] = false;  // its first sector is judged alone
    // Runs of free clusters from the middle of the volume on, one free cluster between two.
    std::vector<std::int64_t> run_start;
    std::int64_t c = clusters / 3;
    for (std::int64_t len : shape.runs) {
        for (;;) {
            std::int64_t k = 0;
            while (k < len + 1 && !s.free_map.test(c + k)) ++k;
            if (k == len + 1) break;
            c += k + 1;
        }
        run_start.push_back(c);
        c += len + 1 + 7 * len;  // spread out
    }
    std::uint8_t fill = 0x41;
    for (const auto& m : shape.moves) {
        const std::int64_t home = run_start[std::size_t(m.home)],
                           place = run_start[std::size_t(m.place)];
        const std::int64_t n =
            std::min(shape.runs[std::size_t(m.home)], shape.runs[std::size_t(m.place)]);
        Extent* x = s.extents.insert(home, n);
        EXPECT_NE(x, nullptr);
        x->target = place;
        s.free_map.set_range(place, n);
        s.target_map.set_range(place, n);
        for (std::int64_t i = 0; i < n; ++i) judged[std::size_t(home + i)] = true;
        // Each cluster of the place holds its own pattern: a misplaced cluster shows.
        for (std::int64_t i = 0; i < n; ++i) {
            std::vector<std::uint8_t> data(kCluster, std::uint8_t(fill + i));
            std::memcpy(data.data(), &home, sizeof home);
            dev.poke(std::uint64_t(place + i) * kCluster, data.data(), data.size());
        }
        fill = std::uint8_t(fill + 0x10);
    }
    if (shape.leave_free > 0) {
        std::int64_t free_left = 0;
        for (std::int64_t k = 0; k < clusters; ++k) free_left += s.free_map.test(k) ? 0 : 1;
        for (std::int64_t k = 0; k < clusters && free_left > shape.leave_free; ++k) {
            if (s.free_map.test(k) || s.extents.find(k)) continue;
            s.free_map.set_range(k, 1);
            --free_left;
        }
    }
    return stack;
}

bool same_view(const std::vector<std::uint8_t>& got, const std::vector<std::uint8_t>& want,
               const std::vector<bool>& judged, std::int64_t header_cluster, std::string& where) {
    for (std::size_t c = 0; c < judged.size(); ++c) {
        if (!judged[c]) continue;
        if (std::memcmp(got.data() + c * kCluster, want.data() + c * kCluster, kCluster) != 0) {
            where = "cluster " + std::to_string(c);
            return false;
        }
    }
    const std::size_t h = std::size_t(header_cluster) * kCluster;
    if (std::memcmp(got.data() + h, want.data() + h, kSs) != 0) {
        where = "header sector";
        return false;
    }
    return true;
}

class CommitCrash : public ::testing::TestWithParam<Shape> {};

TEST_P(CommitCrash, EveryCutIsFinishedByTheNextStart) {
    const Shape& shape = GetParam();
    const auto* image = protected_image();
    if (!image) GTEST_SKIP() << "needs mkntfs";

    // The uncut commit: the view to reach, and how many transfers it takes.
    std::vector<bool> judged;
    std::vector<std::uint8_t> before, after;
    std::size_t transfers = 0, root_written = 0;
    std::int64_t header_cluster = 0;
    {
        MemoryDevice dev(kSs, image->size());
        dev.poke(0, image->data(), image->size());
        auto stack = protect_with(dev, shape, judged);
        header_cluster = stack->filter().geometry().header_cluster;
        before = dev.snapshot();
        dev.clear_log();
        ASSERT_EQ(control(*stack, ctl::kCommit), STATUS_SUCCESS);
        ASSERT_TRUE(wait_for_state(*stack, FilterState::Passthrough))
            << raw(stack->filter().last_error().code);
        after = dev.snapshot();
        const auto log = dev.log();
        transfers = log.size();
        const std::uint64_t mark = std::uint64_t(header_cluster) * kCluster + kSs;
        for (std::size_t i = 0; i < log.size() && !root_written; ++i)
            if (log[i].write && log[i].offset == mark) root_written = i + 1;
        ASSERT_GT(root_written, 0u);
        // Every journal write (one not preceded by a copy's read) is flushed before the next
        // transfer starts: no copy runs ahead of the record that protects it.
        const auto flushes = dev.flush_points();
        for (std::size_t i = 0; i < log.size(); ++i) {
            if (!log[i].write || (i > 0 && !log[i - 1].write)) continue;
            EXPECT_TRUE(std::find(flushes.begin(), flushes.end(), i + 1) != flushes.end())
                << "journal write " << i << " not flushed";
        }
    }
    ASSERT_GT(transfers, root_written);

    for (std::size_t k = 0; k < transfers; ++k) {
        SCOPED_TRACE("cut after transfer " + std::to_string(k));
        std::vector<std::uint8_t> at_cut;
        {
            MemoryDevice dev(kSs, image->size());
            dev.poke(0, image->data(), image->size());
            std::vector<bool> unused;
            auto stack = protect_with(dev, shape, unused);
            dev.set_mode(MemoryDevice::Mode::Held);
            ASSERT_EQ(control(*stack, ctl::kCommit), STATUS_SUCCESS);
            for (std::size_t done = 0; done < k; ++done) {
                for (int i = 0; i < 5000 && dev.held_count() == 0; ++i) {
                    stack->filter().flush_dpcs();
                    std::this_thread::sleep_for(100us);
                }
                ASSERT_TRUE(dev.release_one());
            }
            for (int i = 0; i < 5000 && dev.held_count() == 0; ++i) {
                stack->filter().flush_dpcs();
                std::this_thread::sleep_for(100us);
            }
            at_cut = dev.snapshot();  // the power goes here
            // Let the rest through so this start can end like any other.
            for (int i = 0; i < 20000 && stack->filter().state() != FilterState::Passthrough; ++i) {
                dev.release_all();
                stack->filter().flush_dpcs();
                if (dev.held_count() == 0) std::this_thread::sleep_for(50us);
            }
            ASSERT_EQ(stack->filter().state(), FilterState::Passthrough)
                << raw(stack->filter().state()) << " " << stack->filter().last_error().code
                << " held " << dev.held_count();
        }
        MemoryDevice dev(kSs, at_cut.size());
        dev.poke(0, at_cut.data(), at_cut.size());
        auto stack = start(dev);
        const bool committed = k >= root_written;
        if (committed) {
            ASSERT_TRUE(wait_for_state(*stack, FilterState::Passthrough));
            EXPECT_EQ(stack->filter().last_error(), (LastError{kErrCommitInterrupted, 1, 0}));
        } else {
            EXPECT_EQ(stack->filter().state(), FilterState::Protected);
        }
        std::string where;
        EXPECT_TRUE(
            same_view(dev.snapshot(), committed ? after : before, judged, header_cluster, where))
            << where;
        // The journal is closed: a further start is an ordinary one.
        stack.reset();
        auto again = start(dev);
        EXPECT_NE(again->filter().last_error().code, kErrCommitInterrupted);
    }
}

// Writes of the file system while the commit runs: one to a cluster no Extent holds (a new
// Extent, placed in free space), one right after an Extent's home (that Extent grows). A
// cut anywhere after them still replays: the journal's Extents end exactly as an uncut
// commit leaves them, and each written cluster holds the write or what it held before,
// never anything a copy left there.
TEST(CommitCrashWrites, WritesDuringTheCommitNeverSpoilTheReplay) {
    const Shape& shape = kShapes[0];
    const auto* image = protected_image();
    if (!image) GTEST_SKIP() << "needs mkntfs";
    std::vector<bool> judged;
    std::vector<std::uint8_t> after;
    std::int64_t header_cluster = 0, fresh = 0, grown = 0;
    {
        MemoryDevice dev(kSs, image->size());
        dev.poke(0, image->data(), image->size());
        auto stack = protect_with(dev, shape, judged);
        header_cluster = stack->filter().geometry().header_cluster;
        RedirectionStore& s = stack->filter().store();
        {
            std::lock_guard g(s.map_lock);
            const Extent* last = s.extents.floor(std::int64_t(judged.size()));
            grown = last->start + last->count;  // one past the last home: free, unmapped
            fresh = grown + 40;
            EXPECT_FALSE(s.free_map.test(fresh));
        }
        ASSERT_EQ(control(*stack, ctl::kCommit), STATUS_SUCCESS);
        ASSERT_TRUE(wait_for_state(*stack, FilterState::Passthrough));
        after = dev.snapshot();
    }
    const std::vector<std::uint8_t> written(kCluster, 0xEE);
    for (std::size_t k = 0; k < 40; ++k) {
        SCOPED_TRACE("cut after transfer " + std::to_string(k) + " past the writes");
        std::vector<std::uint8_t> at_cut, before;
        {
            MemoryDevice dev(kSs, image->size());
            dev.poke(0, image->data(), image->size());
            std::vector<bool> unused;
            auto stack = protect_with(dev, shape, unused);
            before = dev.snapshot();
            dev.set_mode(MemoryDevice::Mode::Held);
            ASSERT_EQ(control(*stack, ctl::kCommit), STATUS_SUCCESS);
            auto release = [&](std::size_t n) {
                for (std::size_t done = 0; done < n; ++done) {
                    for (int i = 0; i < 5000 && dev.held_count() == 0; ++i) {
                        stack->filter().flush_dpcs();
                        std::this_thread::sleep_for(100us);
                    }
                    if (!dev.release_one()) return false;
                }
                return true;
            };
            ASSERT_TRUE(release(6));  // map, mark, and the first copy under way
            std::vector<std::unique_ptr<Request>> writes;
            for (const std::int64_t c : {fresh, grown}) {
                auto w = std::make_unique<Request>(MajorFunction::Write);
                w->offset = std::uint64_t(c) * kCluster;
                w->length = kCluster;
                w->buffer = const_cast<std::uint8_t*>(written.data());
                stack->dispatch(*w);
                writes.push_back(std::move(w));
            }
            if (!release(k)) {
                // The commit ended before this cut: nothing further to see.
                dev.release_all();
                for (auto& w : writes) ASSERT_TRUE(w->wait_for(10s));
                break;
            }
            for (int i = 0; i < 5000 && dev.held_count() == 0; ++i) {
                stack->filter().flush_dpcs();
                std::this_thread::sleep_for(100us);
            }
            at_cut = dev.snapshot();
            for (int i = 0; i < 20000 && stack->filter().state() != FilterState::Passthrough; ++i) {
                dev.release_all();
                stack->filter().flush_dpcs();
                if (dev.held_count() == 0) std::this_thread::sleep_for(50us);
            }
            for (auto& w : writes) ASSERT_TRUE(w->wait_for(10s));
        }
        MemoryDevice dev(kSs, at_cut.size());
        dev.poke(0, at_cut.data(), at_cut.size());
        auto stack = start(dev);
        // Cut after the journal closed: an ordinary start, protected as the mode says.
        // Otherwise the journal is replayed and the commit ends as it would have.
        if (stack->filter().last_error().code == kErrCommitInterrupted) {
            ASSERT_TRUE(wait_for_state(*stack, FilterState::Passthrough));
            EXPECT_EQ(stack->filter().last_error().detail1, 1u);
        } else {
            EXPECT_EQ(stack->filter().state(), FilterState::Protected);
        }
        std::string where;
        EXPECT_TRUE(same_view(dev.snapshot(), after, judged, header_cluster, where)) << where;
        for (const std::int64_t c : {fresh, grown}) {
            const auto got = dev.snapshot();
            const std::uint8_t* at = got.data() + std::size_t(c) * kCluster;
            const bool is_write = std::memcmp(at, written.data(), kCluster) == 0;
            const bool is_old =
                std::memcmp(at, before.data() + std::size_t(c) * kCluster, kCluster) == 0;
            EXPECT_TRUE(is_write || is_old) << "cluster " << c;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, CommitCrash, ::testing::ValuesIn(kShapes),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zv::drv::testing
