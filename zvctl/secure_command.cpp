#include "zvctl/secure_command.h"

#include <chrono>
#include <cstdio>

#include "base/datetime.h"
#include "platform/messages.h"
#include "secure/identity.h"
#include "stores/key_store.h"
#include "stores/station_secure_state.h"

namespace zv::zvctl {

namespace {

using platform::msg;

// Local time, as `until` takes it.
std::string end_text(std::int64_t until) {
    if (until == 0) return msg("unbefristet");
    const auto local =
        to_tdatetime(std::chrono::system_clock::time_point(std::chrono::seconds(until)));
    const auto f = local ? decode_date_time(*local) : std::nullopt;
    if (!f) return std::string(msg("bis")) + " " + std::to_string(until);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", f->year, f->month, f->day, f->hour,
                  f->minute);
    return std::string(msg("bis")) + " " + text;
}

}  // namespace

Outcome secure_command(const std::vector<std::string>& args, const Context& context) {
    if (!args.empty()) return usage();
    const auto folder = stores::station_secure_folder(context.root);
    const auto state = stores::read_station_secure_state(folder);
    if (!state) return Outcome{{std::string(msg("Fehler:")) + " " + state.error()}, kExitFailed};
    const auto key = stores::load_key(folder / "station.key");
    if (!key) return Outcome{{std::string(msg("Fehler:")) + " " + key.error()}, kExitFailed};

    Outcome out;
    out.lines.push_back(std::string(msg("Modus:")) + " " + secure::mode_text(state->mode) +
                        (state->mode_unknown ? std::string(" ") + msg("(Datei unlesbar)") : ""));
    out.lines.push_back(
        std::string(msg("Stationsschlüssel:")) + " " +
        (*key ? secure::fingerprint((*key)->public_key())
              : std::string(msg("noch keiner (der Dienst erzeugt ihn beim Start)"))));
    for (const auto& site : state->trust.sites)
        out.lines.push_back(std::string(msg("Site-Schlüssel:")) + " " +
                            secure::fingerprint(site.key) + " " + end_text(site.until));
    if (state->site_unreadable)
        out.lines.push_back(std::string(msg("Vorgegebener Site-Schlüssel unlesbar:")) + " " +
                            (folder / "site").string());
    out.lines.push_back(std::string(msg("Angemeldet:")) + " " +
                        (state->enrolled() ? msg("ja") : msg("nein")));
    return out;
}

}  // namespace zv::zvctl
