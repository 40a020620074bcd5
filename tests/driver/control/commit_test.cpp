// The commit: ordering of copies, splits, relocation of Extents that block each other,
// the abort, requests arriving meanwhile, retries on missing memory and failed copies.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "driver/commit.h"
#include "tests/driver/control/stack_rig.h"

namespace zv::drv::testing {
namespace {

// 64 clusters of 8 sectors; clusters 0..39 held data when protection began.
struct CommitRig : StackRig {
    explicit CommitRig(MemoryDevice::Mode mode = MemoryDevice::Mode::Inline, std::int64_t used = 40)
        : StackRig(8, 64, mode) {
        protect_range(0, used);
        done = handles.add(1);
        aborted = handles.add(2);
        started = handles.add(3);
        EXPECT_EQ(subscribe(1, EvCommitDone), STATUS_SUCCESS);
        EXPECT_EQ(subscribe(2, EvCommitAborted), STATUS_SUCCESS);
        EXPECT_EQ(subscribe(3, EvCommitStarted), STATUS_SUCCESS);
    }
    NtStatus commit() { return control(ctl::kCommit).status; }
    // Waits for the end of the commit, letting every held transfer through. The state
    // changes before the ending step has signalled its events, so that step is let finish.
    bool finished() {
        const bool ended = wait_until([this] {
            dev.release_all();
            return filter().state() != FilterState::Committing;
        });
        settle();
        return ended;
    }
    // Copies (as cluster pairs: from, to) in the order the device saw them.
    std::vector<std::pair<std::int64_t, std::int64_t>> copies() {
        std::vector<std::pair<std::int64_t, std::int64_t>> out;
        std::int64_t from = -1;
        for (const auto& t : dev.log()) {
            const std::int64_t c = std::int64_t(t.offset / (512 * 8));
            if (!t.write) {
                from = c;
            } else if (from >= 0) {
                out.emplace_back(from, c);
                from = -1;
            }
        }
        return out;
    }
    void expect_ended_clean() {
        settle();
        EXPECT_EQ(filter().gate().in_flight(), 0);
        EXPECT_FALSE(filter().gate().closed());
        EXPECT_EQ(filter().remove_lock().holders(), 1);  // the device's own hold only
        EXPECT_EQ(pool.outstanding(kCommitBufferTag), 0u);
        EXPECT_EQ(pool.outstanding(kIoRequestTag), 0u);
    }
    std::shared_ptr<LocalEvent> done, aborted, started;
};

TEST(Commit, CopiesAnExtentHomeAndEndsPassthrough) {
    CommitRig rig;
    rig.fill(10, 4, 0x11);
    std::vector<std::uint8_t> data(4 * 8 * 512, 0xA5);
    ASSERT_EQ(rig.write(10 * 8, data), STATUS_SUCCESS);  // clusters 10..13, placed at 40..43
    ASSERT_TRUE(rig.holds(40, 4, 0xA5));
    ASSERT_TRUE(rig.holds(10, 4, 0x11));
    rig.dev.clear_log();

    ASSERT_EQ(rig.commit(), STATUS_SUCCESS);
    ASSERT_TRUE(rig.finished());
    EXPECT_EQ(rig.filter().state(), FilterState::Passthrough);
    EXPECT_TRUE(rig.holds(10, 4, 0xA5));
    EXPECT_EQ(rig.copies(), (std::vector<std::pair<std::int64_t, std::int64_t>>{{40, 10}}));
    EXPECT_EQ(rig.extent_count(), 0u);
    EXPECT_TRUE(rig.done->signalled());
    EXPECT_TRUE(rig.started->signalled());
    EXPECT_FALSE(rig.aborted->signalled());
    EXPECT_EQ(rig.stack.notifications().size(), 1u);  // the abort subscription stays
    rig.expect_ended_clean();

    // Passthrough from now on: a write goes straight to its own clusters.
    std::vector<std::uint8_t> more(8 * 512, 0x5A);
    ASSERT_EQ(rig.write(20 * 8, more), STATUS_SUCCESS);
    EXPECT_TRUE(rig.holds(20, 1, 0x5A));
}

TEST(Commit, EmptyMapEndsAtOnce) {
    CommitRig rig;
    ASSERT_EQ(rig.commit(), STATUS_SUCCESS);
    ASSERT_TRUE(rig.finished());
    EXPECT_EQ(rig.filter().state(), FilterState::Passthrough);
    EXPECT_TRUE(rig.done->signalled());
    EXPECT_TRUE(rig.dev.log().empty());
    rig.expect_ended_clean();
}

TEST(Commit, SwappedPairMovesOneToFreshSpaceFirst) {
    CommitRig rig;
    rig.place(10, 1, 20, 0xAA);  // A: home 10, place 20
    rig.place(20, 1, 10, 0xBB);  // B: home 20, place 10
    ASSERT_EQ(rig.commit(), STATUS_SUCCESS);
    ASSERT_TRUE(rig.finished());
    EXPECT_EQ(rig.filter().state(), FilterState::Passthrough);
    EXPECT_TRUE(rig.holds(10, 1, 0xAA));
    EXPECT_TRUE(rig.holds(20, 1, 0xBB));
    const auto copies = rig.copies();
    ASSERT_EQ(copies.size(), 3u);
    EXPECT_GE(copies[0].second, 40);  // parked beyond every home, in space free at the start
    EXPECT_TRUE(rig.done->signalled());
    rig.expect_ended_clean();
}

TEST(Commit, SplitsAnExtentWhoseHomeIsPartlyOccupied) {
    CommitRig rig;
    rig.place(10, 4, 50, 0xAA);  // A: home 10..13 at 50..53
    rig.place(30, 2, 12, 0xBB);  // B's place covers A's 12..13
    ASSERT_EQ(rig.commit(), STATUS_SUCCESS);
    ASSERT_TRUE(rig.finished());
    const auto copies = rig.copies();
    ASSERT_GE(copies.size(), 3u);
    EXPECT_EQ(copies[0], (std::pair<std::int64_t, std::int64_t>{50, 10}));  // 10..11 first
    EXPECT_TRUE(rig.holds(10, 4, 0xAA));
    EXPECT_TRUE(rig.holds(30, 2, 0xBB));
    EXPECT_EQ(rig.filter().state(), FilterState::Passthrough);
    rig.expect_ended_clean();
}

TEST(Commit, AbortsWhenBlockedExtentsFindNoFreeSpace) {
    CommitRig rig(MemoryDevice::Mode::Inline, 64);  // every cluster in use
    rig.place(10, 1, 20, 0xAA);
    rig.place(20, 1, 10, 0xBB);
    ASSERT_EQ(rig.commit(), STATUS_SUCCESS);
    ASSERT_TRUE(rig.finished());
    EXPECT_EQ(rig.filter().state(), FilterState::Protected);
    EXPECT_EQ(rig.filter().last_error().code, kErrCommitAborted);
    EXPECT_TRUE(rig.aborted->signalled());
    EXPECT_FALSE(rig.done->signalled());
    EXPECT_EQ(rig.extent_count(), 2u);
    EXPECT_TRUE(rig.dev.log().empty());
    rig.expect_ended_clean();

    // Still protected and redirecting: the view is unchanged.
    std::vector<std::uint8_t> v;
    ASSERT_EQ(rig.read(10 * 8, 8, v), STATUS_SUCCESS);
    EXPECT_EQ(v[0], 0xAA);
}

TEST(Commit, WriteDuringCommitRunsBetweenCopiesAndLandsHome) {
    CommitRig rig(MemoryDevice::Mode::Held);
    rig.place(10, 1, 50, 0xAA);
    rig.place(11, 1, 52, 0xBB);
    ASSERT_EQ(rig.commit(), STATUS_SUCCESS);
    rig.settle();
    // The journal goes first: its map, then the mark after the header.
    std::vector<std::uint64_t> journal;
    while (rig.dev.held_count() == 1 && rig.dev.held()[0].write) {
        journal.push_back(rig.dev.held()[0].offset);
        rig.dev.release_one();
        rig.settle();
    }
    ASSERT_EQ(journal.size(), 2u);
    EXPECT_EQ(journal[1], std::uint64_t(rig.header_cluster() * 8 * 512 + 512));
    ASSERT_EQ(rig.dev.held_count(), 1u);  // the first copy's read

    std::vector<std::uint8_t> data(8 * 512, 0xCD);
    Request w(MajorFunction::Write);
    w.offset = 11 * 8 * 512;
    w.length = std::uint32_t(data.size());
    w.buffer = data.data();
    rig.stack.dispatch(w);
    rig.settle();
    EXPECT_EQ(rig.filter().gate().waiting(), 1u);  // waits while the copy holds the gate
    EXPECT_EQ(rig.dev.held_count(), 1u);

    rig.dev.release_one();  // read of the first copy ...
    rig.settle();
    rig.dev.release_one();  // ... and its write; then the step done goes to the journal,
    rig.settle();           // ahead of the waiting write
    ASSERT_EQ(rig.dev.held_count(), 1u);
    EXPECT_TRUE(rig.dev.held()[0].write);
    EXPECT_EQ(rig.dev.held()[0].offset, journal[0] + 512);  // the log, right after the map
    rig.dev.release_one();
    rig.settle();
    ASSERT_EQ(rig.dev.held_count(), 1u);
    const auto t = rig.dev.held()[0];
    EXPECT_TRUE(t.write);
    EXPECT_EQ(t.offset, 52u * 8 * 512);  // to 11's current place
    rig.dev.release_all();
    rig.settle();
    ASSERT_TRUE(w.wait_for(10s));
    EXPECT_EQ(w.status, STATUS_SUCCESS);
    ASSERT_TRUE(rig.finished());
    EXPECT_EQ(rig.filter().state(), FilterState::Passthrough);
    EXPECT_TRUE(rig.holds(10, 1, 0xAA));
    EXPECT_TRUE(rig.holds(11, 1, 0xCD));
    rig.expect_ended_clean();
}

// A volume with no free run for the journal's body still commits, with the mark alone,
// and says so once.
TEST(Commit, NoRoomForTheJournalIsSaidAndTheCommitStillRuns) {
    CommitRig rig(MemoryDevice::Mode::Inline, 63);
    rig.place(10, 1, 62, 0xAA);
    std::vector<std::string> said;
    rig.stack.commit().set_notice(
        [](void* c, const char* text) {
            static_cast<std::vector<std::string>*>(c)->emplace_back(text);
        },
        &said);
    ASSERT_EQ(rig.commit(), STATUS_SUCCESS);
    ASSERT_TRUE(rig.finished());
    EXPECT_EQ(rig.filter().state(), FilterState::Passthrough);
    EXPECT_TRUE(rig.holds(10, 1, 0xAA));
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find("no free room for the commit journal"), std::string::npos);
    rig.expect_ended_clean();
}

// A journal counts on from the sequence the start found in the mark: an earlier commit's
// log sectors, still lying in the region picked now, never pass for this one's.
TEST(Commit, JournalCountsOnFromTheMarkFoundAtTheStart) {
    CommitRig rig;
    rig.place(10, 1, 50, 0xAA);
    rig.filter().set_commit_sequence(7);
    ASSERT_EQ(rig.commit(), STATUS_SUCCESS);
    ASSERT_TRUE(rig.finished());
    std::vector<std::uint8_t> sector(512);
    rig.dev.peek(std::uint64_t(rig.header_cluster()) * 8 * 512 + 512, sector.data(), sector.size());
    const CommitMark mark = CommitMark::decode(sector);
    EXPECT_EQ(mark.state, CommitMark::State::Idle);
    EXPECT_EQ(mark.sequence, 8u);
}

TEST(Commit, SecondCommitIsRefusedWhileTheFirstRuns) {
    CommitRig rig(MemoryDevice::Mode::Held);
    rig.place(10, 1, 50, 0xAA);
    ASSERT_EQ(rig.commit(), STATUS_SUCCESS);
    rig.settle();
    EXPECT_TRUE(rig.started->signalled());
    EXPECT_FALSE(rig.done->signalled());  // mask 8 waits for the end, not the start
    EXPECT_EQ(rig.commit(), STATUS_DEVICE_BUSY);
    ASSERT_TRUE(rig.finished());
    EXPECT_TRUE(rig.done->signalled());
    EXPECT_EQ(rig.stack.notifications().size(), 1u);
    rig.expect_ended_clean();
}

// Missing memory anywhere in a step: the step keeps its gate unit and runs again after the
// retry delay.
struct MemoryCase {
    const char* name;
    std::uint32_t tag;
    LastErrorCode code;  // last error after the failed step
};
void PrintTo(const MemoryCase& c, std::ostream* os) { *os << c.name; }
class CommitMemory : public ::testing::TestWithParam<MemoryCase> {};

TEST_P(CommitMemory, StepRunsAgainAfterTheRetryDelay) {
    CommitRig rig;
    rig.place(10, 4, 50, 0xAA);
    rig.place(20, 2, 12, 0xBB);  // A's home partly occupied: the first step splits
    // In-place Extents (nothing to copy) that fill the map's leaf, so that the split needs
    // a new node.
    for (std::int64_t c = 22; c < 20 + ExtentIndex::kLeafExtents; ++c) rig.place(c, 1, c, 0xCC);
    rig.filter().set_retry_delay(500ms);  // long enough to look at the waiting step
    rig.pool.fail(GetParam().tag, 0, 1);
    ASSERT_EQ(rig.commit(), STATUS_SUCCESS);
    rig.settle();
    EXPECT_EQ(rig.pool.failures(), 1u);
    EXPECT_EQ(rig.filter().state(), FilterState::Committing);
    EXPECT_EQ(rig.filter().last_error().code, GetParam().code);
    EXPECT_EQ(rig.filter().gate().in_flight(), 1);  // the unit waits for the timer
    ASSERT_TRUE(rig.finished());
    EXPECT_EQ(rig.filter().state(), FilterState::Passthrough);
    EXPECT_TRUE(rig.holds(10, 4, 0xAA));
    EXPECT_TRUE(rig.holds(20, 2, 0xBB));
    rig.expect_ended_clean();
    EXPECT_EQ(rig.pool.outstanding(kSubRequestTag) + rig.pool.outstanding(kMdlTag), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Commit, CommitMemory,
    ::testing::Values(MemoryCase{"Split", kExtentIndexTag, kNoError},
                      MemoryCase{"CopyRecord", kIoRequestTag, kErrCommitNoCopy},
                      MemoryCase{"SubRequest", kSubRequestTag, kErrCommitNoCopy},
                      MemoryCase{"Descriptor", kMdlTag, kErrCommitNoCopy}),
    [](const ::testing::TestParamInfo<MemoryCase>& i) { return std::string(i.param.name); });

TEST(Commit, FailedCopyKeepsTheExtentAndTriesAgain) {
    CommitRig rig;
    rig.place(10, 1, 50, 0xAA);
    int failures = 1;
    rig.dev.set_fault_rule([&failures](const MemoryDevice::Transfer& t) {
        MemoryDevice::Fault f;
        if (t.write && t.offset == 10 * 8 * 512 && failures > 0) {  // the copy home
            --failures;
            f.status = STATUS_IO_DEVICE_ERROR;
        }
        return f;
    });
    ASSERT_EQ(rig.commit(), STATUS_SUCCESS);
    ASSERT_TRUE(rig.finished());
    EXPECT_EQ(rig.filter().last_error().code, kErrCommitTransfer);
    EXPECT_EQ(rig.filter().state(), FilterState::Passthrough);
    EXPECT_TRUE(rig.holds(10, 1, 0xAA));
    EXPECT_EQ(rig.copies(),
              (std::vector<std::pair<std::int64_t, std::int64_t>>{{50, 10}, {50, 10}}));
    rig.expect_ended_clean();
}

TEST(Commit, LargeExtentMovesIn16ClusterChunks) {
    StackRig rig(1, 256);
    rig.protect_range(0, 64);
    rig.place(0, 40, 100, 0x77);
    ASSERT_EQ(rig.control(ctl::kCommit).status, STATUS_SUCCESS);
    ASSERT_TRUE(rig.wait_until([&] { return rig.filter().state() == FilterState::Passthrough; }));
    std::vector<std::size_t> lengths;
    for (const auto& t : rig.dev.log())
        if (t.write) lengths.push_back(t.length / 512);
    EXPECT_EQ(lengths, (std::vector<std::size_t>{16, 16, 8}));
    EXPECT_TRUE(rig.holds(0, 40, 0x77));
}

ctl::CommitProgressRecord progress(StackRig& rig) {
    const Answer a = rig.control(ctl::kGetCommitProgress, {}, ctl::CommitProgressRecord::kSize);
    EXPECT_EQ(a.status, STATUS_SUCCESS);
    EXPECT_EQ(a.information, ctl::CommitProgressRecord::kSize);
    return ctl::CommitProgressRecord::decode(a.out).value_or(ctl::CommitProgressRecord{});
}

TEST(CommitProgress, CountsClustersBroughtHomeOnceEachAsTheCopiesEnd) {
    CommitRig rig(MemoryDevice::Mode::Held);
    const auto before = progress(rig);
    EXPECT_EQ(before.phase, raw(ctl::CommitPhase::None));
    EXPECT_EQ(before.ended, 0u);
    EXPECT_EQ(before.total_clusters, 0u);

    rig.place(0, 20, 44, 0x11);  // 20 clusters in two chunks
    rig.place(30, 1, 35, 0x22);  // a swapped pair: one of them is parked first, counted once
    rig.place(35, 1, 30, 0x33);
    ASSERT_EQ(rig.commit(), STATUS_SUCCESS);
    std::vector<std::uint64_t> seen;
    for (int i = 0; i < 1000 && rig.filter().state() == FilterState::Committing; ++i) {
        const auto p = progress(rig);
        EXPECT_EQ(p.phase, raw(ctl::CommitPhase::Running));
        EXPECT_EQ(p.total_clusters, 22u);
        EXPECT_LE(p.home_clusters, p.total_clusters);
        if (seen.empty() || seen.back() != p.home_clusters) seen.push_back(p.home_clusters);
        rig.dev.release_one();
        rig.settle();
    }
    ASSERT_TRUE(rig.finished());
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_GE(seen.size(), 3u);  // moves in between, not only the start and the end
    const auto after = progress(rig);
    EXPECT_EQ(after.phase, raw(ctl::CommitPhase::Done));
    EXPECT_EQ(after.ended, 1u);
    EXPECT_EQ(after.home_clusters, 22u);
    EXPECT_EQ(after.total_clusters, 22u);
    EXPECT_NE(after.start, 0u);
    EXPECT_EQ(after.start, before.start);  // the same start throughout
    rig.expect_ended_clean();
}

TEST(CommitProgress, AbortedCommitSaysSoAndCountsNothingHome) {
    CommitRig rig(MemoryDevice::Mode::Inline, 64);
    rig.place(10, 1, 20, 0xAA);
    rig.place(20, 1, 10, 0xBB);
    ASSERT_EQ(rig.commit(), STATUS_SUCCESS);
    ASSERT_TRUE(rig.finished());
    const auto p = progress(rig);
    EXPECT_EQ(p.phase, raw(ctl::CommitPhase::Aborted));
    EXPECT_EQ(p.ended, 1u);
    EXPECT_EQ(p.total_clusters, 2u);
    EXPECT_EQ(p.home_clusters, 0u);

    // Still protected: the next commit counts afresh and the count of ends goes on.
    ASSERT_EQ(rig.commit(), STATUS_SUCCESS);
    ASSERT_TRUE(rig.finished());
    EXPECT_EQ(progress(rig).ended, 2u);
}

}  // namespace
}  // namespace zv::drv::testing
