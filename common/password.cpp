#include "common/password.h"

#include "base/text.h"

namespace zv {

Password Password::from_utf8(std::string_view text) { return Password(utf8_to_ansi(text)); }

Password Password::from_windows1252(std::string_view bytes) { return Password(std::string(bytes)); }

std::string Password::utf8() const { return ansi_to_utf8(bytes_); }

}  // namespace zv
