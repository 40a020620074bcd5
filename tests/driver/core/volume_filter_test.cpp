#include "driver/volume_filter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "filter_rig.h"

namespace zv::drv {
namespace {

using testing::Io;
using testing::pattern;
using testing::Rig;
using Transfer = MemoryDevice::Transfer;

// A last error takes a code of its own type: a status, or a number that may be one, is
// refused by the compiler, while the details stay plain numbers.
template <class Code, class Detail = std::uint32_t>
concept SetsLastError = requires(VolumeFilter& f, Code c, Detail d) {
    f.set_last_error(c, d, d);
    f.enter_failed(c, d, d);
};
static_assert(SetsLastError<LastErrorCode>);
static_assert(SetsLastError<LastErrorCode, std::uint32_t>);
static_assert(!SetsLastError<NtStatus>);
static_assert(!SetsLastError<std::uint32_t>);
static_assert(!SetsLastError<int>);
static_assert(!SetsLastError<LastErrorCode, NtStatus>);  // raw(status) says it is a number

bool same(const Transfer& t, bool write, std::int64_t sector, std::int64_t sectors) {
    return t.write == write && t.offset == std::uint64_t(sector) * 512 &&
           t.length == std::size_t(sectors) * 512;
}

TEST(VolumeFilter, OneSectorIntoAFreshClusterIsWrittenThenFilledHeadFirst) {
    Rig rig(8, 64);
    rig.protect_range(0, 10);  // clusters 0..9 in use; the first free one is 10
    const auto old = pattern(8, 0x40);
    rig.dev.poke(5 * 8 * 512, old.data(), old.size());
    rig.dev.clear_log();

    const auto one = pattern(1, 0x99);
    ASSERT_EQ(rig.write(5 * 8 + 3, one), STATUS_SUCCESS);
    EXPECT_EQ(rig.last_information, 512u);

    const auto log = rig.dev.log();
    ASSERT_EQ(log.size(), 5u);
    EXPECT_TRUE(same(log[0], true, 10 * 8 + 3, 1));  // the data, at its new place
    EXPECT_TRUE(same(log[1], false, 5 * 8, 3));      // head from the old place
    EXPECT_TRUE(same(log[2], true, 10 * 8, 3));
    EXPECT_TRUE(same(log[3], false, 5 * 8 + 4, 4));  // then the tail
    EXPECT_TRUE(same(log[4], true, 10 * 8 + 4, 4));

    std::vector<std::uint8_t> got;
    ASSERT_EQ(rig.read(5 * 8, 8, got), STATUS_SUCCESS);
    auto want = old;
    std::memcpy(want.data() + 3 * 512, one.data(), 512);
    EXPECT_EQ(got, want);
    std::vector<std::uint8_t> home(8 * 512);
    rig.dev.peek(5 * 8 * 512, home.data(), home.size());
    EXPECT_EQ(home, old);  // the cluster's own place is untouched
}

TEST(VolumeFilter, ConsecutiveWritesGrowOneExtent) {
    Rig rig(8, 256);
    rig.protect_range(96, 16);  // 100..107 in use, free space right after the first target
    ASSERT_EQ(rig.write(100 * 8, pattern(32, 1)), STATUS_SUCCESS);
    ASSERT_EQ(rig.write(104 * 8, pattern(32, 2)), STATUS_SUCCESS);
    std::lock_guard g(rig.filter->store().map_lock);
    ASSERT_EQ(rig.filter->store().extents.size(), 1u);
    const Extent* e = rig.filter->store().extents.find(100);
    EXPECT_EQ(e->start, 100);
    EXPECT_EQ(e->count, 8);
}

TEST(VolumeFilter, WriteSpanningAnExtentAndUnmappedClustersGoesPieceByPiece) {
    Rig rig(8, 64);
    rig.protect_range(0, 32);
    ASSERT_EQ(rig.write(10 * 8, pattern(8, 3)), STATUS_SUCCESS);  // cluster 10 -> 32
    rig.dev.clear_log();
    const auto data = pattern(5 * 8, 4);
    ASSERT_EQ(rig.write(8 * 8, data), STATUS_SUCCESS);  // clusters 8..12
    EXPECT_EQ(rig.last_information, data.size());       // reported once, in full
    const auto log = rig.dev.log();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_TRUE(same(log[0], true, 33 * 8, 16));  // 8..9 in fresh space
    EXPECT_TRUE(same(log[1], true, 32 * 8, 8));   // 10 where it already lives
    EXPECT_TRUE(same(log[2], true, 35 * 8, 16));  // 11..12 in fresh space
    std::vector<std::uint8_t> got;
    ASSERT_EQ(rig.read(8 * 8, 5 * 8, got), STATUS_SUCCESS);
    EXPECT_EQ(got, data);
}

// Two aligned requests in flight; an unaligned one arrives, closes the gate, waits for
// both, runs alone; a request behind it waits too; then the gate opens again.
class RunAlone : public ::testing::TestWithParam<MajorFunction> {};

TEST_P(RunAlone, PartialClusterRequestWaitsForEverythingInFlight) {
    Rig rig(8, 64, MemoryDevice::Mode::Held);
    rig.protect({});
    Io a(MajorFunction::Write, 0, 16), b(MajorFunction::Write, 32, 16);
    Io c(GetParam(), 10 * 8 + 1, 1), d(MajorFunction::Read, 20 * 8, 8);
    EXPECT_EQ(rig.filter->dispatch(*a.request), STATUS_PENDING);
    EXPECT_EQ(rig.filter->dispatch(*b.request), STATUS_PENDING);
    EXPECT_EQ(rig.dev.held_count(), 2u);  // both run concurrently
    EXPECT_EQ(rig.filter->dispatch(*c.request), STATUS_PENDING);
    EXPECT_TRUE(rig.filter->gate().closed());
    EXPECT_EQ(rig.dev.held_count(), 2u);  // c waits
    EXPECT_EQ(rig.filter->gate().waiting(), 1u);

    ASSERT_TRUE(rig.dev.release_one(0));
    rig.settle();
    EXPECT_EQ(rig.dev.held_count(), 1u);  // still waiting for b
    ASSERT_TRUE(rig.dev.release_one(0));
    rig.settle();
    ASSERT_EQ(rig.dev.held_count(), 1u);  // c now runs, alone
    EXPECT_TRUE(same(rig.dev.held()[0], GetParam() == MajorFunction::Write, 10 * 8 + 1, 1));

    EXPECT_EQ(rig.filter->dispatch(*d.request), STATUS_PENDING);  // behind the closed gate
    EXPECT_EQ(rig.filter->gate().waiting(), 1u);
    while (!c.request->completed()) {
        ASSERT_EQ(rig.dev.held_count(), 1u);  // never anything beside c
        ASSERT_TRUE(rig.dev.release_one(0));
        rig.settle();
    }
    EXPECT_EQ(c.request->status, STATUS_SUCCESS);
    ASSERT_EQ(rig.dev.held_count(), 1u);  // d
    rig.dev.release_all();
    rig.settle();
    EXPECT_TRUE(d.request->completed());
    EXPECT_FALSE(rig.filter->gate().closed());
    EXPECT_EQ(rig.filter->gate().in_flight(), 0);
    for (auto* io : {&a, &b}) EXPECT_EQ(io->request->status, STATUS_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(ReadAndWrite, RunAlone,
                         ::testing::Values(MajorFunction::Write, MajorFunction::Read));

TEST(VolumeFilter, BeforeOnlineReadsGoDownAndWritesAreRefused) {
    Rig rig(8, 64);
    std::vector<std::uint8_t> got;
    EXPECT_EQ(rig.read(0, 8, got), STATUS_SUCCESS);
    EXPECT_EQ(rig.write(0, pattern(8, 1)), STATUS_VERIFY_REQUIRED);
    const auto fwd = rig.dev.forwarded();
    ASSERT_EQ(fwd.size(), 1u);
    EXPECT_EQ(fwd[0].major, MajorFunction::Read);
    EXPECT_TRUE(rig.dev.log().size() == 1 && !rig.dev.log()[0].write);
}

// Requests that arrive while the loader runs wait and run one by one, in order, under the
// state loading ended in.
class DuringLoading : public ::testing::TestWithParam<FilterState> {};

TEST_P(DuringLoading, RequestsWaitAndRunInOrderAfterwards) {
    Rig rig(8, 64);
    Request* online = nullptr;
    ASSERT_EQ(rig.online([&](VolumeFilter&, Request& r) { online = &r; }), STATUS_PENDING);
    ASSERT_NE(online, nullptr);
    EXPECT_EQ(rig.filter->state(), FilterState::Loading);

    Io w1(MajorFunction::Write, 0, 8), r1(MajorFunction::Read, 8, 8),
        w2(MajorFunction::Write, 16, 8);
    for (auto* io : {&w1, &r1, &w2}) EXPECT_EQ(rig.filter->dispatch(*io->request), STATUS_PENDING);
    rig.settle();
    EXPECT_TRUE(rig.dev.log().empty());
    EXPECT_EQ(rig.filter->gate().waiting(), 3u);
    EXPECT_FALSE(online->completed());

    VolumeFilter& f = *rig.filter;
    f.set_geometry(512, 8, 64 * 8, testing::kSerial);
    if (GetParam() == FilterState::Protected) {
        ClusterBitmap fm;
        ASSERT_TRUE(fm.allocate(rig.pool, 8));
        fm.set_range(0, 4);  // clusters 0..3 in use: the writes are redirected
        ASSERT_EQ(f.enter_protected(std::move(fm)), STATUS_SUCCESS);
    } else if (GetParam() == FilterState::Passthrough) {
        f.enter_passthrough();
    } else {
        f.enter_failed(LastErrorCode{1}, 2, 0);
    }
    f.loading_finished(*online);
    EXPECT_TRUE(online->completed());
    EXPECT_EQ(online->status, STATUS_SUCCESS);
    rig.settle();

    for (auto* io : {&w1, &r1, &w2}) {
        ASSERT_TRUE(io->request->completed());
        EXPECT_EQ(io->request->status, STATUS_SUCCESS);
    }
    const auto log = rig.dev.log();
    ASSERT_EQ(log.size(), 3u);
    const bool redirected = GetParam() == FilterState::Protected;
    EXPECT_TRUE(same(log[0], true, redirected ? 4 * 8 : 0, 8));
    EXPECT_TRUE(same(log[1], false, 8, 8));
    EXPECT_TRUE(same(log[2], true, redirected ? 5 * 8 : 16, 8));
    EXPECT_EQ(rig.dev.forwarded().size(), redirected ? 1u : 4u);  // online (+ passed down)
    EXPECT_FALSE(rig.filter->gate().closed());
}

INSTANTIATE_TEST_SUITE_P(EndStates, DuringLoading,
                         ::testing::Values(FilterState::Protected, FilterState::Passthrough,
                                           FilterState::Failed));

TEST(VolumeFilter, CancelAtTheGateLeavesTheOthersInOrder) {
    Rig rig(8, 64);
    Request* online = nullptr;
    rig.online([&](VolumeFilter&, Request& r) { online = &r; });
    Io a(MajorFunction::Write, 0, 8), b(MajorFunction::Write, 8, 8), c(MajorFunction::Write, 16, 8);
    for (auto* io : {&a, &b, &c}) rig.filter->dispatch(*io->request);
    b.request->cancel();
    ASSERT_TRUE(b.request->completed());
    EXPECT_EQ(b.request->status, STATUS_CANCELLED);
    EXPECT_EQ(rig.filter->gate().waiting(), 2u);

    rig.filter->set_geometry(512, 8, 64 * 8, testing::kSerial);
    ClusterBitmap fm;
    ASSERT_TRUE(fm.allocate(rig.pool, 8));
    ASSERT_EQ(rig.filter->enter_protected(std::move(fm)), STATUS_SUCCESS);
    rig.filter->loading_finished(*online);
    rig.settle();
    c.request->cancel();  // too late: it has run
    EXPECT_EQ(a.request->status, STATUS_SUCCESS);
    EXPECT_EQ(c.request->status, STATUS_SUCCESS);
    const auto log = rig.dev.log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_TRUE(same(log[0], true, 0, 8));
    EXPECT_TRUE(same(log[1], true, 16, 8));
}

std::vector<std::uint8_t> trim_input(std::uint32_t action) {
    std::vector<std::uint8_t> in(28, 0);
    in[0] = 28;
    std::memcpy(in.data() + 4, &action, 4);
    return in;
}

TEST(VolumeFilter, TrimNeverReachesAProtectedDisk) {
    struct Case {
        bool protect;
        std::uint32_t action;
        bool reaches_disk;
    };
    for (const Case& k : {Case{true, 9, false}, Case{true, 9 | kDsmActionNonDestructive, true},
                          Case{false, 9, true}}) {
        Rig rig(8, 64);
        if (k.protect)
            rig.protect({});
        else
            rig.passthrough();
        auto in = trim_input(k.action);
        Request r(MajorFunction::DeviceControl);
        r.control_code = kIoctlManageDataSetAttributes;
        r.system_buffer = in.data();
        r.input_length = std::uint32_t(in.size());
        rig.filter->dispatch(r);
        ASSERT_TRUE(r.completed());
        EXPECT_EQ(r.status, STATUS_SUCCESS);
        bool seen = false;
        for (auto& f : rig.dev.forwarded()) seen |= f.control_code == kIoctlManageDataSetAttributes;
        EXPECT_EQ(seen, k.reaches_disk) << k.protect << " " << k.action;
    }
}

std::vector<std::uint8_t> boot_sector(const char* oem, std::uint64_t serial, bool signature) {
    std::vector<std::uint8_t> s(512, 0);
    std::memcpy(s.data() + 3, oem, 8);
    std::memcpy(s.data() + 72, &serial, 8);
    if (signature) {
        s[510] = 0x55;
        s[511] = 0xAA;
    }
    return s;
}

TEST(VolumeFilter, BootSectorWatchWhilePassthrough) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> sector;
        bool fails;
    };
    const std::vector<Case> cases = {
        {"same volume", boot_sector("NTFS    ", testing::kSerial, true), false},
        {"other serial", boot_sector("NTFS    ", testing::kSerial + 1, true), true},
        {"no signature", boot_sector("NTFS    ", testing::kSerial, false), true},
        {"not NTFS", boot_sector("MSDOS5.0", testing::kSerial, true), true},
    };
    for (const auto& k : cases) {
        Rig rig(8, 64);
        rig.passthrough();
        auto data = k.sector;
        data.resize(8 * 512);
        EXPECT_EQ(rig.write(0, data), STATUS_SUCCESS) << k.what;
        EXPECT_EQ(rig.filter->state(), k.fails ? FilterState::Failed : FilterState::Passthrough)
            << k.what;
        EXPECT_EQ(rig.filter->last_error().code, k.fails ? kErrForeignBootSector : kNoError)
            << k.what;
        EXPECT_EQ(rig.events.all(), k.fails ? std::vector<std::uint32_t>{EvStateChanged | EvFailed}
                                            : std::vector<std::uint32_t>{})
            << k.what;
        std::vector<std::uint8_t> on_disk(512);
        rig.dev.peek(0, on_disk.data(), 512);
        EXPECT_EQ(on_disk, k.sector) << k.what;  // passed down in every case
    }
    Rig rig(8, 64);
    rig.passthrough();
    EXPECT_EQ(rig.write(0, {}), STATUS_INVALID_PARAMETER);  // shorter than a sector at 0
}

// --- the one begin of a commit, and its end ---------------------------------------------

// Holds each commit (the DPC's unit with it) until told to end it.
class HeldCommit final : public CommitHandler {
  public:
    void commit_step(VolumeFilter& f) override {
        steps.fetch_add(1);
        if (!end.load()) return;
        std::unique_lock g(f.store().map_lock);
        f.end_commit(g, true);
    }
    std::atomic<bool> end{false};
    std::atomic<int> steps{0};
};

// 64 clusters of 8 sectors of `ss` bytes, Protected, with the volume's layout recorded as
// `recorded` says.
struct CommitStartRig {
    CommitStartRig(std::uint32_t ss, const VolumeGeometry& recorded)
        : dev(ss, std::uint64_t(64) * 8 * ss) {
        EXPECT_EQ(VolumeFilter::add_device(pool, &dev, filter), STATUS_SUCCESS);
        filter->set_commit_handler(&commit);
        filter->set_event_sink(&events);
        filter->set_loader(&loader);
        loader.script = [this, recorded](VolumeFilter& f, Request& r) {
            f.set_geometry(recorded);
            ClusterBitmap fm;
            EXPECT_TRUE(fm.allocate(pool, 8));
            EXPECT_EQ(f.enter_protected(std::move(fm)), STATUS_SUCCESS);
            f.loading_finished(r);
        };
        Request online(MajorFunction::DeviceControl);
        online.control_code = kIoctlVolumeOnline;
        filter->dispatch(online);
        online.wait();
        filter->flush_dpcs();
        EXPECT_EQ(filter->state(), FilterState::Protected);
    }
    ~CommitStartRig() {
        if (filter->state() == FilterState::Committing) end_commit();
        filter.reset();
        EXPECT_EQ(pool.outstanding(), 0u);
    }
    // Lets the running commit end, and waits for its end.
    void end_commit() {
        // The first step has run and kept the DPC's unit; the retry's run ends the commit.
        for (int i = 0; i < 5000 && commit.steps.load() == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        filter->flush_dpcs();
        commit.end = true;
        filter->schedule_retry(std::chrono::milliseconds(0));
        for (int i = 0; i < 5000 && filter->state() == FilterState::Committing; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        filter->flush_dpcs();
        filter->flush_dpcs();
    }

    CountingPool pool;
    MemoryDevice dev;
    testing::ScriptLoader loader;
    testing::RecordingEvents events;
    HeldCommit commit;
    std::unique_ptr<VolumeFilter> filter;
};

VolumeGeometry recorded(std::uint32_t sector_size) {
    VolumeGeometry g;
    g.sector_size = sector_size;
    g.sectors_per_cluster = 8;
    g.cluster_size = 8 * sector_size;
    g.total_sectors = 64 * 8;
    g.serial_number = testing::kSerial;
    return g;
}

// The copy moves kCommitChunkClusters clusters of the store's, in sectors of the device:
// that is the buffer, whatever cluster size the geometry record carries. (The loader's
// resume sized it as 16 x the recorded cluster size: the same where the boot sector's sector
// size is the device's, as the loader demands, but 8 times short of the copy here.)
TEST(VolumeFilterCommit, BeginHoldsOneCopysChunkInTheDevicesSectors) {
    for (const std::uint32_t recorded_ss : {4096u, 512u}) {
        CommitStartRig rig(4096, recorded(recorded_ss));
        const std::size_t before = rig.pool.outstanding_bytes();
        const auto begun = rig.filter->begin_commit(VolumeFilter::CommitKind::Requested);
        ASSERT_EQ(begun.status, STATUS_SUCCESS);
        EXPECT_EQ(rig.pool.outstanding(kCommitBufferTag), 1u);
        EXPECT_EQ(rig.pool.outstanding_bytes() - before,
                  std::size_t(kCommitChunkClusters) * 8 * 4096)
            << "recorded sector size " << recorded_ss;
        rig.end_commit();
        EXPECT_EQ(rig.pool.outstanding(kCommitBufferTag), 0u);
    }
}

// One commit at a time: a second begin (a commit request while the loader resumes one, say)
// neither takes a second buffer nor a second hold on the remove lock.
TEST(VolumeFilterCommit, ASecondBeginIsRefusedAndTheEndGivesEverythingBack) {
    CommitStartRig rig(512, recorded(512));
    EXPECT_EQ(rig.filter->remove_lock().holders(), 1);
    EXPECT_EQ(rig.filter->commit_buffer(), nullptr);
    const auto first = rig.filter->begin_commit(VolumeFilter::CommitKind::Requested);
    EXPECT_EQ(first.status, STATUS_SUCCESS);
    EXPECT_EQ(first.error, kNoError);
    EXPECT_EQ(rig.filter->state(), FilterState::Committing);
    EXPECT_NE(rig.filter->commit_buffer(), nullptr);
    EXPECT_FALSE(rig.filter->commit_cursor().has_value());
    EXPECT_FALSE(rig.filter->commit_resumed());
    EXPECT_EQ(rig.filter->remove_lock().holders(), 2);  // the device's and the commit's

    const auto second = rig.filter->begin_commit(VolumeFilter::CommitKind::Requested);
    EXPECT_EQ(second.status, STATUS_DEVICE_BUSY);
    EXPECT_EQ(second.error, kNoError);
    EXPECT_FALSE(rig.filter->commit_resumed());
    // The loader's resume finding it there: the running commit takes over the mark.
    const auto resumed = rig.filter->begin_commit(VolumeFilter::CommitKind::Resumed);
    EXPECT_EQ(resumed.status, STATUS_DEVICE_BUSY);
    EXPECT_EQ(resumed.error, kNoError);
    EXPECT_TRUE(rig.filter->commit_resumed());
    EXPECT_EQ(rig.pool.outstanding(kCommitBufferTag), 1u);
    EXPECT_EQ(rig.filter->remove_lock().holders(), 2);
    EXPECT_EQ(rig.events.all().size(), 1u);  // one EvCommitStarted

    rig.end_commit();
    EXPECT_EQ(rig.filter->state(), FilterState::Passthrough);
    EXPECT_EQ(rig.filter->commit_buffer(), nullptr);
    EXPECT_EQ(rig.pool.outstanding(kCommitBufferTag), 0u);
    EXPECT_EQ(rig.filter->remove_lock().holders(), 1);
    EXPECT_FALSE(rig.filter->gate().closed());
    EXPECT_EQ(rig.filter->gate().in_flight(), 0);
    EXPECT_EQ(rig.events.all(), (std::vector<std::uint32_t>{EvCommitStarted | EvStateChanged,
                                                            EvCommitDone | EvStateChanged}));
    EXPECT_EQ(rig.filter->begin_commit(VolumeFilter::CommitKind::Requested).status,
              STATUS_INVALID_DEVICE_STATE);
}

TEST(VolumeFilterCommit, ABeginWithoutItsBufferChangesNothing) {
    CommitStartRig rig(512, recorded(512));
    rig.pool.fail(kCommitBufferTag, 0, 1);
    const auto refused = rig.filter->begin_commit(VolumeFilter::CommitKind::Requested);
    EXPECT_EQ(refused.status, STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_EQ(refused.error, kErrCommitNoBuffer);
    EXPECT_EQ(rig.filter->last_error().code, kErrCommitNoBuffer);
    EXPECT_EQ(rig.filter->state(), FilterState::Protected);
    EXPECT_EQ(rig.filter->remove_lock().holders(), 1);
    EXPECT_FALSE(rig.filter->gate().closed());
    EXPECT_TRUE(rig.events.all().empty());

    // The loader's resume: the same begin, and the commit knows it inherited a mark.
    const auto resumed = rig.filter->begin_commit(VolumeFilter::CommitKind::Resumed);
    EXPECT_EQ(resumed.status, STATUS_SUCCESS);
    EXPECT_TRUE(rig.filter->commit_resumed());
    rig.filter->own_mark_written();
    EXPECT_FALSE(rig.filter->commit_resumed());
    rig.end_commit();
    EXPECT_EQ(rig.pool.outstanding(kCommitBufferTag), 0u);
}

}  // namespace
}  // namespace zv::drv
