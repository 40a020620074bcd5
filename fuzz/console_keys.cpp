// Outside bytes the console reads in secure mode: a public key as an administrator pastes
// it, the site's register file, and a frame on the status port that is not a record of the
// original format (opened with the console key, judged against the stations it knows).
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string_view>

#include "console/core/console.h"
#include "testing/scripted_dialogs.h"

namespace {

zv::console::Console& console() {
    static zv::testing::ManualClock clock;
    static auto* c = [] {
        zv::console::ConsoleSettings settings;
        const auto folder = std::filesystem::temp_directory_path() / "zv-fuzz-console-keys";
        settings.database = folder / "stations.db";
        settings.arp = [](const std::string&) { return std::optional<zv::console::Mac>(); };
        auto* made = new zv::console::Console(settings, clock);
        if (!made->open_keys(true)) std::abort();
        return made;
    }();
    return *c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto key = zv::console::parse_public_key_text(text)) {
        if (zv::console::parse_public_key_text(zv::console::public_key_text(*key)) != key)
            std::abort();
    }
    if (auto state = zv::console::parse_site_state(bytes)) {
        if (zv::console::parse_site_state(zv::console::encode_site_state(*state)) != state)
            std::abort();
    }
    if (size <= zv::console::kMaxSealedFrame) console().apply_sealed_answer(bytes, "10.1.2.3");
    return 0;
}
