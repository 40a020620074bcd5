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
    static const std::set<std::string> names = {
        "algorithm", "any", "array", "atomic", "barrier", "bit", "bitset", "cassert",
        "cctype", "cerrno", "cfloat", "charconv", "chrono", "cinttypes", "climits", "cmath",
        "compare", "concepts", "condition_variable", "cstdarg", "cstddef", "cstdint",
        "cstdio", "cstdlib", "cstring", "ctime", "cwchar", "deque", "exception", "expected",
        "forward_list", "functional", "initializer_list", "iomanip", "ios", "iosfwd",
        "iostream", "istream", "iterator", "latch", "limits", "list", "map", "memory",
        "mutex", "new", "numeric", "optional", "ostream", "queue", "random", "ranges",
        "ratio", "semaphore", "set", "shared_mutex", "source_location", "span", "sstream",
        "stack", "stdexcept", "stop_token", "string", "string_view", "system_error",
        "thread", "tuple", "type_traits", "typeinfo", "unordered_map", "unordered_set",
        "utility", "variant", "vector", "version"};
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
                EXPECT_TRUE(name.rfind("driver/", 0) == 0 && name.find("nbdkit/") == std::string::npos &&
                            fs::exists(fs::path(ZV_SOURCE_DIR) / name))
                    << where << " includes \"" << name << "\"";
            }
        }
    }
    EXPECT_GT(files, 0);
}

}  // namespace
