// The neighbour table as the console asks it: read at most once per interval, zero
// answers dropped.
#include "platform/arp_cache.h"

#include <gtest/gtest.h>

#include "testing/files.h"
#include "testing/temp_dir.h"

namespace zv::platform {
namespace {

TEST(ArpCache, ReadsTheTableOncePerIntervalAndIgnoresZeroAnswers) {
    zv::test::TempDir tmp;
    const auto table = tmp.path() / "arp";
    const std::string header =
        "IP address       HW type     Flags       HW address            Mask     Device\n";
    ASSERT_TRUE(zv::test::write_text(
        table,
        header + "10.0.0.5         0x1         0x2         00:1a:2b:3c:4d:5e     *        eth0\n"
                 "10.0.0.6         0x1         0x2         00:00:00:00:4d:5e     *        eth0\n"));
    ArpCache cache(table, std::chrono::hours(1), false);
    EXPECT_EQ(cache.lookup("10.0.0.5"), (MacAddress{0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e}));
    EXPECT_EQ(cache.lookup("10.0.0.6"), std::nullopt);
    EXPECT_EQ(cache.lookup("10.0.0.7"), std::nullopt);
    // Within the interval the table is not read again.
    ASSERT_TRUE(zv::test::write_text(table, header));
    EXPECT_TRUE(cache.lookup("10.0.0.5"));
    ArpCache fresh(table, std::chrono::milliseconds(0), false);
    EXPECT_EQ(fresh.lookup("10.0.0.5"), std::nullopt);
}

}  // namespace
}  // namespace zv::platform
