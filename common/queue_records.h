#pragma once
// The local queues of a station: their names and the records they carry. Each record has
// an explicit byte layout; encode() writes every byte, decode() reads only the record's
// bytes and refuses a message shorter than the record (a longer one is read by its leading
// bytes). Integers are little-endian; text fields are ANSI short strings (short_string.h).
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zv {

// ---- Queue names -------------------------------------------------------------------------
// Served by the service.
inline constexpr const char* kTrayRequestQueue = "srvq3";      // any message: send the tray status
inline constexpr const char* kStatusQueryQueue = "zvkgetset";  // StatusQueryRecord
inline constexpr const char* kStatusQueryQueue2 = "srvq1";     // the same, answered on "cnq1"
inline constexpr const char* kPowerTextQueue = "srvq2";        // text "00": unprotect and restart
inline constexpr const char* kSettingsQueue = "zvkconf";       // SettingsCommandRecord
inline constexpr const char* kMessageQueue = "zvkmsg";         // text, kept
inline constexpr const char* kJobReloadQueue = "zvtaskq1";     // any message: reload the jobs
// Served by the status display.
inline constexpr const char* kTrayStatusQueue = "statq2";  // TrayStatusRecord
inline constexpr const char* kTrayNoticeQueue = "statq3";  // text "commit" / "zvoff"
// Served outside the station's programs; the service only writes them.
inline constexpr const char* kStatusAnswerQueue = "zvkset";  // StatusAnswerRecord
inline constexpr const char* kStatusAnswerQueue2 = "cnq1";

// ---- Text messages -------------------------------------------------------------------------
// A text message is its characters and one terminating zero (platform::queue_text makes
// it). "statq3" carries 8-bit text: Windows-1252 bytes and the zero, never UTF-16; the
// commit notices are plain ASCII, so both sides read them the same in any code page.
inline constexpr const char* kTrayNoticeCommit = "commit";
inline constexpr const char* kTrayNoticeCommitEnd = "zvoff";

// The text of a message: the bytes up to the first zero, or all of them when none ends it.
std::string queue_message_text(std::span<const std::uint8_t> message);

// ---- Records -------------------------------------------------------------------------------

// The service's status for the tray icon.
struct TrayStatusRecord {
    static constexpr std::size_t kSize = 7952;
    static constexpr std::size_t kSlotSize = 256;
    static constexpr std::size_t kDriveSlots = 26;
    static constexpr std::size_t kDriverVersionOffset = 0;    // slot 256
    static constexpr std::size_t kOverallStatusOffset = 256;  // slot 256
    static constexpr std::size_t kReservedOffset = 512;       // three slots of 256
    static constexpr std::size_t kDriveSlotsOffset = 1280;    // 26 slots of 256
    static constexpr std::size_t kDriveCountOffset = 7936;    // int32
    static constexpr std::size_t kUnusedOffset = 7940;        // 4 bytes
    static constexpr std::size_t kReservedTailOffset = 7944;  // 8 bytes

    std::string driver_version;
    std::string overall_status;
    std::array<std::uint8_t, 768> reserved{};
    std::array<std::string, kDriveSlots> drive_slots;
    std::int32_t drive_count = 0;
    std::array<std::uint8_t, 4> unused{};
    std::array<std::uint8_t, 8> reserved_tail{};

    std::array<std::uint8_t, kSize> encode() const;
    static std::optional<TrayStatusRecord> decode(std::span<const std::uint8_t> bytes);
    bool operator==(const TrayStatusRecord&) const = default;
};

// A question for the status answer: a query word and a drive name. Senders may send more
// than the two slots; only they are read.
struct StatusQueryRecord {
    static constexpr std::size_t kSize = 512;           // the least a query may be
    static constexpr std::size_t kQueryWordOffset = 0;  // slot 256
    static constexpr std::size_t kDriveOffset = 256;    // slot 256

    std::string query_word;
    std::string drive;

    std::array<std::uint8_t, kSize> encode() const;
    static std::optional<StatusQueryRecord> decode(std::span<const std::uint8_t> bytes);
    bool operator==(const StatusQueryRecord&) const = default;
};

// The answer to status queries; each query word refreshes its own field only.
struct StatusAnswerRecord {
    static constexpr std::size_t kSize = 1025;
    static constexpr std::size_t kPasswordDigestOffset = 0;  // slot 256, "pass"
    static constexpr std::size_t kProtectedOffset = 256;     // uint8, "lws"
    static constexpr std::size_t kReservedOffset = 257;      // 256 bytes
    static constexpr std::size_t kSelectionOffset = 513;     // slot 256, "protect"
    static constexpr std::size_t kVersionOffset = 769;       // slot 256, "version"

    std::string password_digest;
    std::uint8_t drive_protected = 0;
    std::array<std::uint8_t, 256> reserved{};
    std::string selection;
    std::string version;

    std::array<std::uint8_t, kSize> encode() const;
    static std::optional<StatusAnswerRecord> decode(std::span<const std::uint8_t> bytes);
    bool operator==(const StatusAnswerRecord&) const = default;
};

// A settings command: the word says which of the fields count.
struct SettingsCommandRecord {
    static constexpr std::size_t kSize = 784;
    static constexpr std::size_t kCommandOffset = 0;         // slot 256
    static constexpr std::size_t kProtectFlagOffset = 256;   // uint8, "status"
    static constexpr std::size_t kUnused257Offset = 257;     // 3 bytes
    static constexpr std::size_t kRestartCountOffset = 260;  // int32, "counter"
    static constexpr std::size_t kRestartFlagOffset = 264;   // uint8, "status"
    static constexpr std::size_t kReserved265Offset = 265;   // 1 byte
    static constexpr std::size_t kPasswordOffset = 266;      // slot 256, "passwort"
    static constexpr std::size_t kDriveOffset = 522;         // slot 256, "protect"/"unprotect"
    static constexpr std::size_t kUnused778Offset = 778;     // 2 bytes
    static constexpr std::size_t kReserved780Offset = 780;   // 4 bytes

    std::string command;
    std::uint8_t protect_flag = 0;
    std::array<std::uint8_t, 3> unused_257{};
    std::int32_t restart_count = 0;
    std::uint8_t restart_flag = 0;
    std::uint8_t reserved_265 = 0;
    std::string password;
    std::string drive;
    std::array<std::uint8_t, 2> unused_778{};
    std::array<std::uint8_t, 4> reserved_780{};

    std::array<std::uint8_t, kSize> encode() const;
    static std::optional<SettingsCommandRecord> decode(std::span<const std::uint8_t> bytes);
    bool operator==(const SettingsCommandRecord&) const = default;
};

static_assert(TrayStatusRecord::kSize == 7952);
static_assert(TrayStatusRecord::kDriveSlotsOffset +
                  TrayStatusRecord::kDriveSlots * TrayStatusRecord::kSlotSize ==
              TrayStatusRecord::kDriveCountOffset);
static_assert(TrayStatusRecord::kReservedTailOffset + 8 == TrayStatusRecord::kSize);
static_assert(StatusQueryRecord::kSize == 512);
static_assert(StatusAnswerRecord::kSize == 1025);
static_assert(StatusAnswerRecord::kVersionOffset + 256 == StatusAnswerRecord::kSize);
static_assert(SettingsCommandRecord::kSize == 784);
static_assert(SettingsCommandRecord::kDriveOffset + 256 == SettingsCommandRecord::kUnused778Offset);
static_assert(SettingsCommandRecord::kReserved780Offset + 4 == SettingsCommandRecord::kSize);

}  // namespace zv
