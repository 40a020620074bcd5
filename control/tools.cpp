#include "control/tools.h"

#include <algorithm>
#include <charconv>
#include <span>
#include <vector>

#include "base/bytes.h"
#include "control/ufunc.h"
#include "platform/system_info.h"

namespace zv {

using platform::Hive;

std::uint32_t WindowsBuildNumber(const platform::Registry& reg) {
    if (const auto text =
            reg.read_string(Hive::LocalMachine, kCurrentVersionKey, "CurrentBuildNumber")) {
        std::uint32_t n = 0;
        const auto* end = text->data() + text->size();
        const auto [p, ec] = std::from_chars(text->data(), end, n);
        return ec == std::errc() && p == end ? n : 0;
    }
    return reg.read_dword(Hive::LocalMachine, kCurrentVersionKey, "CurrentBuildNumber").value_or(0);
}

bool IsWindows10OrLater(const platform::Registry& reg) {
    return WindowsBuildNumber(reg) > kLastOldBuild;
}

bool IsWindows64() { return sizeof(void*) == 8; }

bool RebootRequired(const platform::Registry& reg) {
    return reg.key_exists(Hive::LocalMachine, kRebootRequiredKey, platform::RegView::Wow64_64Key)
        .has_value();
}

platform::RegView WinlogonView() {
    return IsWindows64() ? platform::RegView::Wow64_64Key : platform::RegView::Default;
}

bool ProductKeyExists(const platform::Registry& reg) {
    const auto view = platform::RegView::Wow64_64Key;
    if (IsWindows64() && reg.key_exists(Hive::LocalMachine, kWow64ProductKey, view)) return true;
    return reg.key_exists(Hive::LocalMachine, kProductKey, view).has_value();
}

std::string UserName(const platform::EnvLookup& env) { return platform::user_name(env); }
std::string UserDomain(const platform::EnvLookup& env) { return platform::user_domain(env); }

// ---- USB ----------------------------------------------------------------------------------

std::optional<std::vector<std::uint8_t>> UsbControl::request(std::uint32_t code,
                                                             std::uint32_t input,
                                                             const char* open_failure,
                                                             std::size_t output_size) {
    auto dev = platform::UsbDevice::open(paths_);
    if (!dev) {
        if (report_) report_(open_failure);
        return std::nullopt;
    }
    std::uint8_t in[4];
    store_le32(in, input);
    const bool has_input = code != platform::kUsbResetFilter;
    auto out =
        dev->control(code, std::span<const std::uint8_t>(in, has_input ? 4 : 0), output_size);
    if (!out) return std::nullopt;
    return std::move(*out);
}

bool UsbControl::UsbSetLevel(std::uint32_t level) {
    const bool ok =
        request(platform::kUsbSetLevel, level, "error invalid handle resetfilter").has_value();
    UsbApply();
    UsbReset();
    return ok;
}

std::optional<platform::UsbEntry> UsbControl::UsbQuery(std::uint32_t index) {
    const auto out = request(platform::kUsbQueryEntry, index, "error invalid handle resetfilter",
                             platform::kUsbEntrySize);
    if (!out || out->size() < platform::kUsbEntrySize) return std::nullopt;
    platform::UsbEntry e{};
    std::copy_n(out->begin(), e.size(), e.begin());
    return e;
}

bool UsbControl::UsbApply() {
    return request(platform::kUsbApplyFilter, 0, "error invalid handle applyfilter").has_value();
}

bool UsbControl::UsbReset() {
    return request(platform::kUsbResetFilter, 0, "error invalid handle resetfilter").has_value();
}

std::string UsbControl::UsbFilterText() {
    // A device that answers every index must not keep the caller looping.
    constexpr std::uint32_t kMaxEntries = 256;
    std::string text;
    for (std::uint32_t i = 0; i < kMaxEntries; ++i) {
        const auto e = UsbQuery(i);
        if (!e) break;
        text += std::to_string(load_le32(e->data()));
    }
    return text;
}

}  // namespace zv
