// The JSON writer and the Prometheus text form: escaping and the layout readers rely on.
#include <gtest/gtest.h>

#include "common/json_writer.h"
#include "common/prometheus_text.h"

namespace zv {
namespace {

TEST(JsonWriter, QuotesEveryTextSoItReadsBack) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"C:", "\"C:\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"Zeile\nzwei\t\r", "\"Zeile\\nzwei\\t\\r\""},
        {std::string("\x01\x1f\x7f", 3), "\"\\u0001\\u001f\\u007f\""},
        {"Gr\xC3\xBCn", "\"Gr\xC3\xBCn\""},         // UTF-8 as it is
        {"Gr\xFCn", "\"Gr\xEF\xBF\xBDn\""},         // a Windows-1252 byte: U+FFFD
        {std::string("a\0b", 3), "\"a\\u0000b\""},  // a zero byte does not cut the text
    };
    for (const auto& c : cases) EXPECT_EQ(json_quote(c.in), c.out) << c.in;
}

TEST(JsonWriter, NestsWithCommasOnlyBetweenMembers) {
    JsonWriter w;
    w.begin_object().key("a").begin_array().value(1).value(std::uint64_t(18446744073709551615u));
    w.begin_object().end_object().end_array();
    w.key("b").null().key("c").value(true).key("d").value("x").end_object();
    EXPECT_EQ(w.text(), R"({"a":[1,18446744073709551615,{}],"b":null,"c":true,"d":"x"})");
}

TEST(PrometheusText, FamiliesWithHelpTypeAndEscapedLabels) {
    const std::vector<MetricFamily> f = {
        {"zorvik_a_ratio",
         "Share\\used\nnow",
         "gauge",
         {{{{"drive", "C:"}}, 0.25}, {{{"drive", "q\"\\\n"}, {"x", "y"}}, 1}}},
        {"zorvik_b_total", "Count", "counter", {{{}, 3e9}}},
    };
    EXPECT_EQ(prometheus_text(f),
              "# HELP zorvik_a_ratio Share\\\\used\\nnow\n"
              "# TYPE zorvik_a_ratio gauge\n"
              "zorvik_a_ratio{drive=\"C:\"} 0.25\n"
              "zorvik_a_ratio{drive=\"q\\\"\\\\\\n\",x=\"y\"} 1\n"
              "# HELP zorvik_b_total Count\n"
              "# TYPE zorvik_b_total counter\n"
              "zorvik_b_total 3000000000\n");
}

}  // namespace
}  // namespace zv
