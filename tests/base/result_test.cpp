// Result and NtStatus: every layer's errors travel in them.
#include "base/result.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "base/nt_status.h"

namespace zv {
namespace {

Result<int, std::string> half(int v) {
    if (v % 2 != 0) return Unexpected(std::string("odd"));
    return v / 2;
}

TEST(Result, CarriesAValueOrATypedError) {
    const auto ok = half(8);
    ASSERT_TRUE(ok);
    EXPECT_EQ(*ok, 4);
    EXPECT_EQ(ok.value_or(-1), 4);

    const auto bad = half(7);
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error(), "odd");
    EXPECT_EQ(bad.value_or(-1), -1);
    EXPECT_THROW((void)bad.value(), BadResultAccess);
}

TEST(Result, SameTypeOnBothSidesStaysApart) {
    // An int error is never taken for an int value.
    const Result<int, int> value = 5;
    const Result<int, int> error = Unexpected(5);
    EXPECT_TRUE(value.has_value());
    EXPECT_FALSE(error.has_value());
    EXPECT_EQ(error.error(), 5);
}

TEST(Result, VoidSuccessOrError) {
    const Result<void, NtStatus> done;
    EXPECT_TRUE(done);
    EXPECT_NO_THROW(done.value());
    const Result<void, NtStatus> refused = Unexpected(STATUS_DEVICE_BUSY);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), STATUS_DEVICE_BUSY);
    EXPECT_THROW(refused.value(), BadResultAccess);
}

TEST(NtStatus, SuccessIsTheClearTopBit) {
    const std::pair<NtStatus, bool> cases[] = {
        {STATUS_SUCCESS, true},          {STATUS_PENDING, true},
        {STATUS_BUFFER_OVERFLOW, false},  // a warning: the data was cut
        {STATUS_DEVICE_BUSY, false},     {STATUS_INVALID_HANDLE, false},
        {nt_status(0x7FFFFFFF), true},   {nt_status(0x80000000), false},
    };
    for (const auto& [status, success] : cases) EXPECT_EQ(nt_success(status), success) << status;
}

TEST(NtStatus, PrintsAsEightHexDigits) {
    std::ostringstream os;
    os << STATUS_INVALID_DEVICE_STATE << ' ' << STATUS_SUCCESS;
    EXPECT_EQ(os.str(), "0xC0000184 0x00000000");
    EXPECT_EQ(raw(STATUS_DISK_FULL), 0xC000007Fu);
}

}  // namespace
}  // namespace zv
