// An FTP control stream: the first byte picks the size of the pieces the rest arrives in.
// Pieces or not, the same lines come out, none longer than the limit or holding an LF, the
// reader never holds more than the limit allows, and every line parses; an address argument
// that parses renders back to the same address.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "transfer/ftp_commands.h"

namespace {

using namespace zv::platform::ftp;

constexpr std::size_t kLimit = 64;

std::vector<CommandLine> cut(std::string_view stream, std::size_t piece) {
    LineReader reader(kLimit);
    std::vector<CommandLine> out;
    for (std::size_t off = 0; off < stream.size(); off += piece) {
        const auto part = stream.substr(off, piece);
        reader.feed(std::span<const char>(part.data(), part.size()));
        while (auto l = reader.next()) out.push_back(*l);
        // Only the unfinished line is left, and its CR at most beyond the limit.
        if (reader.held() > kLimit + 1) std::abort();
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t piece = 1 + data[0] % 16;
    const std::string_view stream(reinterpret_cast<const char*>(data + 1), size - 1);

    const auto whole = cut(stream, stream.size() + 1);
    const auto pieces = cut(stream, piece);
    if (whole.size() != pieces.size()) std::abort();
    for (std::size_t i = 0; i < whole.size(); ++i) {
        const auto& l = whole[i];
        if (l.text != pieces[i].text || l.too_long != pieces[i].too_long) std::abort();
        if (l.text.size() > kLimit || l.text.find('\n') != std::string::npos) std::abort();
        if (l.too_long && !l.text.empty()) std::abort();

        const Command cmd = parse_command(strip_telnet(l.text));
        if (cmd.verb.size() > 4) std::abort();
        for (char c : cmd.verb)
            if (c < 'A' || c > 'Z') std::abort();

        if (auto p = parse_port(cmd.argument)) {
            const std::string back =
                std::to_string(p->ipv4 >> 24) + "," + std::to_string((p->ipv4 >> 16) & 255) + "," +
                std::to_string((p->ipv4 >> 8) & 255) + "," + std::to_string(p->ipv4 & 255) + "," +
                std::to_string(p->port >> 8) + "," + std::to_string(p->port & 255);
            const auto again = parse_port(back);
            if (!again || !(*again == *p)) std::abort();
        }
        if (auto e = parse_eprt(cmd.argument)) {
            const auto again =
                parse_eprt("|1|" + dotted(e->ipv4) + "|" + std::to_string(e->port) + "|");
            if (!again || !(*again == *e)) std::abort();
        }
    }
    return 0;
}
