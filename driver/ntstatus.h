#pragma once
// Status values the driver core answers with, by their kernel names and values.
#include <cstdint>

namespace zv::drv {

using NtStatus = std::uint32_t;

// Success and informational values have the top bit clear.
constexpr bool nt_success(NtStatus s) { return static_cast<std::int32_t>(s) >= 0; }

inline constexpr NtStatus STATUS_SUCCESS = 0x00000000;
inline constexpr NtStatus STATUS_PENDING = 0x00000103;
inline constexpr NtStatus STATUS_BUFFER_OVERFLOW = 0x80000005;
inline constexpr NtStatus STATUS_VERIFY_REQUIRED = 0x80000010;
inline constexpr NtStatus STATUS_DEVICE_BUSY = 0x80000011;
inline constexpr NtStatus STATUS_UNSUCCESSFUL = 0xC0000001;
inline constexpr NtStatus STATUS_INVALID_HANDLE = 0xC0000008;
inline constexpr NtStatus STATUS_INVALID_PARAMETER = 0xC000000D;
inline constexpr NtStatus STATUS_INVALID_DEVICE_REQUEST = 0xC0000010;
inline constexpr NtStatus STATUS_MORE_PROCESSING_REQUIRED = 0xC0000016;
inline constexpr NtStatus STATUS_BUFFER_TOO_SMALL = 0xC0000023;
inline constexpr NtStatus STATUS_OBJECT_NAME_NOT_FOUND = 0xC0000034;
inline constexpr NtStatus STATUS_DELETE_PENDING = 0xC0000056;
inline constexpr NtStatus STATUS_DISK_FULL = 0xC000007F;
inline constexpr NtStatus STATUS_INSUFFICIENT_RESOURCES = 0xC000009A;
inline constexpr NtStatus STATUS_NOT_SUPPORTED = 0xC00000BB;
inline constexpr NtStatus STATUS_INTERNAL_ERROR = 0xC00000E5;
inline constexpr NtStatus STATUS_CANCELLED = 0xC0000120;
inline constexpr NtStatus STATUS_INVALID_DEVICE_STATE = 0xC0000184;
inline constexpr NtStatus STATUS_IO_DEVICE_ERROR = 0xC0000185;
inline constexpr NtStatus STATUS_NO_SUCH_DEVICE = 0xC00002B6;

}  // namespace zv::drv
