#pragma once
// Metrics text read by Python's prometheus_client (its text-format parser, the one a
// maintained library ships), so the files are checked by a reader that is not ours.
#include <optional>
#include <string>

namespace zv::test {

// Skips (fails under ZV_REQUIRE_TOOLS=1) unless python3 with prometheus_client is there.
#define ZV_REQUIRE_PROMETHEUS_PARSER()                                              \
    do {                                                                            \
        if (!::zv::test::have_prometheus_parser()) {                                \
            const char* zv_why_ =                                                   \
                "python3-prometheus-client is missing (scripts/setup installs it)"; \
            if (::zv::test::tools_required()) GTEST_FAIL() << zv_why_;              \
            GTEST_SKIP() << zv_why_;                                                \
        }                                                                           \
    } while (false)

bool have_prometheus_parser();

// Every sample the parser found, one per line in the parser's order:
//   "TYPE name{label=value,...} value"   (labels sorted; value as Python's repr of a float)
// nullopt when the parser refused the text (its message in *error).
std::optional<std::string> parse_prometheus(const std::string& text, std::string* error = nullptr);

}  // namespace zv::test
