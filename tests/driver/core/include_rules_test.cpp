// The driver core must build without any OS or host header: only the C++ standard library
// and its own headers.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>

namespace {

const std::set<std::string>& standard_headers() {
    // The C++20 library headers, including the C compatibility ones.
    static const std::set<std::string> names = {
        "algorithm", "any", "array", "atomic", "barrier", "bit", "bitset", "cassert",
        "cctype", "cerrno", "cfenv", "cfloat", "charconv", "chrono", "cinttypes", "climits",
        "clocale", "cmath", "codecvt", "compare", "complex", "concepts", "condition_variable",
        "coroutine", "csetjmp", "csignal", "cstdarg", "cstddef", "cstdint", "cstdio",
        "cstdlib", "cstring", "ctime", "cuchar", "cwchar", "cwctype", "deque", "exception",
        "execution", "filesystem", "format", "forward_list", "fstream", "functional",
        "future", "initializer_list", "iomanip", "ios", "iosfwd", "iostream", "istream",
        "iterator", "latch", "limits", "list", "locale", "map", "memory", "memory_resource",
        "mutex", "new", "numbers", "numeric", "optional", "ostream", "queue", "random",
        "ranges", "ratio", "regex", "scoped_allocator", "semaphore", "set", "shared_mutex",
        "source_location", "span", "sstream", "stack", "stdexcept", "stop_token",
        "streambuf", "string", "string_view", "syncstream", "system_error", "thread",
        "tuple", "type_traits", "typeindex", "typeinfo", "unordered_map", "unordered_set",
        "utility", "valarray", "variant", "vector", "version", "assert.h", "ctype.h",
        "errno.h", "fenv.h", "float.h", "inttypes.h", "limits.h", "locale.h", "math.h",
        "setjmp.h", "signal.h", "stdarg.h", "stddef.h", "stdint.h", "stdio.h", "stdlib.h",
        "string.h", "time.h", "uchar.h", "wchar.h", "wctype.h"};
    return names;
}

TEST(DriverCore, IncludesOnlyStandardAndOwnHeaders) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::path(ZV_SOURCE_DIR) / "driver";
    const std::regex include_re(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");
    int files = 0;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (!entry.is_regular_file()) continue;  // driver/nbdkit/ is the host, not the core
        const auto ext = entry.path().extension();
        if (ext != ".h" && ext != ".cpp") continue;
        ++files;
        std::ifstream in(entry.path());
        std::string line;
        int n = 0;
        while (std::getline(in, line)) {
            ++n;
            std::smatch m;
            if (!std::regex_search(line, m, include_re)) continue;
            const std::string name = m[2];
            const std::string where = entry.path().filename().string() + ":" + std::to_string(n);
            if (m[1] == "<") {
                EXPECT_TRUE(standard_headers().count(name)) << where << " includes <" << name << ">";
            } else {
                EXPECT_TRUE((name.rfind("driver/", 0) == 0 || name.rfind("base/", 0) == 0) &&
                            fs::exists(fs::path(ZV_SOURCE_DIR) / name))
                    << where << " includes \"" << name << "\"";
            }
        }
    }
    EXPECT_GT(files, 0);
}

}  // namespace
