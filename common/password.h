#pragma once
// A password as the driver's digest and the records see it: its Windows-1252 bytes.
// Text typed at a terminal or in a window arrives as UTF-8; "unattended.ini" and the
// records already hold Windows-1252. The two ways in are named, so "ö" is the single
// byte 0xF6 whichever way it came.
#include <string>
#include <string_view>

namespace zv {

class Password {
  public:
    // Characters Windows-1252 cannot hold become "?".
    static Password from_utf8(std::string_view text);
    static Password from_windows1252(std::string_view bytes);

    const std::string& windows1252() const { return bytes_; }
    std::string utf8() const;
    bool empty() const { return bytes_.empty(); }

    bool operator==(const Password&) const = default;

  private:
    explicit Password(std::string bytes) : bytes_(std::move(bytes)) {}
    std::string bytes_;
};

}  // namespace zv
