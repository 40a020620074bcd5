// A file replaced whole: the new contents and mode, no temporary left, a folder that is
// not there refused.
#include "platform/file_replace.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "testing/temp_dir.h"

namespace zv::platform {
namespace {

std::string read(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(ReplaceFile, NewContentsAndModeWithNothingElseLeft) {
    test::TempDir dir;
    const auto file = dir.path() / "zorvik.prom";
    ASSERT_TRUE(replace_file(file, "first\n"));
    ASSERT_TRUE(replace_file(file, std::string("second\0x", 8), 0640));
    EXPECT_EQ(read(file), std::string("second\0x", 8));
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);

    EXPECT_FALSE(replace_file(dir.path() / "missing" / "zorvik.prom", "x"));
}

}  // namespace
}  // namespace zv::platform
