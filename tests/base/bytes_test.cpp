#include <gtest/gtest.h>

#include "base/bytes.h"

TEST(Bytes, BigAndLittleEndianAgree) {
    std::uint8_t b[4];
    zv::store_be32(b, 0x01020304);
    EXPECT_EQ(b[0], 1);
    EXPECT_EQ(zv::load_le32(b), 0x04030201u);
}
