#include "driver/control_codes.h"

#include <gtest/gtest.h>

#include <vector>

using namespace zv;
using namespace zv::ctl;

TEST(ControlCodes, CodesSplitIntoTheirParts) {
    struct Case {
        std::uint32_t code;
        std::uint32_t function;
        Access access;
    };
    const Case cases[] = {
        {kGetVersion, 3328, Access::Any},          {kGetState, 3329, Access::Read},
        {kSubscribeEvents, 3343, Access::Read},    {kCommit, 3342, Access::ReadWrite},
        {kSetSpareValue, 3401, Access::ReadWrite},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(device_type_of(c.code), 7u);
        EXPECT_EQ(function_of(c.code), c.function);
        EXPECT_EQ(access_of(c.code), c.access);
        EXPECT_EQ(method_of(c.code), 0u);
        EXPECT_TRUE(in_filter_range(c.code));
    }
    EXPECT_TRUE(in_filter_range(ctl_code(7, 0xDFF, 0, Access::Write)));
    EXPECT_FALSE(in_filter_range(ctl_code(7, 0xCFF, 0, Access::Read)));
    EXPECT_FALSE(in_filter_range(ctl_code(7, 0xE00, 0, Access::Read)));
    EXPECT_FALSE(in_filter_range(ctl_code(7, 0xD01, 2, Access::Read)));  // not buffered
    EXPECT_FALSE(in_filter_range(ctl_code(0x22, 3360, 0, Access::ReadWrite)));
    EXPECT_FALSE(in_filter_range(0x56C008));  // volume online
    for (const auto& r : kRequestSizes) EXPECT_TRUE(in_filter_range(r.code)) << std::hex << r.code;
}

TEST(ControlCodes, StatusSeverity) {
    EXPECT_TRUE(nt_success(STATUS_SUCCESS));
    EXPECT_TRUE(nt_success(STATUS_PENDING));
    EXPECT_FALSE(nt_success(STATUS_BUFFER_OVERFLOW));  // a warning is no success for callers
    EXPECT_FALSE(nt_success(STATUS_DEVICE_BUSY));
    EXPECT_FALSE(nt_success(STATUS_INVALID_PARAMETER));
}

TEST(ControlRecords, LayoutsArePackedLittleEndian) {
    std::vector<std::uint8_t> b(20, 0xEE);
    ASSERT_TRUE((ModeRecord{2, 0x1122334455667788ull}.encode(b)));
    EXPECT_EQ(std::vector<std::uint8_t>(b.begin(), b.begin() + 13),
              (std::vector<std::uint8_t>{2, 0, 0, 0, 0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11,
                                         0xEE}));
    auto m = ModeRecord::decode(b);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->mode, 2u);
    EXPECT_EQ(m->argument, 0x1122334455667788ull);

    ASSERT_TRUE((ClusterUsageRecord{8, 1000, 0x100000000ull}.encode(b)));
    auto u = ClusterUsageRecord::decode(b);
    ASSERT_TRUE(u);
    EXPECT_EQ(u->sectors_per_cluster, 8u);
    EXPECT_EQ(u->free_map_clusters, 1000u);
    EXPECT_EQ(u->used_clusters, 0x100000000ull);
    EXPECT_EQ(b[12], 0);
    EXPECT_EQ(b[16], 1);

    ASSERT_TRUE((SpareValueRecord{1, 0xA0B0C0D0}.encode(b)));
    EXPECT_EQ(b[0], 1);
    EXPECT_EQ(b[4], 0xD0);
}

TEST(ControlRecords, ShortBuffersAreRefusedBothWays) {
    std::vector<std::uint8_t> b(11);
    EXPECT_FALSE(ModeRecord::decode(b));
    EXPECT_FALSE(ModeRecord{}.encode(b));
    EXPECT_FALSE(ClusterUsageRecord::decode(std::span(b).first(0)));
    EXPECT_FALSE(DigestRecord::decode(b));
    EXPECT_FALSE(U32Record::decode(std::span(b).first(3)));
    EXPECT_FALSE(U64Record{}.encode(std::span(b).first(7)));
    EXPECT_FALSE(SpareValueRecord::decode(std::span(b).first(7)));
    EXPECT_FALSE(LastErrorRecord::decode(b));
}

TEST(ControlRecords, LastErrorFillsWhatTheOutputHolds) {
    LastErrorRecord r{0xDF10, 7, 9};
    for (std::size_t size : {0u, 3u, 4u, 7u, 8u, 11u, 12u, 16u}) {
        std::vector<std::uint8_t> out(size, 0xEE);
        std::size_t want = size >= 12 ? 12 : size >= 8 ? 8 : size >= 4 ? 4 : 0;
        EXPECT_EQ(r.encode_prefix(out), want) << size;
        for (std::size_t i = want; i < size; ++i) EXPECT_EQ(out[i], 0xEE) << size;
        if (want >= 4) {
            EXPECT_EQ(load_le32(out.data()), 0xDF10u);
        }
        if (want >= 12) {
            EXPECT_EQ(load_le32(out.data() + 8), 9u);
        }
    }
}

TEST(ControlRecords, SubscriptionRecordDependsOnCallerWidth) {
    std::vector<std::uint8_t> b(12);
    SubscribeRecord r{0xFFFFFFFFFFFFFFF0ull, EvCommitDone};
    ASSERT_TRUE(r.encode(b, CallerWidth::Bits32));
    EXPECT_EQ(b[0], 0xF0);
    EXPECT_EQ(b[4], 8);
    // A 32-bit handle comes back sign-extended.
    auto d32 = SubscribeRecord::decode(std::span(b).first(8), CallerWidth::Bits32);
    ASSERT_TRUE(d32);
    EXPECT_EQ(d32->handle, 0xFFFFFFFFFFFFFFF0ull);
    EXPECT_EQ(d32->mask, 8u);
    // The same 8 bytes from a 64-bit caller are too short.
    EXPECT_FALSE(SubscribeRecord::decode(std::span(b).first(8), CallerWidth::Bits64));

    ASSERT_TRUE((SubscribeRecord{0x123456789ull, 4}.encode(b, CallerWidth::Bits64)));
    auto d64 = SubscribeRecord::decode(b, CallerWidth::Bits64);
    ASSERT_TRUE(d64);
    EXPECT_EQ(d64->handle, 0x123456789ull);
    EXPECT_EQ(d64->mask, 4u);
    EXPECT_FALSE(SubscribeRecord{}.encode(std::span(b).first(11), CallerWidth::Bits64));
}
