// The header write on its own: what lands on the disk, how the request is answered, and
// what a failure leaves behind.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "driver/header_write.h"
#include "driver/io_request.h"
#include "driver/loader_codes.h"
#include "driver/protection_header.h"
#include "driver/volume_filter.h"
#include "testing/counting_pool.h"
#include "testing/memory_device.h"

namespace zv::drv {
namespace {

namespace code = loader_code;
using namespace std::chrono_literals;

constexpr std::int64_t kHeaderCluster = 37;

struct DoneLog {
    int calls = 0;
    NtStatus status = STATUS_SUCCESS;
    static void record(VolumeFilter&, NtStatus st, void* ctx) {
        auto* self = static_cast<DoneLog*>(ctx);
        ++self->calls;
        self->status = st;
    }
};

// A loaded volume of 64 clusters of 8 sectors whose header lives in cluster 37.
struct HeaderRig {
    explicit HeaderRig(std::uint32_t sector = 512,
                       MemoryDevice::Mode mode = MemoryDevice::Mode::Inline)
        : sector(sector), dev(sector, std::uint64_t(64) * 8 * sector, mode) {
        EXPECT_EQ(VolumeFilter::add_device(pool, &dev, filter), STATUS_SUCCESS);
        VolumeGeometry g;
        g.sector_size = sector;
        g.sectors_per_cluster = 8;
        g.cluster_size = 8 * sector;
        g.total_sectors = 64 * 8;
        g.header_cluster = kHeaderCluster;
        filter->set_geometry(g);
        filter->set_state(FilterState::Passthrough);
        PersistedSettings s;
        s.mode = ProtectionMode::OffForRestarts;
        s.mode_argument = 5;
        s.drive_selection = 2;
        s.password_digest.fill(0xA5);
        s.reserved76[254] = 0x42;
        s.job_flag = 7;
        s.spare = {11, 12};
        filter->replace_settings(s);
        baseline = pool.outstanding();
    }
    ~HeaderRig() { filter.reset(); }

    // A change request as control routing hands it over: remove lock held for it.
    std::unique_ptr<Request> change_request() {
        auto r = std::make_unique<Request>(MajorFunction::DeviceControl);
        EXPECT_EQ(filter->remove_lock().acquire(), STATUS_SUCCESS);
        return r;
    }
    std::vector<std::uint8_t> header_sector() const {
        std::vector<std::uint8_t> b(sector);
        dev.peek(std::uint64_t(kHeaderCluster) * 8 * sector, b.data(), b.size());
        return b;
    }
    std::vector<std::uint8_t> expected_sector() const {
        std::vector<std::uint8_t> b(sector);
        EXPECT_TRUE(ProtectionHeader::from_settings(filter->settings()).encode(b));
        return b;
    }

