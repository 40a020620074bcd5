// Every loader transfer failed, shortened or not started, and every allocation refused, on
// each path a start can take: each ends with its own code, the online request completed with
// success and nothing of the loader left in the pool. Also: requests arriving during loading.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>

#include "driver/commit_journal.h"
#include "driver/header_write.h"
#include "driver/io_request.h"
#include "tests/driver/loader/loader_rig.h"

namespace zv::drv::loader_test {
namespace {

namespace code = loader_code;
constexpr Geom kGeom{8, 512, 4096};

// The paths a start can take, each prepared on its own copy of a real volume.
// Cut: protected, and the commit mark says a commit was running when the volume stopped.
enum class Path { Fresh, Protect, Remove, Countdown, Cut };

const char* path_name(Path p) {
    switch (p) {
        case Path::Fresh:
            return "Fresh";
        case Path::Protect:
            return "Protect";
        case Path::Remove:
            return "Remove";
        case Path::Countdown:
            return "Countdown";
        case Path::Cut:
            return "Cut";
    }
    return "?";
}

struct Prepared {
    std::vector<std::uint8_t> content;
    FilterState clean_state;
    LastErrorCode clean_code;
    std::vector<std::uint32_t> steps;  // the step each transfer of a clean start belongs to
};

// Content for the path and the steps of a clean start on it, told from the transfer log.
const Prepared* prepare(Path path) {
    static std::map<Path, Prepared> cache;
    if (auto it = cache.find(path); it != cache.end()) return &it->second;
    const auto* image = ntfs_image(kGeom);
    if (!image) return nullptr;
    Volume v(*image, kGeom.sector);
    if (path != Path::Fresh) {
        EXPECT_EQ(v.start().state, FilterState::Passthrough);
        const std::int64_t hc = v.filter->geometry().header_cluster;
        v.stop();
        ProtectionHeader h;
        h.mode = path == Path::Protect || path == Path::Cut ? ProtectionMode::On
                                                            : ProtectionMode::OffForRestarts;
        h.argument = 5;
        std::vector<std::uint8_t> sector(512);
        h.encode(sector);
        if (path == Path::Remove) sector[0] ^= 0xFF;
        v.poke_header(hc, sector);
        if (path == Path::Cut) {
            CommitMark m;
            m.state = CommitMark::State::Running;
            m.sequence = 3;
            std::vector<std::uint8_t> mark(512);
            m.encode(mark);
            v.dev.poke(std::uint64_t(hc) * v.cluster_size() + 512, mark.data(), mark.size());
        }
    }
    Prepared p;
    p.content = v.dev.snapshot();
    v.dev.clear_log();
    const StartResult r = v.start();
    p.clean_state = r.state;
    p.clean_code = r.error.code;
    const auto log = v.dev.log();
    for (std::size_t i = 0; i < log.size(); ++i) {
        std::uint32_t s = 0;
        switch (path) {
            case Path::Fresh: {
                // boot, records, bitmap runs..., bitmap sector, MFT, mirror, header
                const std::size_t n = log.size();
                s = i == 0       ? 1
                    : i == 1     ? 2
                    : i + 4 == n ? 7
                    : i + 3 == n ? 9
                    : i + 2 == n ? 10
                    : i + 1 == n ? 8
                                 : 6;
                break;
            }
            case Path::Protect:
                s = i == 0                ? 1
                    : i == 1              ? 2
                    : i == 2              ? 3
                    : i == 3              ? 12
                    : i + 1 == log.size() ? 4
                                          : 5;
                break;
            case Path::Cut:
                s = i < 3                 ? std::uint32_t(i + 1)
                    : i == 3              ? 12
                    : i == 4              ? 13
                    : i + 1 == log.size() ? 4
                                          : 5;
                break;
            case Path::Remove: {
                static const std::uint32_t order[] = {1, 2, 3, 11, 9, 10};
                s = i < 6 ? order[i] : 0xFF;
                break;
            }
            case Path::Countdown: {
                static const std::uint32_t order[] = {1, 2, 3, 12, 4};
                s = i < 5 ? order[i] : 0xFF;
                break;
            }
        }
        p.steps.push_back(s);
    }
    return &(cache[path] = std::move(p));
}

TEST(LoaderPaths, CleanStartsTakeTheExpectedSteps) {
    const struct {
        Path path;
        FilterState state;
        LastErrorCode code;
        std::size_t transfers;
    } expect[] = {{Path::Fresh, FilterState::Passthrough, kNoError, 7},
                  {Path::Protect, FilterState::Protected, kNoError, 6},
                  {Path::Remove, FilterState::Failed, code::kHeaderStreamRemoved, 6},
                  {Path::Countdown, FilterState::Passthrough, kNoError, 5},
                  {Path::Cut, FilterState::Protected, kErrCommitInterrupted, 7}};
    for (const auto& e : expect) {
        const Prepared* p = prepare(e.path);
        if (!p) ZV_FIXTURE_NEEDS_TOOLS("mkntfs");
        EXPECT_EQ(p->clean_state, e.state) << path_name(e.path);
        EXPECT_EQ(p->clean_code, e.code) << path_name(e.path);
        EXPECT_EQ(p->steps.size(), e.transfers) << path_name(e.path);  // one bitmap run here
    }
}

LastErrorCode short_code(std::uint32_t step) {
    switch (step) {
        case 1:
            return code::kBootSectorUnusable;
        case 2:
            return code::kShortMftRecords;
        case 3:
            return code::kShortHeaderSector;
        case 4:
            return code::kHeaderWriteShort;
        case 5:
            return code::kShortProtectedBitmap;
        case 6:
            return code::kShortNewStreamBitmap;
        case 7:
            return code::kShortBitmapSectorWrite;
        case 8:
            return code::kShortNewHeaderWrite;
        case 9:
            return code::kShortMftRecordWrite;
        case 10:
            return code::kShortMirrorRecordWrite;
        case 11:
            return code::kShortMftReread;
        case 12:
        case 13:
            return code::kShortCommitMark;
    }
    return LastErrorCode{0xFFFFFFFF};
}

// The code for a transfer that could not be sent: by step, and for the first bitmap read of
// a protected load apart from the later ones; the removal path writes record 3 with its own.
LastErrorCode start_code(Path path, std::uint32_t step, bool first_of_step) {
    switch (step) {
        case 1:
            return code::kStartBootSector;
        case 2:
            return code::kStartMftRecords;
        case 3:
            return code::kStartHeaderSector;
        case 4:
            return code::kHeaderWriteNoSubRequest;
        case 5:
            return first_of_step ? code::kStartProtectedBitmapFirst
                                 : code::kStartProtectedBitmapNext;
        case 6:
            return code::kStartNewStreamBitmap;
        case 7:
            return code::kStartBitmapSectorWrite;
        case 8:
            return code::kStartNewHeaderWrite;
        case 9:
            return path == Path::Remove ? code::kStartRemovalRecordWrite
                                        : code::kStartMftRecordWrite;
        case 10:
            return code::kStartMirrorRecordWrite;
        case 11:
            return code::kStartMftReread;
        case 12:
        case 13:
            return code::kStartCommitMark;
    }
    return LastErrorCode{0xFFFFFFFF};
}

enum class Fault { Error, Short, NotSent };

struct FaultCase {
    Path path;
    Fault fault;
};

std::string fault_case_name(const FaultCase& c) {
    const char* kind = c.fault == Fault::Error   ? "Error"
                       : c.fault == Fault::Short ? "Short"
                                                 : "NotSent";
    return std::string(path_name(c.path)) + kind;
}

class TransferFaults : public ::testing::TestWithParam<FaultCase> {};

// Every transfer of the path, one at a time.
TEST_P(TransferFaults, EachTransferEndsWithItsStepsCode) {
    const FaultCase fc = GetParam();
    const Prepared* p = prepare(fc.path);
    if (!p) ZV_FIXTURE_NEEDS_TOOLS("mkntfs");
    for (std::size_t k = 0; k < p->steps.size(); ++k) {
        const std::uint32_t step = p->steps[k];
        SCOPED_TRACE("transfer " + std::to_string(k) + " step " + std::to_string(step));
        Volume v(p->content, kGeom.sector);
        auto count = std::make_shared<std::atomic<std::size_t>>(0);
        if (fc.fault == Fault::NotSent) {
            v.pool.fail(kSubRequestTag, std::int64_t(k), 1);
        } else {
            const bool err = fc.fault == Fault::Error;
            v.dev.set_fault_rule([count, k, err](const MemoryDevice::Transfer& t) {
                MemoryDevice::Fault f;
                if (count->fetch_add(1) != k) return f;
                if (err)
                    f.status = STATUS_IO_DEVICE_ERROR;
                else
                    f.max_bytes = t.length - 1;
                return f;
            });
        }
        const StartResult r = v.start();
        EXPECT_TRUE(r.online_completed);
        EXPECT_EQ(r.online_status, STATUS_SUCCESS);
        LastError want;
        switch (fc.fault) {
            case Fault::Error:
                want = {code::kLowerTransferFailed, raw(STATUS_IO_DEVICE_ERROR), step};
                break;
            case Fault::Short:
                want = {short_code(step), 0, 0};
                break;
            case Fault::NotSent:
                want = {start_code(fc.path, step, k == 0 || p->steps[k - 1] != step), 0, 0};
                break;
        }
        // A cut commit is news that outranks a failed header write: the mark is idle now.
        if (fc.path == Path::Cut && step == 4) want = {kErrCommitInterrupted, 0, 0};
        EXPECT_EQ(r.error.code, want.code);
        EXPECT_EQ(r.error.detail1, want.detail1);
        EXPECT_EQ(r.error.detail2, want.detail2);
        // A failed header write keeps what the loader decided; anything else fails the start.
        EXPECT_EQ(r.state, step == 4 ? p->clean_state : FilterState::Failed);
        v.stop();
        v.pool.clear_failures();
        EXPECT_EQ(v.pool.outstanding(), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    AllPaths, TransferFaults,
    ::testing::Values(
        FaultCase{Path::Fresh, Fault::Error}, FaultCase{Path::Fresh, Fault::Short},
        FaultCase{Path::Fresh, Fault::NotSent}, FaultCase{Path::Protect, Fault::Error},
        FaultCase{Path::Protect, Fault::Short}, FaultCase{Path::Protect, Fault::NotSent},
        FaultCase{Path::Remove, Fault::Error}, FaultCase{Path::Remove, Fault::Short},
        FaultCase{Path::Remove, Fault::NotSent}, FaultCase{Path::Countdown, Fault::Error},
        FaultCase{Path::Countdown, Fault::Short}, FaultCase{Path::Countdown, Fault::NotSent},
        FaultCase{Path::Cut, Fault::Error}, FaultCase{Path::Cut, Fault::Short},
        FaultCase{Path::Cut, Fault::NotSent}),
    [](const auto& info) { return fault_case_name(info.param); });

struct PoolCase {
    const char* name;
    Path path;
    std::uint32_t tag;
    std::int64_t skip;  // allocations of the tag that succeed first
    LastErrorCode code;
    bool keeps_state;  // the loader's header write: the decided state stays
};

class PoolFaults : public ::testing::TestWithParam<PoolCase> {};

TEST_P(PoolFaults, MissingMemoryEndsWithItsCode) {
    const PoolCase c = GetParam();
    const Prepared* p = prepare(c.path);
    if (!p) ZV_FIXTURE_NEEDS_TOOLS("mkntfs");
    Volume v(p->content, kGeom.sector);
    v.pool.fail(c.tag, c.skip, 1);
    const StartResult r = v.start();
    EXPECT_EQ(r.online_status, STATUS_SUCCESS);
    EXPECT_EQ(r.error.code, c.code);
    EXPECT_EQ(r.error.detail1, 0u);
    EXPECT_EQ(r.state, c.keeps_state ? p->clean_state : FilterState::Failed);
    EXPECT_EQ(v.pool.failures(), 1u);
    v.stop();
    EXPECT_EQ(v.pool.outstanding(), 0u);
}

constexpr std::uint32_t kBuf = kIoBufferTag;
constexpr std::uint32_t kReq = kIoRequestTag;

INSTANTIATE_TEST_SUITE_P(
    Allocations, PoolFaults,
    ::testing::Values(
        PoolCase{"IoRequest", Path::Fresh, kReq, 0, code::kNoMemBootSector, false},
        PoolCase{"BootBuffer", Path::Fresh, kBuf, 0, code::kNoMemBootSector, false},
        PoolCase{"RecordBuffer", Path::Fresh, kBuf, 1, code::kNoMemMftRecords, false},
        PoolCase{"RunScratch", Path::Fresh, kLoaderRunsTag, 0, code::kNoMemMftRecords, false},
        PoolCase{"RunCopy", Path::Fresh, kLoaderRunsTag, 1, code::kNoMemMftRecords, false},
        PoolCase{"FilterRunList", Path::Fresh, kRunListTag, 0, code::kNoMemMftRecords, false},
        PoolCase{"NewStreamBitmap", Path::Fresh, kBitmapTag, 0, code::kNoMemNewStreamBitmap, false},
        PoolCase{"HeaderBuffer", Path::Protect, kBuf, 2, code::kNoMemHeader, false},
        PoolCase{"FreeMap", Path::Protect, kBitmapTag, 0, code::kNoMemFreeMap, false},
        PoolCase{"TargetMap", Path::Protect, kBitmapTag, 1, code::kNoMemTargetMap, false},
        PoolCase{"ProtectHeaderWriteRecord", Path::Protect, kReq, 1, code::kHeaderWriteNoRequest,
                 true},
        PoolCase{"ProtectHeaderWriteBuffer", Path::Protect, kBuf, 3, code::kHeaderWriteNoBuffer,
                 true},
        PoolCase{"RereadBuffer", Path::Remove, kBuf, 3, code::kNoMemMftReread, false},
        PoolCase{"CountdownHeaderWriteRecord", Path::Countdown, kReq, 1,
                 code::kHeaderWriteNoRequest, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Reads and writes sent while the loader runs wait at the gate and run afterwards, in order,
// under the state loading ended in.
TEST(Loading, RequestsWaitAndRunAfterwards) {
    for (const Path path : {Path::Protect, Path::Fresh}) {
        SCOPED_TRACE(path_name(path));
        const Prepared* p = prepare(path);
        if (!p) ZV_FIXTURE_NEEDS_TOOLS("mkntfs");
        Volume v(p->content, kGeom.sector, MemoryDevice::Mode::Held);
        v.start(false);
        // The MFT's first cluster is in use: a protected start puts the write elsewhere.
        const auto geometry = ntfs::check_boot_sector(v.bytes(0, 512), 512);
        ASSERT_TRUE(geometry);
        const std::uint64_t at = geometry->mft_cluster * 4096;
        std::vector<std::uint8_t> first(4096), written(4096, 0x3C), second(4096);
        auto make = [at](MajorFunction m, std::vector<std::uint8_t>& b) {
            auto r = std::make_unique<Request>(m);
            r->buffer = b.data();
            r->offset = at;
            r->length = 4096;
            return r;
        };
        auto r1 = make(MajorFunction::Read, first);
        auto w = make(MajorFunction::Write, written);
        auto r2 = make(MajorFunction::Read, second);
        for (Request* r : {r1.get(), w.get(), r2.get()})
            EXPECT_EQ(v.filter->dispatch(*r), STATUS_PENDING);

        // Let the loader's transfers through one by one: ours stay at the gate meanwhile.
        while (!v.online->completed()) {
            EXPECT_EQ(v.filter->gate().waiting(), 3u);
            ASSERT_EQ(v.dev.held_count(), 1u);
            ASSERT_TRUE(v.dev.release_one());
        }
        const auto original = v.bytes(at, 4096);  // as loading left it
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (!(r1->completed() && w->completed() && r2->completed()) &&
               std::chrono::steady_clock::now() < deadline) {
            v.dev.release_all();
            v.filter->flush_dpcs();
        }
        for (Request* r : {r1.get(), w.get(), r2.get()}) {
            ASSERT_TRUE(r->completed());
            EXPECT_EQ(r->status, STATUS_SUCCESS);
        }
        EXPECT_EQ(first, original);
        EXPECT_EQ(second, written);
        if (path == Path::Protect) {
            EXPECT_EQ(v.filter->state(), FilterState::Protected);
            EXPECT_EQ(v.bytes(at, 4096), original);  // redirected
        } else {
            EXPECT_EQ(v.filter->state(), FilterState::Passthrough);
            EXPECT_EQ(v.bytes(at, 4096), written);  // straight down
        }
    }
}

// Completions from another thread carry the chain just as well.
TEST(Loading, WorkerCompletions) {
    for (const Path path : {Path::Fresh, Path::Protect, Path::Remove, Path::Countdown}) {
        const Prepared* p = prepare(path);
        if (!p) ZV_FIXTURE_NEEDS_TOOLS("mkntfs");
        Volume v(p->content, kGeom.sector, MemoryDevice::Mode::Worker);
        const StartResult r = v.start();
        EXPECT_EQ(r.state, p->clean_state) << path_name(path);
        EXPECT_EQ(r.error.code, p->clean_code) << path_name(path);
        v.stop();
        EXPECT_EQ(v.pool.outstanding(), 0u);
    }
}

// One loader serves one volume at a time.
TEST(Loading, SecondStartWhileRunningIsRefused) {
    const Prepared* p = prepare(Path::Protect);
    if (!p) ZV_FIXTURE_NEEDS_TOOLS("mkntfs");
    Volume v(p->content, kGeom.sector, MemoryDevice::Mode::Held);
    v.start(false);
    ASSERT_TRUE(v.loader->running());
    MemoryDevice other(512, 1 << 20);
    std::unique_ptr<VolumeFilter> f2;
    ASSERT_EQ(VolumeFilter::add_device(v.pool, &other, f2), STATUS_SUCCESS);
    f2->set_loader(v.loader.get());
    Request online(MajorFunction::DeviceControl);
    online.control_code = kIoctlVolumeOnline;
    f2->dispatch(online);
    ASSERT_TRUE(online.wait_for(5s));
    EXPECT_EQ(f2->state(), FilterState::Failed);
    EXPECT_EQ(f2->last_error().code, kErrNoLoader);
    f2.reset();
    while (!v.online->completed()) v.dev.release_all();
    const StartResult r = v.finish();
    EXPECT_EQ(r.state, FilterState::Protected);
}

}  // namespace
}  // namespace zv::drv::loader_test
