#include "transfer/ftp_commands.h"

#include <algorithm>
#include <charconv>
#include <vector>

namespace zv::platform::ftp {

namespace {

constexpr unsigned char kIac = 255;

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// A decimal number 0..max with 1..5 digits and nothing else.
std::optional<unsigned> number(std::string_view s, unsigned max) {
    if (s.empty() || s.size() > 5) return std::nullopt;
    unsigned v = 0;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || ptr != s.data() + s.size() || v > max) return std::nullopt;
    return v;
}

std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> out;
    for (;;) {
        const auto at = s.find(sep);
        out.push_back(s.substr(0, at));
        if (at == std::string_view::npos) return out;
        s.remove_prefix(at + 1);
    }
}

std::optional<std::uint32_t> dotted_quad(std::string_view s) {
    const auto parts = split(s, '.');
    if (parts.size() != 4) return std::nullopt;
    std::uint32_t a = 0;
    for (auto p : parts) {
        const auto v = number(p, 255);
        if (!v || p.size() > 3) return std::nullopt;
        a = (a << 8) | *v;
    }
    return a;
}

}  // namespace

void LineReader::feed(std::span<const char> bytes) {
    while (!bytes.empty()) {
        const auto lf = std::find(bytes.begin(), bytes.end(), '\n');
        const auto upto = static_cast<std::size_t>(lf - bytes.begin());
        if (!skipping_) {
            // One byte more than the limit may be the CR before the LF.
            if (partial_.size() + upto > max_line_ + 1) {
                partial_.clear();
                partial_.shrink_to_fit();
                lines_.push_back(CommandLine{{}, true});
                skipping_ = true;
            } else {
                partial_.append(bytes.data(), upto);
            }
        }
        if (lf == bytes.end()) return;
        if (!skipping_) {
            if (!partial_.empty() && partial_.back() == '\r') partial_.pop_back();
            if (partial_.size() > max_line_)
                lines_.push_back(CommandLine{{}, true});
            else
                lines_.push_back(CommandLine{std::move(partial_), false});
            partial_.clear();
        }
        skipping_ = false;
        bytes = bytes.subspan(upto + 1);
    }
}

std::optional<CommandLine> LineReader::next() {
    if (lines_.empty()) return std::nullopt;
    CommandLine line = std::move(lines_.front());
    lines_.pop_front();
    return line;
}

std::size_t LineReader::held() const {
    std::size_t n = partial_.size();
    for (const auto& l : lines_) n += l.text.size();
    return n;
}

std::string strip_telnet(std::string_view line) {
    std::string out;
    out.reserve(line.size());
    for (std::size_t i = 0; i < line.size(); ++i) {
        const auto c = static_cast<unsigned char>(line[i]);
        if (c != kIac) {
            out.push_back(line[i]);
            continue;
        }
        if (i + 1 >= line.size()) break;
        const auto op = static_cast<unsigned char>(line[i + 1]);
        if (op == kIac) {
            out.push_back(static_cast<char>(kIac));
            ++i;
        } else if (op >= 251 && op <= 254) {
            i += 2;  // WILL, WONT, DO, DONT carry an option byte
        } else {
            ++i;
        }
    }
    return out;
}

Command parse_command(std::string_view line) {
    Command cmd;
    const auto space = line.find(' ');
    const std::string_view verb = line.substr(0, space);
    if (space != std::string_view::npos) {
        cmd.argument.assign(line.substr(space + 1));
        cmd.has_argument = true;
    }
    if (verb.empty() || verb.size() > 4 || !std::all_of(verb.begin(), verb.end(), is_letter))
        return cmd;
    for (char c : verb) cmd.verb.push_back(c >= 'a' ? static_cast<char>(c - 'a' + 'A') : c);
    return cmd;
}

Result<HostPort, AddressError> parse_port(std::string_view argument) {
    const auto parts = split(argument, ',');
    if (parts.size() != 6) return Unexpected(AddressError::Syntax);
    unsigned v[6];
    for (std::size_t i = 0; i < 6; ++i) {
        const auto n = number(parts[i], 255);
        if (!n || parts[i].size() > 3) return Unexpected(AddressError::Syntax);
        v[i] = *n;
    }
    HostPort hp;
    hp.ipv4 = (v[0] << 24) | (v[1] << 16) | (v[2] << 8) | v[3];
    hp.port = static_cast<std::uint16_t>((v[4] << 8) | v[5]);
    return hp;
}

Result<HostPort, AddressError> parse_eprt(std::string_view argument) {
    if (argument.size() < 2) return Unexpected(AddressError::Syntax);
    const char d = argument.front();
    if (d < 33 || d > 126 || (d >= '0' && d <= '9') || argument.back() != d)
        return Unexpected(AddressError::Syntax);
    const auto parts = split(argument.substr(1, argument.size() - 2), d);
    if (parts.size() != 3) return Unexpected(AddressError::Syntax);
    const auto protocol = number(parts[0], 65535);
    if (!protocol) return Unexpected(AddressError::Syntax);
    if (*protocol != 1) return Unexpected(AddressError::UnsupportedProtocol);
    const auto address = dotted_quad(parts[1]);
    const auto port = number(parts[2], 65535);
    if (!address || !port) return Unexpected(AddressError::Syntax);
    return HostPort{*address, static_cast<std::uint16_t>(*port)};
}

std::string dotted(std::uint32_t ipv4) {
    return std::to_string(ipv4 >> 24) + "." + std::to_string((ipv4 >> 16) & 255) + "." +
           std::to_string((ipv4 >> 8) & 255) + "." + std::to_string(ipv4 & 255);
}

}  // namespace zv::platform::ftp
