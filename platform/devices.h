#pragma once
// Stand-in for the USB device-control driver, which lies outside the system: a level 0 to
// 3 kept in ROOT/devices/usb.level, reached through the four requests of that device.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/paths.h"

namespace zv::platform {

inline constexpr std::uint32_t kUsbResetFilter = 0x22F478;  // function 3358, read/write
inline constexpr std::uint32_t kUsbApplyFilter = 0x22F47C;  // function 3359, u32 0
inline constexpr std::uint32_t kUsbSetLevel = 0x22F480;     // function 3360, u32 level
inline constexpr std::uint32_t kUsbQueryEntry = 0x223494;   // function 3365, u32 index
inline constexpr std::size_t kUsbEntrySize = 16;
inline constexpr std::uint32_t kUsbMaxLevel = 3;

using UsbEntry = std::array<std::uint8_t, kUsbEntrySize>;

// The entries a level reads back as: their first values, joined in decimal, give "0",
// "02", "200" and "2" for levels 0 to 3, which is how the readers tell the level.
std::vector<std::uint32_t> usb_entries_for_level(std::uint32_t level);

class UsbDevice {
  public:
    // The device exists when ROOT/devices exists (install() makes it); nullopt otherwise,
    // as opening "\\.\DevCtrl" fails without the driver.
    static std::optional<UsbDevice> open(const StationPaths& paths);
    static bool install(const StationPaths& paths);

    bool reset_filter();
    bool apply_filter(std::uint32_t argument);
    // Levels above 3 are refused and change nothing.
    bool set_level(std::uint32_t level);
    // Nullopt past the last entry, or when the stored level is unreadable.
    std::optional<UsbEntry> query_entry(std::uint32_t index);
    // The stored level (0 when never set), nullopt when the file is damaged.
    std::optional<std::uint32_t> level() const;

    // One device request as a caller sends it: code, input, output size. The output on
    // success; nullopt for an unknown code, short input or output, or a failed request.
    std::optional<std::vector<std::uint8_t>> control(std::uint32_t code,
                                                     std::span<const std::uint8_t> input,
                                                     std::size_t output_size);

  private:
    explicit UsbDevice(std::filesystem::path dir) : dir_(std::move(dir)) {}
    std::filesystem::path dir_;
};

// Stand-in for the keyboard and mouse lock where no real block is possible (the service's
// "\\.\KeyCtrl", the status display when the session refuses its grab): it records the
// state in ROOT/devices/input.lock, "1" while locked, "0" once released.
class InputLockDevice {
  public:
    // As UsbDevice: present when ROOT/devices exists.
    static std::optional<InputLockDevice> open(const StationPaths& paths);
    bool set_locked(bool locked);
    // Never set: false; nullopt when the file is damaged.
    std::optional<bool> locked() const;

  private:
    explicit InputLockDevice(std::filesystem::path dir) : dir_(std::move(dir)) {}
    std::filesystem::path dir_;
};

}  // namespace zv::platform
