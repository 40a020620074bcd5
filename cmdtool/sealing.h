#pragma once
// zvcmd in secure mode: its own key pair, the site's grant for that key (made on the site's
// console with `zvcons-cli grant`, the allowed commands as decimal codes), the keys of the
// stations it sends to and, where it holds it, the site's broadcast key. A record then goes
// out sealed to the station's key, or under the broadcast key to a station it has no key
// for; without either it stays a legacy record for the stations that still speak those.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "common/records.h"
#include "secure/identity.h"

namespace zv::cmdtool {

// zvcmd's own options, given before the command:
//   --key FILE          its key pair (made there on first use, readable by root and zorvik)
//   --grant FILE        the grant: the text `zvcons-cli grant` prints, or its bytes
//   --station-key TEXT  the key of every station this run sends to
//   --stations FILE     lines "HOST KEYTEXT": each station's key by the name or address used
//   --broadcast-key FILE  the site's broadcast.key, for stations without a known key
//   --show-key          prints the key's text and fingerprint (for `zvcons-cli grant`)
struct KeyOptions {
    std::optional<std::filesystem::path> key;
    std::optional<std::filesystem::path> grant;
    std::optional<std::string> station_key;
    std::optional<std::filesystem::path> stations;
    std::optional<std::filesystem::path> broadcast;
    bool show_key = false;
    bool any() const { return key || grant || station_key || stations || broadcast || show_key; }
};

// Takes the options above from the front of `args`; an error names the faulty one.
Result<KeyOptions, std::string> take_key_args(std::vector<std::string>& args);

struct SealingKeys {
    secure::KeyPair key;
    std::vector<std::uint8_t> grant;
    std::optional<secure::PublicKey> every_station;
    std::map<std::string, secure::PublicKey> stations;
    std::optional<secure::SharedKey> broadcast;
};

// Nothing without --key; a key without a grant, or a file that cannot be read, is an error.
Result<std::optional<SealingKeys>, std::string> load_sealing_keys(const KeyOptions& options);

// "HOST KEYTEXT" lines; blank lines and lines starting with '#' are skipped.
Result<std::map<std::string, secure::PublicKey>, std::string> parse_station_keys(
    const std::string& text);

// The datagram for `host`: sealed to its key, else under the broadcast key; nothing when
// zvcmd knows neither (the caller then sends the legacy record). `counter` moves on.
std::optional<std::vector<std::uint8_t>> seal_command_line(const SealingKeys& keys,
                                                           const std::string& host,
                                                           const TCmdLineRecord& record,
                                                           std::uint64_t& counter);

}  // namespace zv::cmdtool
