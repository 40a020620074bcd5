#include "platform/devices.h"

#include <gtest/gtest.h>

#include <fstream>

#include "testing/temp_dir.h"

using namespace zv;
using namespace zv::platform;

namespace {

// What the readers do: query entries 0, 1, 2, ... while they succeed and join the first
// values in decimal.
std::string read_back(UsbDevice& dev) {
    std::string text;
    for (std::uint32_t i = 0;; ++i) {
        std::uint8_t in[4] = {std::uint8_t(i), std::uint8_t(i >> 8), 0, 0};
        auto out = dev.control(kUsbQueryEntry, in, kUsbEntrySize);
        if (!out) break;
        EXPECT_EQ(out->size(), kUsbEntrySize);
        text +=
            std::to_string((*out)[0] | ((*out)[1] << 8) | ((*out)[2] << 16) | ((*out)[3] << 24));
        if (i > 10) break;
    }
    return text;
}

class UsbTest : public ::testing::Test {
  protected:
    zv::test::TempDir dir;
    StationPaths paths{dir.path(), dir.path() / "run"};
};

}  // namespace

TEST_F(UsbTest, AbsentUntilInstalled) {
    EXPECT_FALSE(UsbDevice::open(paths));
    ASSERT_TRUE(UsbDevice::install(paths));
    EXPECT_TRUE(UsbDevice::open(paths));
}

TEST_F(UsbTest, LevelsReadBackAsTheirEntryTexts) {
    ASSERT_TRUE(UsbDevice::install(paths));
    auto dev = UsbDevice::open(paths);
    EXPECT_EQ(read_back(*dev), "0");  // never set
    const char* expected[] = {"0", "02", "200", "2"};
    for (std::uint32_t level : {3u, 1u, 2u, 0u}) {
        std::uint8_t in[4] = {std::uint8_t(level), 0, 0, 0};
        ASSERT_TRUE(dev->control(kUsbSetLevel, in, 0));
        std::uint8_t zero[4] = {};
        EXPECT_TRUE(dev->control(kUsbApplyFilter, zero, 0));
        EXPECT_TRUE(dev->control(kUsbResetFilter, {}, 0));
        // A fresh open, as another process would see it.
        auto other = UsbDevice::open(paths);
        EXPECT_EQ(read_back(*other), expected[level]) << level;
        EXPECT_EQ(other->level(), level);
    }
}

TEST_F(UsbTest, BadRequestsFailAndChangeNothing) {
    ASSERT_TRUE(UsbDevice::install(paths));
    auto dev = UsbDevice::open(paths);
    ASSERT_TRUE(dev->set_level(2));
    std::uint8_t four[4] = {4, 0, 0, 0};
    std::uint8_t huge[4] = {0, 0, 0, 0x80};
    EXPECT_FALSE(dev->control(kUsbSetLevel, four, 0));
    EXPECT_FALSE(dev->control(kUsbSetLevel, huge, 0));
    EXPECT_FALSE(dev->control(kUsbSetLevel, std::span(four).first(3), 0));
    EXPECT_FALSE(dev->control(kUsbApplyFilter, {}, 0));
    std::uint8_t zero[4] = {};
    EXPECT_FALSE(dev->control(kUsbQueryEntry, zero, kUsbEntrySize - 1));
    EXPECT_FALSE(dev->control(0x22F484, zero, 16));
    EXPECT_EQ(dev->level(), 2u);
}

TEST_F(UsbTest, DamagedLevelFileReadsAsUnknownNotAsOff) {
    ASSERT_TRUE(UsbDevice::install(paths));
    std::ofstream(paths.devices_dir() / "usb.level") << "7\n";
    auto dev = UsbDevice::open(paths);
    EXPECT_FALSE(dev->level());
    EXPECT_EQ(read_back(*dev), "");
    ASSERT_TRUE(dev->set_level(1));  // setting a level repairs it
    EXPECT_EQ(read_back(*dev), "02");
}

TEST_F(UsbTest, InputLockRecordsItsStateAndReadsDamageAsUnknown) {
    EXPECT_FALSE(InputLockDevice::open(paths));  // no devices folder: no device
    ASSERT_TRUE(UsbDevice::install(paths));
    auto lock = InputLockDevice::open(paths);
    ASSERT_TRUE(lock);
    EXPECT_EQ(lock->locked(), false);
    ASSERT_TRUE(lock->set_locked(true));
    EXPECT_EQ(lock->locked(), true);
    ASSERT_TRUE(lock->set_locked(false));
    EXPECT_EQ(lock->locked(), false);
    std::ofstream(paths.devices_dir() / "input.lock") << "x";
    EXPECT_EQ(lock->locked(), std::nullopt);
}
