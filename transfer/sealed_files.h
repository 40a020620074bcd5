#pragma once
// The sealed file channel over TCP (secure/file_channel.h has the handshake and the framing):
// the station's server and the console's client, for stations that hold their own key and
// trust a site. Every path stays in the server's root folder under the same rules as the
// FTP endpoint's (transfer/ftp_path.h). Frames are a 4-byte big-endian length and the bytes.
//
// A push is "put" (path, size, the console key's signature), a go-ahead from the station, the
// pieces and an end; the station writes under a temporary name, checks the signature, keeps
// it beside the file as NAME.zvseal and only then renames the file into place. A damaged or
// broken stream, a bad signature or a refused path leaves nothing behind. Pushes into
// "/client" need a grant that allows "100", the job list "/tmp/zvcons.jobs" one that allows
// "96".
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "secure/grant.h"
#include "secure/identity.h"
#include "transfer/ftp_client.h"

namespace zv::platform {

// Beside the FTP endpoint's 50002 (control) and 50003 (active data), which legacy peers keep.
inline constexpr std::uint16_t kSealedFilePort = 50004;

// What a station is and whom it trusts, read anew for each connection.
struct StationKeys {
    secure::KeyPair key;
    secure::Trust trust;
};

class SealedFileServer {
  public:
    struct Options {
        std::string bind_address = "0.0.0.0";  // IPv4; tests pass "127.0.0.1"
        std::uint16_t port = kSealedFilePort;  // 0: any free port (see port())
        std::filesystem::path root;
        std::size_t max_connections = 4;
        // Each wait for the peer's next frame.
        std::chrono::milliseconds timeout{std::chrono::seconds(30)};
    };
    // Nothing: the station has no key or trusts no site yet; a console is then turned away.
    using Keys = std::function<std::optional<StationKeys>()>;
    // One line per session opened, per refusal and per failed transfer.
    using Log = std::function<void(std::string_view line)>;
    // Seconds since 1970 (grants expire); tests move it.
    using Now = std::function<std::int64_t()>;

    static Result<std::unique_ptr<SealedFileServer>, std::string> open(Options options, Keys keys,
                                                                       Log log, Now now = {});
    ~SealedFileServer();
    SealedFileServer(const SealedFileServer&) = delete;
    SealedFileServer& operator=(const SealedFileServer&) = delete;

    std::uint16_t port() const;
    // Stops listening and ends every session; waits for their threads. Safe to call twice.
    void close();

    struct Impl;

  private:
    explicit SealedFileServer(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// The command a pushed file is for: "100" below "/client", "96" for the job list, else none.
std::string pushed_file_command(std::string_view resolved);

// The file the station is about to run or import, checked against the seal kept beside it:
// the grant (still valid now), its command, and the signature over the bytes as they are
// now. On failure the file and its seal are removed and the reason is given.
// `relative`: below `root` ("client/setup.deb", "tmp/zvcons.jobs").
Result<void, std::string> check_pushed_file(const std::filesystem::path& root,
                                            std::string_view relative, const StationKeys& keys,
                                            std::int64_t now);

// The console's client of the channel, in the shape of the FTP client so the flows use either.
struct SealedClientSettings {
    std::uint16_t port = kSealedFilePort;
    std::chrono::milliseconds connect_timeout{std::chrono::seconds(10)};
    std::chrono::milliseconds transfer_timeout{std::chrono::seconds(30)};
};

// The station key the console knows for an address; nothing for a station not enrolled.
using StationKeyLookup = std::function<std::optional<secure::PublicKey>(const std::string& host)>;

// `console` and `grant`: the console's key and the site's grant for it.
std::unique_ptr<FtpClient> make_sealed_file_client(const secure::KeyPair& console,
                                                   std::vector<std::uint8_t> grant,
                                                   StationKeyLookup lookup,
                                                   SealedClientSettings settings = {});

// Per station: the sealed channel for every station whose key the console knows (never FTP
// for those, whatever happens), FTP for the others.
std::unique_ptr<FtpClient> make_station_file_client(std::unique_ptr<FtpClient> sealed,
                                                    std::unique_ptr<FtpClient> ftp,
                                                    StationKeyLookup lookup);

}  // namespace zv::platform
