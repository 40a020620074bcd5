#pragma once
// The FTP control connection's grammar: command lines cut from the byte stream without ever
// holding more than a bounded line, the command word and its argument, and the address
// arguments of PORT and EPRT. Pure functions over outside bytes; no sockets here.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"

namespace zv::platform::ftp {

// Longest command line kept; a longer one is answered as too long and skipped to its end.
inline constexpr std::size_t kMaxCommandLine = 4096;

struct CommandLine {
    std::string text;       // without CR LF and telnet commands
    bool too_long = false;  // text is empty: the line was dropped
};

// Cuts lines at LF (a CR before it is dropped). Holds at most max_line bytes of an
// unfinished line plus the complete lines of one feed(); a line that grows past max_line
// is reported once as too long and the rest of it is thrown away as it arrives.
class LineReader {
  public:
    explicit LineReader(std::size_t max_line = kMaxCommandLine) : max_line_(max_line) {}

    void feed(std::span<const char> bytes);
    // The next complete line, if one is held.
    std::optional<CommandLine> next();
    // The line next() would give, left in place; null when none is held.
    const CommandLine* peek() const { return lines_.empty() ? nullptr : &lines_.front(); }
    bool has_line() const { return !lines_.empty(); }
    // Bytes held: the unfinished line and the complete ones.
    std::size_t held() const;

  private:
    std::size_t max_line_;
    std::deque<CommandLine> lines_;
    std::string partial_;
    bool skipping_ = false;  // inside a line already reported as too long
};

// Telnet commands (IAC sequences, as clients send around ABOR) taken out of a line; a
// doubled IAC stands for the byte 0xFF.
std::string strip_telnet(std::string_view line);

struct Command {
    std::string verb;      // upper case, letters only; empty when the line has none
    std::string argument;  // everything after the first space, as sent
    bool has_argument = false;
};

// "retr  a b" gives verb "RETR", argument " a b". A verb that is not 1..4 letters is
// returned empty, which the server answers as an unknown command.
Command parse_command(std::string_view line);

struct HostPort {
    std::uint32_t ipv4 = 0;  // host byte order
    std::uint16_t port = 0;
    bool operator==(const HostPort&) const = default;
};

enum class AddressError {
    Syntax,               // not the command's form
    UnsupportedProtocol,  // EPRT with a protocol other than 1 (IPv4)
};

// PORT "h1,h2,h3,h4,p1,p2", every number 0..255.
Result<HostPort, AddressError> parse_port(std::string_view argument);
// EPRT "<d>1<d>a.b.c.d<d>port<d>", the delimiter any printable character but a digit.
Result<HostPort, AddressError> parse_eprt(std::string_view argument);

// Dotted form of an address in host byte order.
std::string dotted(std::uint32_t ipv4);

}  // namespace zv::platform::ftp