    std::uint32_t sector;
    CountingPool pool;
    MemoryDevice dev;
    std::unique_ptr<VolumeFilter> filter;
    std::size_t baseline = 0;
};

class HeaderWriteModes
    : public ::testing::TestWithParam<std::tuple<std::uint32_t, MemoryDevice::Mode>> {};

TEST_P(HeaderWriteModes, WritesTheSettingsAndAnswersTheRequest) {
    const auto [sector, mode] = GetParam();
    HeaderRig rig(sector, mode);
    auto req = rig.change_request();
    DoneLog done;
    ASSERT_EQ(header_write(*rig.filter, req.get(), true, &DoneLog::record, &done), STATUS_PENDING);
    ASSERT_TRUE(req->wait_for(5s));
    rig.dev.wait_idle();
    EXPECT_TRUE(req->pending());
    EXPECT_EQ(req->status, STATUS_SUCCESS);
    EXPECT_EQ(done.calls, 1);
    EXPECT_EQ(done.status, STATUS_SUCCESS);
    EXPECT_EQ(rig.header_sector(), rig.expected_sector());
    ProtectionHeader back;
    ASSERT_EQ(ProtectionHeader::decode(rig.header_sector(), back), zv::drv::kNoError);
    EXPECT_EQ(back.to_settings().mode_argument, 5u);
    EXPECT_EQ(back.reserved.back(), 0x42);
    // One transfer of one sector, straight to the header cluster.
    const auto log = rig.dev.log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_TRUE(log[0].write);
    EXPECT_EQ(log[0].offset, std::uint64_t(kHeaderCluster) * 8 * sector);
    EXPECT_EQ(log[0].length, sector);
    EXPECT_EQ(rig.pool.outstanding(), rig.baseline);
    EXPECT_EQ(rig.filter->state(), FilterState::Passthrough);
    EXPECT_EQ(rig.filter->remove_lock().holders(), 1);  // only the device's own hold
}

INSTANTIATE_TEST_SUITE_P(SectorsAndCompletion, HeaderWriteModes,
                         ::testing::Combine(::testing::Values(512u, 4096u),
                                            ::testing::Values(MemoryDevice::Mode::Inline,
                                                              MemoryDevice::Mode::Worker)));

TEST(HeaderWrite, WithoutARequestOnlyTheCallbackHears) {
    HeaderRig rig;
    DoneLog done;
    ASSERT_EQ(header_write(*rig.filter, nullptr, false, &DoneLog::record, &done), STATUS_PENDING);
    EXPECT_EQ(done.calls, 1);
    EXPECT_EQ(done.status, STATUS_SUCCESS);
    EXPECT_EQ(rig.header_sector(), rig.expected_sector());
}

TEST(HeaderWrite, ShortWriteFailsTheRequest) {
    HeaderRig rig;
    rig.dev.set_fault_rule([](const MemoryDevice::Transfer&) {
        MemoryDevice::Fault f;
        f.max_bytes = 511;
        return f;
    });
    auto req = rig.change_request();
    DoneLog done;
    ASSERT_EQ(header_write(*rig.filter, req.get(), true, &DoneLog::record, &done), STATUS_PENDING);
    EXPECT_EQ(req->status, STATUS_UNSUCCESSFUL);
    EXPECT_EQ(done.status, STATUS_UNSUCCESSFUL);
    const LastError e = rig.filter->last_error();
    EXPECT_EQ(e.code, code::kHeaderWriteShort);
    EXPECT_EQ(e.detail1, 0u);
    EXPECT_EQ(e.detail2, 0u);
    EXPECT_EQ(rig.pool.outstanding(), rig.baseline);
}

// The disk rejects the write: the caller hears the disk's status, and the filter keeps
// doing what it did, whatever that is.
TEST(HeaderWrite, RejectedWriteLeavesTheStateAlone) {
    for (const FilterState state :
         {FilterState::Passthrough, FilterState::Protected, FilterState::Committing}) {
        HeaderRig rig;
        if (state != FilterState::Passthrough) {
            ClusterBitmap fm;
            ASSERT_TRUE(fm.allocate(rig.pool, 8));
            ASSERT_EQ(rig.filter->enter_protected(std::move(fm)), STATUS_SUCCESS);
            rig.filter->set_state(state);
            rig.baseline = rig.pool.outstanding();
        }
        rig.dev.set_fault_rule([](const MemoryDevice::Transfer&) {
            MemoryDevice::Fault f;
            f.status = STATUS_IO_DEVICE_ERROR;
            return f;
        });
        auto req = rig.change_request();
        ASSERT_EQ(header_write(*rig.filter, req.get(), true), STATUS_PENDING);
        EXPECT_EQ(req->status, STATUS_IO_DEVICE_ERROR);
        const LastError e = rig.filter->last_error();
        EXPECT_EQ(e.code, code::kLowerTransferFailed);
        EXPECT_EQ(e.detail1, raw(STATUS_IO_DEVICE_ERROR));
        EXPECT_EQ(e.detail2, 4u);
        EXPECT_EQ(rig.filter->state(), state);
        EXPECT_EQ(rig.pool.outstanding(), rig.baseline);
    }
}

struct StartFailure {
    const char* name;
    std::uint32_t tag;  // allocation that fails; 0: no header cluster instead
    LastErrorCode code;
};

class HeaderWriteCannotStart : public ::testing::TestWithParam<StartFailure> {};

TEST_P(HeaderWriteCannotStart, ReportsAndTouchesNothing) {
    const StartFailure p = GetParam();
    HeaderRig rig;
    if (p.tag) {
        rig.pool.fail(p.tag, 0, -1);
    } else {
        VolumeGeometry g = rig.filter->geometry();
        g.header_cluster = -1;
        rig.filter->set_geometry(g);
    }
    auto req = rig.change_request();
    DoneLog done;
    EXPECT_EQ(header_write(*rig.filter, req.get(), true, &DoneLog::record, &done),
              STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_FALSE(req->completed());
    EXPECT_EQ(done.calls, 0);
    EXPECT_EQ(rig.filter->last_error().code, p.code);
    EXPECT_TRUE(rig.dev.log().empty());
    rig.pool.clear_failures();
    EXPECT_EQ(rig.pool.outstanding(), rig.baseline);
    EXPECT_EQ(rig.filter->state(), FilterState::Passthrough);
    rig.filter->complete_request(*req, STATUS_INSUFFICIENT_RESOURCES);  // as routing would
}

INSTANTIATE_TEST_SUITE_P(
    Failures, HeaderWriteCannotStart,
    ::testing::Values(StartFailure{"NoIoRequest", kIoRequestTag, code::kHeaderWriteNoRequest},
                      StartFailure{"NoSectorBuffer", kIoBufferTag, code::kHeaderWriteNoBuffer},
                      StartFailure{"NoSubRequest", kSubRequestTag, code::kHeaderWriteNoSubRequest},
                      StartFailure{"NoDescriptor", kMdlTag, code::kHeaderWriteNoSubRequest},
                      StartFailure{"NoHeaderCluster", 0, code::kHeaderWriteNoSubRequest}),
    [](const auto& info) { return std::string(info.param.name); });

// A later successful write clears what an earlier header write left, and only that.
TEST(HeaderWrite, SuccessClearsOnlyItsOwnEarlierFailure) {
    struct Case {
        LastError before;
        LastErrorCode after;
    };
    const Case cases[] = {
        {{code::kHeaderWriteShort, 0, 0}, kNoError},
        {{code::kHeaderWriteNoBuffer, 0, 0}, kNoError},
        {{code::kLowerTransferFailed, raw(STATUS_IO_DEVICE_ERROR), 4}, kNoError},
        {{code::kLowerTransferFailed, raw(STATUS_IO_DEVICE_ERROR), 5}, code::kLowerTransferFailed},
        {{kErrTransferFailed, 0, 0}, kErrTransferFailed},
        {{kErrForeignBootSector, 0, 0}, kErrForeignBootSector},
    };
    for (const Case& c : cases) {
        HeaderRig rig;
        rig.filter->set_last_error(c.before.code, c.before.detail1, c.before.detail2);
        ASSERT_EQ(header_write(*rig.filter, nullptr, false), STATUS_PENDING);
        EXPECT_EQ(rig.filter->last_error().code, c.after) << c.before.code;
    }
}

}  // namespace
}  // namespace zv::drv
