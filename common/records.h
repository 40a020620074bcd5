#pragma once
// The network records exchanged by the console, the command-line tool and the service.
// Each record is a value type with an explicit byte layout: encode() writes every byte of
// the record, decode() reads only the record's bytes. Integers are little-endian; text
// fields are ANSI short strings (see short_string.h, ansi.h).
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/keys.h"

namespace zv {

// Ports (IPv4).
inline constexpr std::uint16_t kConsolePort = 50000;      // TCP answers, UDP stop notice
inline constexpr std::uint16_t kCommandPort = 50001;      // UDP and TCP console commands
inline constexpr std::uint16_t kCommandLinePort = 50002;  // UDP command-line records

// Console command record.
struct TCmdRecord {
    static constexpr std::size_t kSize = 532;
    static constexpr std::size_t kReplyAddressOffset = 0;  // slot 16, max 15
    static constexpr std::size_t kSessionIdOffset = 16;    // uint32
    static constexpr std::size_t kCommandOffset = 20;      // slot 256, max 255
    static constexpr std::size_t kParameterOffset = 276;   // slot 256, max 255

    std::string reply_address;
    std::uint32_t session_id = 0;
    std::string command;
    std::string parameter;

    std::array<std::uint8_t, kSize> encode() const;
    static TCmdRecord decode(std::span<const std::uint8_t, kSize> bytes);
    bool operator==(const TCmdRecord&) const = default;
};

// Command-line tool record; its leading 16-byte slot is unused and sent empty.
struct TCmdLineRecord {
    static constexpr std::size_t kSize = 532;
    static constexpr std::size_t kCommandCodeOffset = 16;  // uint32
    static constexpr std::size_t kParameterOffset = 20;    // slot 256, max 255
    static constexpr std::size_t kPasswordOffset = 276;    // slot 256, max 255

    // Command codes.
    static constexpr std::uint32_t kRestart = 0;
    static constexpr std::uint32_t kShutDown = 1;
    static constexpr std::uint32_t kProtectionOn = 2;
    static constexpr std::uint32_t kProtectionOff = 3;
    static constexpr std::uint32_t kUsbLevel = 4;
    static constexpr std::uint32_t kWindowsUpdate = 20;
    // The parameter of kProtectionOn and kProtectionOff that leaves the station running.
    static constexpr std::string_view kNoReboot = "NOREBOOT";

    std::uint32_t command_code = 0;
    std::string parameter;
    std::string password;

    std::array<std::uint8_t, kSize> encode() const;
    static TCmdLineRecord decode(std::span<const std::uint8_t, kSize> bytes);
    bool operator==(const TCmdLineRecord&) const = default;
};

// Station status record.
struct TStatusRecord {
    static constexpr std::size_t kSize = 1032;
    static constexpr std::size_t kSessionIdOffset = 0;          // uint32
    static constexpr std::size_t kComputerNameOffset = 4;       // slot 31, max 30
    static constexpr std::size_t kStationAddressOffset = 35;    // slot 16, max 15
    static constexpr std::size_t kConsoleAddressOffset = 51;    // slot 16, max 15
    static constexpr std::size_t kMacAddressOffset = 67;        // slot 18, max 17
    static constexpr std::size_t kRoomOffset = 85;              // slot 21, max 20
    static constexpr std::size_t kProductVersionOffset = 106;   // slot 11, max 10
    static constexpr std::size_t kReservedOffset = 117;         // 554 bytes up to 671
    static constexpr std::size_t kUnused671Offset = 671;        // 1 byte
    static constexpr std::size_t kProtectionStateOffset = 672;  // int32
    static constexpr std::size_t kDriveListOffset = 676;        // slot 49, max 48
    static constexpr std::size_t kPasswordDigestOffset = 725;   // slot 41, max 40
    static constexpr std::size_t kUnused766Offset = 766;        // 2 bytes
    static constexpr std::size_t kUsbLevelOffset = 768;         // int32
    static constexpr std::size_t kMessageOffset = 772;          // slot 256, max 255
    static constexpr std::size_t kAuthenticatedOffset = 1028;   // uint8
    static constexpr std::size_t kUnused1029Offset = 1029;      // 3 bytes

    // Protection state values besides 0 and 1.
    static constexpr std::int32_t kGoingDown = 99;
    // USB level when it cannot be determined.
    static constexpr std::int32_t kUsbLevelUnknown = 99;

    std::uint32_t session_id = 0;
    std::string computer_name;
    std::string station_address;
    std::string console_address;
    std::string mac_address;
    std::string room;
    std::string product_version;
    std::array<std::uint8_t, 554> reserved{};  // four reserved slots at 117, 138, 159, 415
    std::array<std::uint8_t, 1> unused_671{};
    std::int32_t protection_state = 0;
    std::string drive_list;
    std::string password_digest;
    std::array<std::uint8_t, 2> unused_766{};
    std::int32_t usb_level = 0;
    std::string message;
    std::uint8_t authenticated = 0;
    std::array<std::uint8_t, 3> unused_1029{};

    std::array<std::uint8_t, kSize> encode() const;
    static TStatusRecord decode(std::span<const std::uint8_t, kSize> bytes);
    bool operator==(const TStatusRecord&) const = default;
};

static_assert(TCmdRecord::kSize == 532);
static_assert(TCmdLineRecord::kSize == 532);
static_assert(TStatusRecord::kSize == 1032);
static_assert(TStatusRecord::kReservedOffset + 554 == TStatusRecord::kUnused671Offset);
static_assert(TStatusRecord::kMessageOffset + 256 == TStatusRecord::kAuthenticatedOffset);
static_assert(TStatusRecord::kUnused1029Offset + 3 == TStatusRecord::kSize);

// The record cipher in place with the given key setting: whole 8-byte blocks, tail plain.
void encipher_record(std::span<std::uint8_t> bytes, KeyName key_name);
void decipher_record(std::span<std::uint8_t> bytes, KeyName key_name);

// A record as it goes on the wire: encoded, then enciphered with the key setting.
template <typename Record>
std::array<std::uint8_t, Record::kSize> encode_enciphered(const Record& record, KeyName key_name) {
    auto bytes = record.encode();
    encipher_record(bytes, key_name);
    return bytes;
}

// A record as it comes off the wire; the input is left as it is.
template <typename Record>
Record decode_enciphered(std::span<const std::uint8_t, Record::kSize> bytes, KeyName key_name) {
    std::array<std::uint8_t, Record::kSize> plain;
    for (std::size_t i = 0; i < Record::kSize; ++i) plain[i] = bytes[i];
    decipher_record(plain, key_name);
    return Record::decode(plain);
}

// The key that goes with each record.
inline constexpr KeyName kCmdRecordKey = KeyName::Command;
inline constexpr KeyName kCmdLineRecordKey = KeyName::CommandLine;
inline constexpr KeyName kStatusRecordKey = KeyName::Command;

}  // namespace zv
