#include "common/queue_records.h"

#include <algorithm>

#include "base/bytes.h"
#include "common/short_string.h"

namespace zv {

namespace {

using Out = std::span<std::uint8_t>;
using In = std::span<const std::uint8_t>;
constexpr std::size_t kSlot = 256;

void put(Out rec, std::size_t offset, const std::string& text) {
    put_short_string(rec.subspan(offset, kSlot), text);
}
std::string get(In rec, std::size_t offset) { return get_short_string(rec.subspan(offset, kSlot)); }

}  // namespace

std::string queue_message_text(std::span<const std::uint8_t> message) {
    const auto end = std::find(message.begin(), message.end(), std::uint8_t{0});
    return std::string(message.begin(), end);
}

std::array<std::uint8_t, TrayStatusRecord::kSize> TrayStatusRecord::encode() const {
    std::array<std::uint8_t, kSize> out{};
    put(out, kDriverVersionOffset, driver_version);
    put(out, kOverallStatusOffset, overall_status);
    store_raw(out, kReservedOffset, reserved);
    for (std::size_t i = 0; i < kDriveSlots; ++i)
        put(out, kDriveSlotsOffset + i * kSlotSize, drive_slots[i]);
    store_le32(out.data() + kDriveCountOffset, static_cast<std::uint32_t>(drive_count));
    store_raw(out, kUnusedOffset, unused);
    store_raw(out, kReservedTailOffset, reserved_tail);
    return out;
}

std::optional<TrayStatusRecord> TrayStatusRecord::decode(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < kSize) return std::nullopt;
    TrayStatusRecord r;
    r.driver_version = get(bytes, kDriverVersionOffset);
    r.overall_status = get(bytes, kOverallStatusOffset);
    load_raw(bytes, kReservedOffset, r.reserved);
    for (std::size_t i = 0; i < kDriveSlots; ++i)
        r.drive_slots[i] = get(bytes, kDriveSlotsOffset + i * kSlotSize);
    r.drive_count = static_cast<std::int32_t>(load_le32(bytes.data() + kDriveCountOffset));
    load_raw(bytes, kUnusedOffset, r.unused);
    load_raw(bytes, kReservedTailOffset, r.reserved_tail);
    return r;
}

std::array<std::uint8_t, StatusQueryRecord::kSize> StatusQueryRecord::encode() const {
    std::array<std::uint8_t, kSize> out{};
    put(out, kQueryWordOffset, query_word);
    put(out, kDriveOffset, drive);
    return out;
}

std::optional<StatusQueryRecord> StatusQueryRecord::decode(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < kSize) return std::nullopt;
    return StatusQueryRecord{get(bytes, kQueryWordOffset), get(bytes, kDriveOffset)};
}

std::array<std::uint8_t, StatusAnswerRecord::kSize> StatusAnswerRecord::encode() const {
    std::array<std::uint8_t, kSize> out{};
    put(out, kPasswordDigestOffset, password_digest);
    out[kProtectedOffset] = drive_protected;
    store_raw(out, kReservedOffset, reserved);
    put(out, kSelectionOffset, selection);
    put(out, kVersionOffset, version);
    return out;
}

std::optional<StatusAnswerRecord> StatusAnswerRecord::decode(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < kSize) return std::nullopt;
    StatusAnswerRecord r;
    r.password_digest = get(bytes, kPasswordDigestOffset);
    r.drive_protected = bytes[kProtectedOffset];
    load_raw(bytes, kReservedOffset, r.reserved);
    r.selection = get(bytes, kSelectionOffset);
    r.version = get(bytes, kVersionOffset);
    return r;
}

std::array<std::uint8_t, SettingsCommandRecord::kSize> SettingsCommandRecord::encode() const {
    std::array<std::uint8_t, kSize> out{};
    put(out, kCommandOffset, command);
    out[kProtectFlagOffset] = protect_flag;
    store_raw(out, kUnused257Offset, unused_257);
    store_le32(out.data() + kRestartCountOffset, static_cast<std::uint32_t>(restart_count));
    out[kRestartFlagOffset] = restart_flag;
    out[kReserved265Offset] = reserved_265;
    put(out, kPasswordOffset, password);
    put(out, kDriveOffset, drive);
    store_raw(out, kUnused778Offset, unused_778);
    store_raw(out, kReserved780Offset, reserved_780);
    return out;
}

std::optional<SettingsCommandRecord> SettingsCommandRecord::decode(
    std::span<const std::uint8_t> bytes) {
    if (bytes.size() < kSize) return std::nullopt;
    SettingsCommandRecord r;
    r.command = get(bytes, kCommandOffset);
    r.protect_flag = bytes[kProtectFlagOffset];
    load_raw(bytes, kUnused257Offset, r.unused_257);
    r.restart_count = static_cast<std::int32_t>(load_le32(bytes.data() + kRestartCountOffset));
    r.restart_flag = bytes[kRestartFlagOffset];
    r.reserved_265 = bytes[kReserved265Offset];
    r.password = get(bytes, kPasswordOffset);
    r.drive = get(bytes, kDriveOffset);
    load_raw(bytes, kUnused778Offset, r.unused_778);
    load_raw(bytes, kReserved780Offset, r.reserved_780);
    return r;
}

}  // namespace zv
