#include "control/metrics_file.h"

#include <charconv>
#include <string>

#include "platform/file_replace.h"
#include "platform/power.h"

namespace zv {

MetricsSettings MetricsSettings::load(const std::filesystem::path& file) {
    MetricsSettings s;
    platform::read_command_config(file, [&](std::string_view key, std::string_view v) {
        if (key == "enabled") {
            s.enabled = !(v == "no" || v == "false" || v == "0" || v == "off");
        } else if (key == "folder" && !v.empty()) {
            s.folder = std::string(v);
        } else if (key == "interval") {
            unsigned seconds = 0;
            const auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), seconds);
            if (ec == std::errc() && p == v.data() + v.size() && seconds >= 1)
                s.interval = std::chrono::seconds(seconds);
        }
    });
    return s;
}

bool write_metrics_file(const MetricsSettings& settings, std::string_view name,
                        std::string_view text) {
    if (!settings.enabled) return false;
    std::error_code ec;
    if (!std::filesystem::is_directory(settings.folder, ec)) return false;
    return platform::replace_file(settings.folder / std::string(name), text, 0644);
}

}  // namespace zv
