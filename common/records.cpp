#include "common/records.h"

#include <algorithm>
#include <mutex>
#include <optional>

#include "base/bytes.h"
#include "common/blowfish.h"
#include "common/short_string.h"

namespace zv {

namespace {

using Out = std::span<std::uint8_t>;
using In = std::span<const std::uint8_t>;

void put(Out rec, std::size_t offset, std::size_t width, const std::string& text) {
    put_short_string(rec.subspan(offset, width), text);
}
std::string get(In rec, std::size_t offset, std::size_t width) {
    return get_short_string(rec.subspan(offset, width));
}

// The key schedule costs about 520 block encryptions, so each key's cipher is built once.
const Blowfish& cipher_for(KeyName name) {
    static std::once_flag once[kKeyCount];
    static std::optional<Blowfish> ciphers[kKeyCount];
    const auto i = static_cast<std::size_t>(name);
    std::call_once(once[i], [&] { ciphers[i].emplace(key(name)); });
    return *ciphers[i];
}

}  // namespace

std::array<std::uint8_t, TCmdRecord::kSize> TCmdRecord::encode() const {
    std::array<std::uint8_t, kSize> out{};
    put(out, kReplyAddressOffset, 16, reply_address);
    store_le32(out.data() + kSessionIdOffset, session_id);
    put(out, kCommandOffset, 256, command);
    put(out, kParameterOffset, 256, parameter);
    return out;
}

TCmdRecord TCmdRecord::decode(std::span<const std::uint8_t, kSize> bytes) {
    TCmdRecord r;
    r.reply_address = get(bytes, kReplyAddressOffset, 16);
    r.session_id = load_le32(bytes.data() + kSessionIdOffset);
    r.command = get(bytes, kCommandOffset, 256);
    r.parameter = get(bytes, kParameterOffset, 256);
    return r;
}

std::array<std::uint8_t, TCmdLineRecord::kSize> TCmdLineRecord::encode() const {
    std::array<std::uint8_t, kSize> out{};
    store_le32(out.data() + kCommandCodeOffset, command_code);
    put(out, kParameterOffset, 256, parameter);
    put(out, kPasswordOffset, 256, password);
    return out;
}

TCmdLineRecord TCmdLineRecord::decode(std::span<const std::uint8_t, kSize> bytes) {
    TCmdLineRecord r;
    r.command_code = load_le32(bytes.data() + kCommandCodeOffset);
    r.parameter = get(bytes, kParameterOffset, 256);
    r.password = get(bytes, kPasswordOffset, 256);
    return r;
}

std::array<std::uint8_t, TStatusRecord::kSize> TStatusRecord::encode() const {
    std::array<std::uint8_t, kSize> out{};
    store_le32(out.data() + kSessionIdOffset, session_id);
    put(out, kComputerNameOffset, 31, computer_name);
    put(out, kStationAddressOffset, 16, station_address);
    put(out, kConsoleAddressOffset, 16, console_address);
    put(out, kMacAddressOffset, 18, mac_address);
    put(out, kRoomOffset, 21, room);
    put(out, kProductVersionOffset, 11, product_version);
    store_raw(out, kReservedOffset, reserved);
    store_raw(out, kUnused671Offset, unused_671);
    store_le32(out.data() + kProtectionStateOffset, static_cast<std::uint32_t>(protection_state));
    put(out, kDriveListOffset, 49, drive_list);
    put(out, kPasswordDigestOffset, 41, password_digest);
    store_raw(out, kUnused766Offset, unused_766);
    store_le32(out.data() + kUsbLevelOffset, static_cast<std::uint32_t>(usb_level));
    put(out, kMessageOffset, 256, message);
    out[kAuthenticatedOffset] = authenticated;
    store_raw(out, kUnused1029Offset, unused_1029);
    return out;
}

TStatusRecord TStatusRecord::decode(std::span<const std::uint8_t, kSize> bytes) {
    TStatusRecord r;
    r.session_id = load_le32(bytes.data() + kSessionIdOffset);
    r.computer_name = get(bytes, kComputerNameOffset, 31);
    r.station_address = get(bytes, kStationAddressOffset, 16);
    r.console_address = get(bytes, kConsoleAddressOffset, 16);
    r.mac_address = get(bytes, kMacAddressOffset, 18);
    r.room = get(bytes, kRoomOffset, 21);
    r.product_version = get(bytes, kProductVersionOffset, 11);
    load_raw(bytes, kReservedOffset, r.reserved);
    load_raw(bytes, kUnused671Offset, r.unused_671);
    r.protection_state =
        static_cast<std::int32_t>(load_le32(bytes.data() + kProtectionStateOffset));
    r.drive_list = get(bytes, kDriveListOffset, 49);
    r.password_digest = get(bytes, kPasswordDigestOffset, 41);
    load_raw(bytes, kUnused766Offset, r.unused_766);
    r.usb_level = static_cast<std::int32_t>(load_le32(bytes.data() + kUsbLevelOffset));
    r.message = get(bytes, kMessageOffset, 256);
    r.authenticated = bytes[kAuthenticatedOffset];
    load_raw(bytes, kUnused1029Offset, r.unused_1029);
    return r;
}

void encipher_record(std::span<std::uint8_t> bytes, KeyName key_name) {
    cipher_for(key_name).encipher(bytes);
}

void decipher_record(std::span<std::uint8_t> bytes, KeyName key_name) {
    cipher_for(key_name).decipher(bytes);
}

}  // namespace zv
