#pragma once
// The sealed file channel between a console and a station: a handshake in which each side
// proves its key, then the files as messages of a libsodium secret stream in each direction.
//
// Handshake (each message one frame; keys and signatures Ed25519, grant as secure/grant.h):
//   console -> station  hello:  "ZVF1" 1 | console key | ephemeral X25519 key | grant
//   station -> console  hello:  "ZVF1" 2 | station key | ephemeral X25519 key | signature
//                               by the station key over H(console hello, station key, ephemeral)
//   console -> station  finish: "ZVF1" 3 | signature by the console key over H(both hellos)
//                               | the header of the console's stream
//   station -> console  ready:  "ZVF1" 4 | the header of the station's stream
// The station judges the grant against its trust (site, expiry, revocation) and that it names
// the console key; the console compares the station key with the one it knows. Both
// ephemeral keys are signed, so a recorded handshake cannot be played again. The stream keys
// are crypto_kx's session keys of the ephemeral pair, each keyed-hashed with the transcript.
//
// After the handshake every frame is one stream message: a request, a reply, a piece of a
// file or its end. A file pushed for the station to run or read carries a signature by the
// console key over the station key, its path, its size and a hash of its bytes; the station
// keeps it beside the file as a seal and checks the file against it again before it runs or
// imports it.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "secure/grant.h"
#include "secure/identity.h"

namespace zv::secure {

// Frames: 4-byte big-endian length, then this many bytes at most.
inline constexpr std::size_t kMaxHandshakeFrame = 4096;
inline constexpr std::size_t kFileChunk = 64 * 1024;
inline constexpr std::size_t kMaxChannelFrame = kFileChunk + 256;
// A larger file is refused before a byte of it moves.
inline constexpr std::uint64_t kMaxChannelFile = 1ull << 30;

using StreamKey = std::array<std::uint8_t, 32>;
inline constexpr std::size_t kStreamHeaderBytes = 24;
using StreamHeader = std::array<std::uint8_t, kStreamHeaderBytes>;

struct SessionKeys {
    StreamKey receive{};
    StreamKey send{};
};

enum class HandshakeError {
    malformed,
    grant_refused,   // see the grant error
    grant_mismatch,  // the grant names another console key
    wrong_station,   // the station is not the one the console knows
    bad_signature,
    out_of_order,
};
const char* handshake_error_text(HandshakeError e);

struct HandshakeFailure {
    HandshakeError error;
    std::optional<GrantError> grant;
};

class ConsoleHandshake {
  public:
    ConsoleHandshake(const KeyPair& console, std::vector<std::uint8_t> grant,
                     const PublicKey& station);
    ~ConsoleHandshake();
    ConsoleHandshake(const ConsoleHandshake&) = delete;
    ConsoleHandshake& operator=(const ConsoleHandshake&) = delete;

    std::vector<std::uint8_t> hello();
    // The station's hello checked; the session keys exist from then on.
    Result<void, HandshakeFailure> accept(ConstBytes station_hello);
    // After accept(): the finish message, with the header of what the console sends.
    std::vector<std::uint8_t> finish(const StreamHeader& send_header) const;
    // The station's ready message: the header of what it sends.
    std::optional<StreamHeader> ready(ConstBytes station_ready) const;
    // Valid once finish() succeeded.
    const SessionKeys& keys() const { return keys_; }

  private:
    const KeyPair& console_;
    std::vector<std::uint8_t> grant_;
    PublicKey station_;
    std::array<std::uint8_t, 32> eph_public_{};
    std::array<std::uint8_t, 32> eph_secret_{};
    std::vector<std::uint8_t> hello_;
    Signature proof_{};
    SessionKeys keys_;
    bool accepted_ = false;
};

class StationHandshake {
  public:
    StationHandshake(const KeyPair& station, const Trust& trust, std::int64_t now);
    ~StationHandshake();
    StationHandshake(const StationHandshake&) = delete;
    StationHandshake& operator=(const StationHandshake&) = delete;

    // The console's hello and grant judged; gives the station's hello.
    Result<std::vector<std::uint8_t>, HandshakeFailure> answer(ConstBytes console_hello);
    // The console's finish checked; gives the header of what the console sends.
    Result<StreamHeader, HandshakeFailure> finish(ConstBytes console_finish);
    std::vector<std::uint8_t> ready(const StreamHeader& send_header) const;

    // Valid once finish() succeeded.
    const SessionKeys& keys() const { return keys_; }
    const ConsoleGrant& grant() const { return grant_; }
    // The grant as the console sent it, signed by its site.
    const std::vector<std::uint8_t>& grant_bytes() const { return grant_bytes_; }

