#pragma once
// Conversion between UTF-8 and the Windows ANSI code page (Windows-1252) used on the wire,
// in records and in stored files.
#include <string>
#include <string_view>

namespace zv {

// Characters Windows-1252 cannot hold become "?"; malformed UTF-8 bytes too.
std::string utf8_to_ansi(std::string_view utf8);
// Bytes 0x81, 0x8D, 0x8F, 0x90 and 0x9D (unassigned) map to U+0081 etc., as Windows does.
std::string ansi_to_utf8(std::string_view ansi);

}  // namespace zv
