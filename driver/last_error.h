#pragma once
// The last error of a volume: a code naming one place of failure and two details. The code
// is a type of its own, so a status or a plain number cannot be passed where a code
// belongs; the details stay numbers (they often carry raw(status) or a step).
#include <cstdint>
#include <ostream>

#include "base/hex.h"

namespace zv::drv {

enum class LastErrorCode : std::uint32_t {};

constexpr std::uint32_t raw(LastErrorCode c) { return static_cast<std::uint32_t>(c); }

inline constexpr LastErrorCode kNoError{0};

// Codes of the request path (those of the loader and the header write are in
// driver/loader_codes.h).
inline constexpr LastErrorCode kErrOnlineFailed{0xA0F0};  // detail 1: the status below
inline constexpr LastErrorCode kErrNoLoader{0xDEAD};
inline constexpr LastErrorCode kErrForeignBootSector{0xDEED};
inline constexpr LastErrorCode kErrTransferFailed{0xE010};
inline constexpr LastErrorCode kErrNoIoRequest{0xE017};
inline constexpr LastErrorCode kErrFillNoExtent{0xF321};
// The commit and its start.
inline constexpr LastErrorCode kErrCommitNoCopy{0xE117};
inline constexpr LastErrorCode kErrCommitTransfer{0xE210};
inline constexpr LastErrorCode kErrCommitAborted{0xEF01};
inline constexpr LastErrorCode kErrCommitNoBuffer{0xE130};
inline constexpr LastErrorCode kErrCommitNoRemoveLock{0xE135};
// Our own range (0xEC..): this start found the commit mark still "running", so a commit was
// cut short (power loss, crash) and the volume holds some Extents copied home and others
// not. Set when the start ends Passthrough or Protected; the mark is idle again afterwards.
inline constexpr LastErrorCode kErrCommitInterrupted{0xEC01};
// The volume stands for a whole disk whose partition table cannot be used: the disk is
// served read-only and nothing of it is protected. Detail 1: the fault (disk::TableFault).
inline constexpr LastErrorCode kErrPartitionTable{0xEC02};

struct LastError {
    LastErrorCode code = kNoError;
    std::uint32_t detail1 = 0;
    std::uint32_t detail2 = 0;
    friend bool operator==(const LastError&, const LastError&) = default;
};

// "0xA0F0", as the logs and the tests show a code.
inline std::ostream& operator<<(std::ostream& os, LastErrorCode c) {
    return os << hex_text(raw(c));
}

}  // namespace zv::drv
