#include "common/prometheus_text.h"

#include <charconv>
#include <cmath>

#include "base/text.h"

namespace zv {

namespace {

std::string utf8_clean(const std::string& text) {
    return is_valid_utf8(text) ? text : utf8_encode(utf8_decode(text));
}

// Backslash and line break always; the quote only inside label values.
std::string escaped(const std::string& text, bool quote) {
    std::string out;
    for (const char c : utf8_clean(text)) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (quote && c == '"')
            out += "\\\"";
        else
            out += c;
    }
    return out;
}

std::string number(double v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
    char buffer[64];
    // Whole numbers (counts, times in seconds) in full, as people read them.
    const bool whole = std::fabs(v) < 9007199254740992.0 && v == std::trunc(v);
    const auto [end, ec] =
        whole ? std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed, 0)
              : std::to_chars(buffer, buffer + sizeof buffer, v);
    return ec == std::errc() ? std::string(buffer, end) : "NaN";
}

}  // namespace

double unix_seconds(std::chrono::system_clock::time_point t) {
    return std::chrono::duration<double>(t.time_since_epoch()).count();
}

MetricFamily gauge_family(std::string name, std::string help) {
    return {std::move(name), std::move(help), "gauge", {}};
}

MetricFamily refresh_family(std::chrono::system_clock::time_point now) {
    return {"zorvik_metrics_refresh_timestamp_seconds",
            "When these metrics were written (Unix time).",
            "gauge",
            {{{}, unix_seconds(now)}}};
}

std::string prometheus_text(const std::vector<MetricFamily>& families) {
    std::string out;
    for (const MetricFamily& f : families) {
        out += "# HELP " + f.name + " " + escaped(f.help, false) + "\n";
        out += "# TYPE " + f.name + " " + f.type + "\n";
        for (const MetricSample& s : f.samples) {
            out += f.name;
            if (!s.labels.empty()) {
                out += '{';
                for (std::size_t i = 0; i < s.labels.size(); ++i) {
                    if (i) out += ',';
                    out += s.labels[i].first + "=\"" + escaped(s.labels[i].second, true) + "\"";
                }
                out += '}';
            }
            out += " " + number(s.value) + "\n";
        }
    }
    return out;
}

}  // namespace zv
