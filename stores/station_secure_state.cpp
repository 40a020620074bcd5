#include "stores/station_secure_state.h"

#include <fstream>
#include <iterator>
#include <system_error>

#include "platform/private_file.h"

namespace zv::stores {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kTrustFileLimit = 64 * 1024;
// A mode word or a site key's text line; anything longer is not one.
constexpr std::size_t kTextFileLimit = 4096;

std::optional<std::string> read_text(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text;
    text.resize(kTextFileLimit + 1);
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    return text;
}

std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
    return s;
}

}  // namespace

Result<StationSecureState, std::string> read_station_secure_state(const fs::path& folder) {
    StationSecureState state;
    std::error_code ec;
    if (fs::exists(folder / "trust", ec)) {
        auto bytes = platform::read_private_file(folder / "trust", kTrustFileLimit);
        if (!bytes) return Unexpected(bytes.error());
        auto trust = secure::StationTrust::parse(*bytes);
        if (!trust) return Unexpected((folder / "trust").string() + ": damaged trust file");
        state.trust = std::move(*trust);
        state.trust_stored = true;
    }
    if (auto text = read_text(folder / "site")) {
        if (text->size() <= kTextFileLimit) state.pinned = secure::parse_site_key_text(*text);
        state.site_unreadable = !state.pinned;
        // The installer's key judges commands and the enrolment accept from the start.
        if (state.pinned && state.trust.empty()) state.trust.sites.push_back({*state.pinned, 0});
    }
    if (auto text = read_text(folder / "mode")) {
        const auto mode =
            text->size() <= kTextFileLimit ? secure::parse_mode(trimmed(*text)) : std::nullopt;
        state.mode = mode.value_or(secure::Mode::secure);
        state.mode_unknown = !mode;
    }
    return state;
}

Result<void, std::string> write_pinned_site(const fs::path& folder, const secure::PublicKey& site,
                                            std::string_view group) {
    const std::string text = secure::site_key_text(site) + "\n";
    return platform::write_private_file(folder / "site",
                                        std::vector<std::uint8_t>(text.begin(), text.end()), group);
}

}  // namespace zv::stores
