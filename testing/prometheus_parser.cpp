#include "testing/prometheus_parser.h"

#include <fstream>

#include "testing/process.h"
#include "testing/temp_dir.h"
#include "testing/tools.h"

namespace zv::test {

namespace {

constexpr const char* kScript = R"PY(
import sys
from prometheus_client.parser import text_string_to_metric_families
text = open(sys.argv[1], encoding="utf-8").read()
for family in text_string_to_metric_families(text):
    for s in family.samples:
        labels = ",".join(k + "=" + v for k, v in sorted(s.labels.items()))
        print(family.type + " " + s.name + "{" + labels + "} " + repr(float(s.value)))
)PY";

// Debian's interpreter, where its python3-prometheus-client lives (an interpreter of a
// user's own earlier on PATH does not see it).
std::string python() {
    return std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
}

}  // namespace

bool have_prometheus_parser() {
    return run({python(), "-c", "import prometheus_client.parser"}) == 0;
}

std::optional<std::string> parse_prometheus(const std::string& text, std::string* error) {
    TempDir dir;
    const auto file = dir.path() / "metrics.prom";
    std::ofstream(file, std::ios::binary) << text;
    std::string out;
    // Errors apart, so a traceback never passes for samples.
    if (run({python(), "-c", kScript, file.string()}, &out, std::chrono::seconds(60), false) != 0) {
        if (error) {
            std::string all;
            run({python(), "-c", kScript, file.string()}, &all);
            *error = all;
        }
        return std::nullopt;
    }
    return out;
}

}  // namespace zv::test
