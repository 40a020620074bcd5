#include "platform/devices.h"

#include <unistd.h>

#include <fstream>
#include <system_error>

#include "base/bytes.h"

namespace zv::platform {

namespace {

constexpr const char* kLevelFile = "usb.level";

std::uint32_t load_u32(std::span<const std::uint8_t> b) { return load_le32(b.data()); }

}  // namespace

std::vector<std::uint32_t> usb_entries_for_level(std::uint32_t level) {
    switch (level) {
        case 0:
            return {0};
        case 1:
            return {0, 2};
        case 2:
            return {2, 0, 0};
        case 3:
            return {2};
        default:
            return {};
    }
}

std::optional<UsbDevice> UsbDevice::open(const StationPaths& paths) {
    std::error_code ec;
    if (!std::filesystem::is_directory(paths.devices_dir(), ec)) return std::nullopt;
    return UsbDevice(paths.devices_dir());
}

bool UsbDevice::install(const StationPaths& paths) {
    std::error_code ec;
    std::filesystem::create_directories(paths.devices_dir(), ec);
    return std::filesystem::is_directory(paths.devices_dir(), ec);
}

bool UsbDevice::reset_filter() {
    std::error_code ec;
    return std::filesystem::is_directory(dir_, ec);
}

bool UsbDevice::apply_filter(std::uint32_t) { return reset_filter(); }

bool UsbDevice::set_level(std::uint32_t level) {
    if (level > kUsbMaxLevel) return false;
    // Written aside and renamed, so a reader in another process sees old or new, never half.
    auto tmp = dir_ / (std::string(kLevelFile) + ".tmp." + std::to_string(::getpid()));
    {
        std::ofstream out(tmp, std::ios::trunc);
        out << level << '\n';
        if (!out.flush()) return false;
    }
    std::error_code ec;
    std::filesystem::rename(tmp, dir_ / kLevelFile, ec);
    if (ec) std::filesystem::remove(tmp, ec);
    return !ec;
}

std::optional<std::uint32_t> UsbDevice::level() const {
    std::ifstream in(dir_ / kLevelFile);
    if (!in) {
        std::error_code ec;
        if (std::filesystem::exists(dir_ / kLevelFile, ec)) return std::nullopt;
        return 0;  // never set: no protection
    }
    std::string text;
    std::getline(in, text);
    if (text.size() != 1 || text[0] < '0' || text[0] > char('0' + kUsbMaxLevel))
        return std::nullopt;
    return static_cast<std::uint32_t>(text[0] - '0');
}

std::optional<UsbEntry> UsbDevice::query_entry(std::uint32_t index) {
    // A damaged level answers no entry at all: readers then show "unknown", not "off".
    auto lvl = level();
    if (!lvl) return std::nullopt;
    auto entries = usb_entries_for_level(*lvl);
    if (index >= entries.size()) return std::nullopt;
    UsbEntry e{};
    for (int i = 0; i < 4; ++i)
        e[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(entries[index] >> (8 * i));
    return e;
}

std::optional<std::vector<std::uint8_t>> UsbDevice::control(std::uint32_t code,
                                                            std::span<const std::uint8_t> input,
                                                            std::size_t output_size) {
    switch (code) {
        case kUsbResetFilter:
            if (!reset_filter()) return std::nullopt;
            return std::vector<std::uint8_t>{};
        case kUsbApplyFilter:
            if (input.size() < 4 || !apply_filter(load_u32(input))) return std::nullopt;
            return std::vector<std::uint8_t>{};
        case kUsbSetLevel:
            if (input.size() < 4 || !set_level(load_u32(input))) return std::nullopt;
            return std::vector<std::uint8_t>{};
        case kUsbQueryEntry: {
            if (input.size() < 4 || output_size < kUsbEntrySize) return std::nullopt;
            auto e = query_entry(load_u32(input));
            if (!e) return std::nullopt;
            return std::vector<std::uint8_t>(e->begin(), e->end());
        }
        default:
            return std::nullopt;
    }
}

std::optional<InputLockDevice> InputLockDevice::open(const StationPaths& paths) {
    std::error_code ec;
    if (!std::filesystem::is_directory(paths.devices_dir(), ec)) return std::nullopt;
    return InputLockDevice(paths.devices_dir());
}

bool InputLockDevice::set_locked(bool locked) {
    std::ofstream out(dir_ / "input.lock", std::ios::trunc);
    out << (locked ? '1' : '0');
    out.flush();
    return static_cast<bool>(out);
}

std::optional<bool> InputLockDevice::locked() const {
    std::ifstream in(dir_ / "input.lock");
    if (!in) return false;
    std::string text;
    std::getline(in, text);
    if (text == "1") return true;
    if (text == "0") return false;
    return std::nullopt;
}

}  // namespace zv::platform
