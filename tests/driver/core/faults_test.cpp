// Lower-device failures, short transfers, exhausted pool and full disks.
#include <gtest/gtest.h>

#include <cstring>

#include "filter_rig.h"

namespace zv::drv {
namespace {

using testing::Io;
using testing::pattern;
using testing::Rig;
using Transfer = MemoryDevice::Transfer;

void remove_and_check_leaks(Rig& rig) {
    Request remove(MajorFunction::Pnp, kPnpRemoveDevice);
    rig.filter->dispatch(remove);
    EXPECT_EQ(rig.pool.outstanding(), 0u);
    EXPECT_EQ(rig.pool.tag_mismatches(), 0u);
}

struct TransferFault {
    const char* what;
    bool write;
    std::int64_t sector, sectors;  // the request
    int failing;                   // index of the transfer that goes wrong
    NtStatus device_status;        // success: the transfer comes back short instead
    NtStatus expected;
};

class TransferFaults : public ::testing::TestWithParam<TransferFault> {};

TEST_P(TransferFaults, FailTheRequestWithTheTransferStatus) {
    const TransferFault k = GetParam();
    Rig rig(8, 64);
    rig.protect_range(0, 16);
    int seen = 0;
    rig.dev.set_fault_rule([&](const Transfer& t) {
        MemoryDevice::Fault f;
        if (seen++ == k.failing) {
            f.status = k.device_status;
            if (nt_success(k.device_status)) f.max_bytes = t.length - 512;
        }
        return f;
    });
    NtStatus st;
    if (k.write) {
        st = rig.write(k.sector, pattern(std::size_t(k.sectors), 5));
    } else {
        std::vector<std::uint8_t> got;
        st = rig.read(k.sector, std::uint32_t(k.sectors), got);
    }
    EXPECT_EQ(st, k.expected);
    EXPECT_EQ(rig.last_information, 0u);
    EXPECT_EQ(rig.filter->last_error().code, kErrTransferFailed);
    rig.dev.set_fault_rule(nullptr);
    rig.settle();
    EXPECT_EQ(rig.filter->gate().in_flight(), 0);  // the gate moved on
    EXPECT_EQ(rig.write(40 * 8, pattern(8, 6)), STATUS_SUCCESS);
    remove_and_check_leaks(rig);
}

INSTANTIATE_TEST_SUITE_P(
    Transfers, TransferFaults,
    ::testing::Values(
        TransferFault{"write fails", true, 0, 16, 0, STATUS_IO_DEVICE_ERROR,
                      STATUS_IO_DEVICE_ERROR},
        TransferFault{"write short", true, 0, 16, 0, STATUS_SUCCESS, STATUS_IO_DEVICE_ERROR},
        TransferFault{"read fails", false, 0, 16, 0, STATUS_INVALID_DEVICE_STATE,
                      STATUS_INVALID_DEVICE_STATE},
        TransferFault{"read short", false, 0, 16, 0, STATUS_SUCCESS, STATUS_IO_DEVICE_ERROR},
        TransferFault{"fill read fails", true, 3, 2, 1, STATUS_IO_DEVICE_ERROR,
                      STATUS_IO_DEVICE_ERROR},
        TransferFault{"fill write short", true, 3, 2, 2, STATUS_SUCCESS, STATUS_IO_DEVICE_ERROR},
        TransferFault{"tail fill fails", true, 3, 2, 4, STATUS_IO_DEVICE_ERROR,
                      STATUS_IO_DEVICE_ERROR}),
    [](const ::testing::TestParamInfo<TransferFault>& i) {
        std::string n = i.param.what;
        for (auto& c : n)
            if (c == ' ') c = '_';
        return n;
    });

struct PoolFault {
    const char* what;
    std::uint32_t tag;
    std::int64_t skip;
    LastErrorCode last_error;
};

class PoolFaults : public ::testing::TestWithParam<PoolFault> {};

TEST_P(PoolFaults, GiveInsufficientResources) {
    const PoolFault k = GetParam();
    Rig rig(8, 64);
    rig.protect_range(0, 16);
    rig.pool.fail(k.tag, k.skip, 1);
    // An unaligned write into used clusters needs every kind of allocation.
    EXPECT_EQ(rig.write(3, pattern(2, 7)), STATUS_INSUFFICIENT_RESOURCES) << k.what;
    EXPECT_EQ(rig.filter->last_error().code, k.last_error) << k.what;
    rig.settle();
    EXPECT_EQ(rig.filter->gate().in_flight(), 0);
    EXPECT_EQ(rig.write(40 * 8, pattern(8, 6)), STATUS_SUCCESS);
    remove_and_check_leaks(rig);
}

INSTANTIATE_TEST_SUITE_P(
    Allocations, PoolFaults,
    ::testing::Values(PoolFault{"IoRequest", kIoRequestTag, 0, kErrNoIoRequest},
                      PoolFault{"map node", kExtentIndexTag, 0, kNoError},
                      PoolFault{"fill buffer", kIoBufferTag, 0, kNoError},
                      PoolFault{"sub-request", kSubRequestTag, 0, kNoError},
                      PoolFault{"fill sub-request", kSubRequestTag, 1, kNoError},
                      PoolFault{"memory descriptor", kMdlTag, 0, kNoError}),
    [](const ::testing::TestParamInfo<PoolFault>& i) {
        std::string n = i.param.what;
        for (auto& c : n)
            if (c == ' ' || c == '-') c = '_';
        return n;
    });

TEST(Faults, DiskFullFailsWritesWhileReadsGoOn) {
    Rig rig(8, 64);
    rig.protect_range(0, 62);  // two free clusters left
    ASSERT_EQ(rig.write(0, pattern(16, 1)), STATUS_SUCCESS);
    EXPECT_EQ(rig.write(16, pattern(8, 2)), STATUS_DISK_FULL);
    EXPECT_EQ(rig.filter->state(), FilterState::Protected);
    std::vector<std::uint8_t> got;
    ASSERT_EQ(rig.read(0, 16, got), STATUS_SUCCESS);
    EXPECT_EQ(got, pattern(16, 1));
    ASSERT_EQ(rig.read(16, 8, got), STATUS_SUCCESS);
    EXPECT_EQ(rig.write(0, pattern(8, 3)),
              STATUS_SUCCESS);  // already placed clusters still take writes
    remove_and_check_leaks(rig);
}

TEST(Faults, ManyPiecesWithInlineCompletionKeepTheStackFlat) {
    // Every other cluster already redirected on its own: a long write then comes in
    // thousands of pieces, each completed inside the call that sent it.
    constexpr std::int64_t kPairs = 1500;
    Rig rig(1, 4 * kPairs + 64);
    rig.protect_range(0, 2 * kPairs);
    for (std::int64_t c = 0; c < 2 * kPairs; c += 2)
        ASSERT_EQ(rig.write(c, pattern(1, 1)), STATUS_SUCCESS);

    std::uintptr_t lo = UINTPTR_MAX, hi = 0;
    int transfers = 0;
    rig.dev.set_fault_rule([&](const Transfer&) {
        volatile char probe = 0;
        const auto at = reinterpret_cast<std::uintptr_t>(&probe);
        lo = std::min(lo, at);
        hi = std::max(hi, at);
        ++transfers;
        return MemoryDevice::Fault{};
    });
    const auto data = pattern(std::size_t(2 * kPairs), 9);
    ASSERT_EQ(rig.write(0, data), STATUS_SUCCESS);
    EXPECT_GE(transfers, int(2 * kPairs));
    EXPECT_LT(hi - lo, 64u * 1024) << "stack grew with the pieces";
    std::vector<std::uint8_t> got;
    ASSERT_EQ(rig.read(0, std::uint32_t(2 * kPairs), got), STATUS_SUCCESS);
    EXPECT_EQ(got, data);
}

}  // namespace
}  // namespace zv::drv