  private:
    const KeyPair& station_;
    const Trust& trust_;
    std::int64_t now_;
    std::array<std::uint8_t, 32> eph_public_{};
    std::array<std::uint8_t, 32> eph_secret_{};
    std::vector<std::uint8_t> transcript_;  // both hellos, once answered
    ConsoleGrant grant_;
    std::vector<std::uint8_t> grant_bytes_;
    SessionKeys keys_;
    bool answered_ = false;
};

// One direction of the stream (crypto_secretstream_xchacha20poly1305).
class StreamSeal {
  public:
    explicit StreamSeal(const StreamKey& key);
    ~StreamSeal();
    StreamSeal(const StreamSeal&) = delete;
    StreamSeal& operator=(const StreamSeal&) = delete;
    const StreamHeader& header() const { return header_; }
    // `last`: the sender closes its direction with this message.
    std::vector<std::uint8_t> seal(ConstBytes message, bool last = false);

  private:
    struct State;
    std::unique_ptr<State> state_;
    StreamHeader header_{};
};

class StreamOpen {
  public:
    StreamOpen(const StreamKey& key, const StreamHeader& header);
    ~StreamOpen();
    StreamOpen(const StreamOpen&) = delete;
    StreamOpen& operator=(const StreamOpen&) = delete;
    struct Message {
        std::vector<std::uint8_t> bytes;
        bool last = false;
    };
    // Nothing for a forged, reordered or damaged message; the stream is then dead for good.
    std::optional<Message> open(ConstBytes sealed);
    bool failed() const { return failed_; }

  private:
    struct State;
    std::unique_ptr<State> state_;
    bool failed_ = false;
    bool ended_ = false;
};

// ---- the messages inside the stream ----------------------------------------------------

enum class ChannelOp : std::uint8_t {
    put = 1,    // path, size, signature; then data messages and an end
    get = 2,    // path
    mkdir = 3,  // path
    quit = 4,
    data = 5,   // a piece of a file (at most kFileChunk bytes)
    end = 6,    // the file is complete
    reply = 7,  // status, size (of a file that follows), text
};

enum class ChannelStatus : std::uint8_t {
    ok = 0,
    refused_path = 1,  // outside the folder, or a name the channel keeps for itself
    not_found = 2,
    bad_signature = 3,
    failed = 4,
    not_allowed = 5,  // the console's grant does not cover it
    too_large = 6,
};

struct ChannelMessage {
    ChannelOp op = ChannelOp::quit;
    std::string path;                          // put, get, mkdir
    std::uint64_t size = 0;                    // put, reply
    Signature signature{};                     // put
    std::vector<std::uint8_t> bytes;           // data
    ChannelStatus status = ChannelStatus::ok;  // reply
    std::string text;                          // reply
};

std::vector<std::uint8_t> encode_message(const ChannelMessage& m);
std::optional<ChannelMessage> parse_message(ConstBytes bytes);

// ---- pushed files and their seals ------------------------------------------------------

// BLAKE2b-512 over a file's bytes, fed in pieces.
class FileDigest {
  public:
    FileDigest();
    ~FileDigest();
    FileDigest(const FileDigest&) = delete;
    FileDigest& operator=(const FileDigest&) = delete;
    void add(ConstBytes piece);
    std::array<std::uint8_t, 64> finish();

  private:
    struct State;
    std::unique_ptr<State> state_;
};

// What the console key signs for a pushed file.
std::vector<std::uint8_t> file_signature_message(const PublicKey& station, std::string_view path,
                                                 std::uint64_t size,
                                                 const std::array<std::uint8_t, 64>& digest);
Signature sign_file(const KeyPair& console, const PublicKey& station, std::string_view path,
                    ConstBytes contents);

// Kept beside a pushed file: who signed it (with the site's grant) and the signature.
struct FileSeal {
    PublicKey console{};
    std::vector<std::uint8_t> grant;
    Signature signature{};
};
inline constexpr const char* kSealSuffix = ".zvseal";
std::vector<std::uint8_t> encode_seal(const FileSeal& seal);
std::optional<FileSeal> parse_seal(ConstBytes bytes);

enum class SealError { malformed, grant_refused, grant_mismatch, not_allowed, bad_signature };
const char* seal_error_text(SealError e);

// The seal judged for a file of `size` bytes with `digest` at `path` on station `station`:
// its grant against the trust at `now`, covering `command` (empty: any), and the signature.
Result<void, SealError> check_seal(const FileSeal& seal, const PublicKey& station,
                                   const Trust& trust, std::int64_t now, std::string_view command,
                                   std::string_view path, std::uint64_t size,
                                   const std::array<std::uint8_t, 64>& digest);

}  // namespace zv::secure
