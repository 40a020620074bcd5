#pragma once
// The station's file endpoints by its mode: in `legacy` the FTP endpoint with its account as
// ever; in `mixed` and `secure` no FTP at all (an account every installation shares proves
// nothing) and only the sealed file channel (TCP 50004), which also listens in `legacy` once
// the station holds a key and trusts a site, so an enrolled console reaches it either way.
//
// In `mixed` and `secure` a pushed installer ("100") and job list ("96") must carry a valid
// seal of a trusted console when they are run or imported; one that does not is removed with
// one log line and not touched further.
//
// The endpoints follow a change of mode within seconds: FTP closes as the station leaves
// `legacy` (and opens again when it returns), the sealed channel opens when it is needed.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "secure/mode.h"
#include "service/debug_log.h"
#include "transfer/ftp_server.h"
#include "transfer/sealed_files.h"

#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>

namespace zv::service {

// What the file endpoints need of the station's secure state.
struct StationSecurity {
    std::function<secure::Mode()> mode = [] { return secure::Mode::legacy; };
    // Key pair and trust; nothing before the station has both.
    platform::SealedFileServer::Keys keys = [] { return std::nullopt; };
    // Seconds since 1970.
    std::function<std::int64_t()> now;
};

bool serves_ftp(secure::Mode mode);

class FileEndpoints {
  public:
    struct Options {
        std::string bind_address = "0.0.0.0";
        std::uint16_t ftp_port = 50002;
        std::uint16_t ftp_data_port = 50003;
        std::uint16_t sealed_port = platform::kSealedFilePort;
        std::string ftp_user;
        std::string ftp_password;
    };

    // Opens what the station's mode calls for; the FTP server on `io`, the sealed channel on
    // threads of its own. Both have `root` (the install folder) as their root.
    static Result<std::unique_ptr<FileEndpoints>, std::string> open(
        asio::io_context& io, const std::filesystem::path& root, const StationSecurity& security,
        DebugLog& log, Options options);

    ~FileEndpoints();
    // On the loop's thread (the FTP server's rule). Safe to call twice.
    void close();

    platform::FtpServer* ftp() const { return ftp_.get(); }
    platform::SealedFileServer* sealed() const { return sealed_.get(); }

    // How often the mode is looked at again.
    static constexpr std::chrono::seconds kModeCheck{2};
    // Opens or closes the endpoints for the mode as it is now; on the loop's thread.
    Result<void, std::string> follow_mode();

  private:
    FileEndpoints(asio::io_context& io, std::filesystem::path root, StationSecurity security,
                  DebugLog& log, Options options);
    void watch();

    asio::io_context& io_;
    std::filesystem::path root_;
    StationSecurity security_;
    DebugLog& log_;
    Options options_;
    std::unique_ptr<asio::steady_timer> timer_;
    std::unique_ptr<platform::FtpServer> ftp_;
    std::unique_ptr<platform::SealedFileServer> sealed_;
    bool closed_ = false;
};

// The check of a file the station is about to run or import (`relative` below `root`, e.g.
// "client/setup.deb"): true in `legacy`, where files come by FTP unsealed; otherwise the
// seal must hold, and a file whose seal does not is removed, logged once and refused.
std::function<bool(std::string_view relative)> pushed_file_check(std::filesystem::path root,
                                                                 StationSecurity security,
                                                                 DebugLog& log);

}  // namespace zv::service
