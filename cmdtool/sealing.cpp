#include "cmdtool/sealing.h"

#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

#include "base/hex.h"
#include "secure/grant.h"
#include "secure/replay_window.h"
#include "secure/sealed_record.h"
#include "stores/key_store.h"

namespace zv::cmdtool {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kFileLimit = 64 * 1024;
constexpr const char* kKeyGroup = "zorvik";

Result<std::string, std::string> read_small(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return Unexpected(file.string() + ": cannot be read");
    std::string text(kFileLimit + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (text.size() > kFileLimit) return Unexpected(file.string() + ": too large");
    return text;
}

}  // namespace

Result<KeyOptions, std::string> take_key_args(std::vector<std::string>& args) {
    KeyOptions o;
    std::size_t i = 0;
    for (; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--show-key") {
            o.show_key = true;
            continue;
        }
        const bool takes_value = a == "--key" || a == "--grant" || a == "--station-key" ||
                                 a == "--stations" || a == "--broadcast-key";
        if (!takes_value) break;
        if (i + 1 >= args.size()) return Unexpected("missing value for " + a);
        const std::string& v = args[++i];
        if (a == "--key")
            o.key = v;
        else if (a == "--grant")
            o.grant = v;
        else if (a == "--station-key")
            o.station_key = v;
        else if (a == "--stations")
            o.stations = v;
        else
            o.broadcast = v;
    }
    args.erase(args.begin(), args.begin() + static_cast<std::ptrdiff_t>(i));
    return o;
}

Result<std::map<std::string, secure::PublicKey>, std::string> parse_station_keys(
    const std::string& text) {
    std::map<std::string, secure::PublicKey> out;
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const auto start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#') continue;
        const auto end = line.find_first_of(" \t", start);
        const auto key = end == std::string::npos
                             ? std::nullopt
                             : secure::parse_public_key_text(std::string_view(line).substr(end));
        if (!key) return Unexpected("line " + std::to_string(number) + ": HOST KEYTEXT expected");
        out[line.substr(start, end - start)] = *key;
    }
    return out;
}

Result<std::optional<SealingKeys>, std::string> load_sealing_keys(const KeyOptions& o) {
    if (!o.key) {
        if (o.grant || o.station_key || o.stations || o.broadcast || o.show_key)
            return Unexpected(std::string("--key FILE is needed with the other key options"));
        return std::optional<SealingKeys>();
    }
    auto key = stores::load_or_make_key(*o.key, kKeyGroup);
    if (!key) return Unexpected(key.error());
    SealingKeys keys{std::move(*key), {}, std::nullopt, {}, std::nullopt};
    if (o.grant) {
        auto text = read_small(*o.grant);
        if (!text) return Unexpected(text.error());
        // The text `zvcons-cli grant` prints, or the grant's own bytes.
        if (auto bytes = parse_hex_bytes(*text))
            keys.grant = std::move(*bytes);
        else
            keys.grant.assign(text->begin(), text->end());
        const auto grant = secure::parse_grant(keys.grant);
        if (!grant) return Unexpected(o.grant->string() + ": not a grant");
        if (grant->console != keys.key.public_key())
            return Unexpected(o.grant->string() + ": the grant is for another key");
    } else if (!o.show_key) {
        return Unexpected(std::string("--key needs --grant FILE"));
    }
    if (o.station_key) {
        keys.every_station = secure::parse_public_key_text(*o.station_key);
        if (!keys.every_station) return Unexpected(std::string("--station-key: 64 hex digits"));
    }
    if (o.stations) {
        auto text = read_small(*o.stations);
        if (!text) return Unexpected(text.error());
        auto parsed = parse_station_keys(*text);
        if (!parsed) return Unexpected(o.stations->string() + ": " + parsed.error());
        keys.stations = std::move(*parsed);
    }
    if (o.broadcast) {
        // The site console's file: never made here.
        std::error_code ec;
        if (!fs::is_regular_file(*o.broadcast, ec))
            return Unexpected(o.broadcast->string() + ": no such file");
        auto pair = stores::load_or_make_key(*o.broadcast, kKeyGroup);
        if (!pair) return Unexpected(pair.error());
        secure::SharedKey b{};
        std::copy_n(pair->secret().begin(), b.size(), b.begin());
        keys.broadcast = b;
    }
    return std::optional<SealingKeys>(std::move(keys));
}

std::optional<std::vector<std::uint8_t>> seal_command_line(const SealingKeys& keys,
                                                           const std::string& host,
                                                           const TCmdLineRecord& record,
                                                           std::uint64_t& counter) {
    std::optional<secure::PublicKey> target = keys.every_station;
    if (const auto it = keys.stations.find(host); it != keys.stations.end()) target = it->second;
    std::optional<secure::SharedKey> key;
    if (target)
        key = secure::shared_key(keys.key, *target);
    else if (keys.broadcast)
        key = keys.broadcast;
    if (!key) return std::nullopt;
    const auto now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    counter = secure::next_counter(counter, static_cast<std::uint64_t>(now_ms));
    const auto plain = record.encode();
    return secure::seal_record(keys.key, *key,
                               {.kind = secure::RecordKind::command_line,
                                .target = target.value_or(secure::kBroadcast),
                                .counter = counter,
                                .grant = keys.grant,
                                .payload = plain});
}

}  // namespace zv::cmdtool
