#include "zvctl/status_command.h"

#include "base/hex.h"
#include "platform/messages.h"

namespace zv::zvctl {

std::string status_line(const VolumeStatus& v) {
    using platform::msg;
    using platform::msgf;
    if (v.error) return v.drive + " " + msgf("Fehler: {0}", {hex_text(raw(*v.error), 8)});
    std::string line = v.drive + " " + state_line(raw(v.state));
    line += ", " + msgf("Modus {0}",
                        {v.mode ? std::to_string(v.mode->mode) : std::string(msg("unbekannt"))});
    if (v.overlay) {
        line +=
            ", " + msgf("Änderungen {0} Cluster ({1} % belegt)",
                        {std::to_string(v.overlay->used), std::to_string(v.overlay->percent_used)});
        if (v.overlay->level == UsageLevel::warning) line += std::string(", ") + msg("bald voll");
        if (v.overlay->level == UsageLevel::critical) line += std::string(", ") + msg("fast voll");
    }
    return line;
}

Outcome status_command(const std::vector<std::string>& args, const Context& context) {
    bool json = false;
    std::optional<std::string> only;
    for (const auto& a : args) {
        if (a == "--json" && !json) {
            json = true;
        } else if (!only && !a.starts_with("-")) {
            const auto letter = platform::drive_letter(a);
            if (!letter || a.size() > 2 || (a.size() == 2 && a[1] != ':'))
                return usage(platform::msg("Kein Laufwerk: ") + a);
            only = std::string(1, *letter) + ":";
        } else {
            return usage();
        }
    }
    if (!context.volumes)
        return Outcome{{platform::msg("Fehler: ") + hex_text(raw(STATUS_INVALID_HANDLE), 8)},
                       kExitFailed};
    DriverClient client(*context.volumes);
    std::vector<VolumeStatus> volumes;
    if (only)
        volumes.push_back(read_volume_status(client, *only));
    else
        volumes = read_station_status(client, context.drives);
    Outcome out;
    if (json) {
        out.lines.push_back(status_json(volumes));
    } else {
        for (const auto& v : volumes) out.lines.push_back(status_line(v));
    }
    // A volume asked for by name that does not answer is a failure; the station's list
    // only names volumes that are served.
    for (const auto& v : volumes)
        if (v.error) out.exit_code = kExitFailed;
    return out;
}

}  // namespace zv::zvctl
