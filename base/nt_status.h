#pragma once
// The status values of a volume's requests, by their kernel names and values, and the
// caller width a control request carries. The driver answers with them, the control
// socket carries them and the programs read them, so they live here, below all three.
//
// NtStatus is its own type: the compiler keeps it apart from the driver's last-error codes
// and from plain numbers. raw() gives the number where a record or a text needs it.
#include <cstdint>
#include <ostream>

#include "base/hex.h"

namespace zv {

enum class NtStatus : std::uint32_t {};

constexpr std::uint32_t raw(NtStatus s) { return static_cast<std::uint32_t>(s); }
constexpr NtStatus nt_status(std::uint32_t v) { return static_cast<NtStatus>(v); }

// Success and information values have the top bit clear; warnings (such as a cut name)
// and errors do not.
constexpr bool nt_success(NtStatus s) { return static_cast<std::int32_t>(raw(s)) >= 0; }

inline constexpr NtStatus STATUS_SUCCESS{0x00000000};
inline constexpr NtStatus STATUS_PENDING{0x00000103};
inline constexpr NtStatus STATUS_BUFFER_OVERFLOW{0x80000005};  // a warning: data cut
inline constexpr NtStatus STATUS_VERIFY_REQUIRED{0x80000010};
inline constexpr NtStatus STATUS_DEVICE_BUSY{0x80000011};
inline constexpr NtStatus STATUS_UNSUCCESSFUL{0xC0000001};
inline constexpr NtStatus STATUS_INFO_LENGTH_MISMATCH{0xC0000004};
inline constexpr NtStatus STATUS_INVALID_HANDLE{0xC0000008};
inline constexpr NtStatus STATUS_INVALID_PARAMETER{0xC000000D};
inline constexpr NtStatus STATUS_INVALID_DEVICE_REQUEST{0xC0000010};
inline constexpr NtStatus STATUS_MORE_PROCESSING_REQUIRED{0xC0000016};
inline constexpr NtStatus STATUS_BUFFER_TOO_SMALL{0xC0000023};
inline constexpr NtStatus STATUS_OBJECT_TYPE_MISMATCH{0xC0000024};
inline constexpr NtStatus STATUS_OBJECT_NAME_NOT_FOUND{0xC0000034};
inline constexpr NtStatus STATUS_DELETE_PENDING{0xC0000056};
inline constexpr NtStatus STATUS_DISK_FULL{0xC000007F};
inline constexpr NtStatus STATUS_INSUFFICIENT_RESOURCES{0xC000009A};
inline constexpr NtStatus STATUS_NOT_SUPPORTED{0xC00000BB};
inline constexpr NtStatus STATUS_INTERNAL_ERROR{0xC00000E5};
inline constexpr NtStatus STATUS_CANCELLED{0xC0000120};
inline constexpr NtStatus STATUS_INVALID_DEVICE_STATE{0xC0000184};
inline constexpr NtStatus STATUS_IO_DEVICE_ERROR{0xC0000185};
inline constexpr NtStatus STATUS_NO_SUCH_DEVICE{0xC00002B6};

// "0xC0000184", as logs, tests and the administrator's tools show a status.
inline std::ostream& operator<<(std::ostream& os, NtStatus s) { return os << hex_text(raw(s), 8); }

// A subscription record is laid out by the caller's width: a 32-bit caller sends its event
// handle as 32 bits (8-byte record), a 64-bit caller as 64 bits (12 bytes).
enum class CallerWidth : std::uint32_t { Bits32 = 32, Bits64 = 64 };

}  // namespace zv
