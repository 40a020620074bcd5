#include "driver/protection_header.h"

#include <algorithm>
#include <cstring>

#include "base/bytes.h"
#include "driver/loader_codes.h"

namespace zv::drv {
bool ProtectionHeader::encode(std::span<std::uint8_t> sector) const {
    if (sector.size() < kEncodedSize) return false;
    std::uint8_t* s = sector.data();
    std::fill(sector.begin(), sector.end(), std::uint8_t(0));
    store_le32(s + 0, kMagic);
    store_le32(s + 4, kVersion);
    store_le32(s + kModeOffset, static_cast<std::uint32_t>(mode));
    store_le64(s + kArgumentOffset, argument);
    store_le32(s + kSelectionOffset, drive_selection);
    std::memcpy(s + kDigestOffset, digest.data(), digest.size());
    std::memcpy(s + kReservedOffset, reserved.data(), reserved.size());
    store_le32(s + kJobFlagOffset, job_flag);
    store_le32(s + kSpareOffset, spare[0]);
    store_le32(s + kSpareOffset + 4, spare[1]);
    return true;
}

LastErrorCode ProtectionHeader::decode(std::span<const std::uint8_t> sector,
                                       ProtectionHeader& out) {
    if (sector.size() < kEncodedSize) return loader_code::kHeaderMagicWrong;
    const std::uint8_t* s = sector.data();
    if (load_le32(s) != kMagic) return loader_code::kHeaderMagicWrong;
    if (load_le32(s + 4) != kVersion) return loader_code::kHeaderVersionWrong;
    ProtectionHeader h;
    h.mode = static_cast<ProtectionMode>(load_le32(s + kModeOffset));
    h.argument = load_le64(s + kArgumentOffset);
    h.drive_selection = load_le32(s + kSelectionOffset);
    std::memcpy(h.digest.data(), s + kDigestOffset, h.digest.size());
    std::memcpy(h.reserved.data(), s + kReservedOffset, h.reserved.size());
    h.job_flag = load_le32(s + kJobFlagOffset);
    h.spare[0] = load_le32(s + kSpareOffset);
    h.spare[1] = load_le32(s + kSpareOffset + 4);
    out = h;
    return kNoError;
}

static_assert(sizeof(PersistedSettings::reserved44) + sizeof(PersistedSettings::reserved48) +
                  sizeof(PersistedSettings::reserved56) + sizeof(PersistedSettings::reserved76) ==
              ProtectionHeader::kReservedSize);

ProtectionHeader ProtectionHeader::from_settings(const PersistedSettings& s) {
    ProtectionHeader h;
    h.mode = s.mode;
    h.argument = s.mode_argument;
    h.drive_selection = s.drive_selection;
    h.digest = s.password_digest;
    auto at = h.reserved.begin();
    at = std::copy(s.reserved44.begin(), s.reserved44.end(), at);
    at = std::copy(s.reserved48.begin(), s.reserved48.end(), at);
    at = std::copy(s.reserved56.begin(), s.reserved56.end(), at);
    std::copy(s.reserved76.begin(), s.reserved76.end(), at);
    h.job_flag = s.job_flag;
    h.spare = s.spare;
    return h;
}

PersistedSettings ProtectionHeader::to_settings() const {
    PersistedSettings s;
    s.mode = mode;
    s.mode_argument = argument;
    s.drive_selection = drive_selection;
    s.password_digest = digest;
    auto at = reserved.begin();
    std::copy_n(at, s.reserved44.size(), s.reserved44.begin());
    at += s.reserved44.size();
    std::copy_n(at, s.reserved48.size(), s.reserved48.begin());
    at += s.reserved48.size();
    std::copy_n(at, s.reserved56.size(), s.reserved56.begin());
    at += s.reserved56.size();
    std::copy_n(at, s.reserved76.size(), s.reserved76.begin());
    s.job_flag = job_flag;
    s.spare = spare;
    return s;
}

ModeDecision evaluate_mode_at_start(ProtectionMode mode, std::uint64_t argument,
                                    std::uint64_t local_now) {
    switch (mode) {
        case ProtectionMode::OffForRestarts: {
            // The count is the low 32 bits; judging the whole 64-bit value would turn a stray
            // high word into four billion unprotected starts.
            const std::uint32_t remaining = std::uint32_t(argument);
            if (remaining == 0) return {ProtectionMode::On, argument};
            return {mode, (argument & ~std::uint64_t(0xFFFFFFFF)) | (remaining - 1)};
        }
        case ProtectionMode::OffUntilDate:
            if (local_now > argument) return {ProtectionMode::On, argument};
            return {mode, argument};
        default:
            return {mode, argument};
    }
}

}  // namespace zv::drv
