#pragma once
// The station's FTP server (RFC 959 with the RFC 2428 EPSV/EPRT forms) on the caller's Asio
// loop: one account, one root folder every path stays inside, a connection limit, and time
// limits for idle sessions and stalled transfers. Each connection is a chain of handlers on
// the loop; a slow or broken client holds nothing but its own session.
//
// Transfers are binary whatever TYPE says. A file is stored under a temporary name and
// renamed into place once complete; a broken upload leaves the old file as it was. Complete
// means the data connection ended cleanly while the client was still there: a client whose
// control connection ends during the transfer (it quit or was killed) or that sends ABOR
// leaves the old file too.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"

namespace asio {
class io_context;
}

namespace zv::platform {

class FtpServer {
  public:
    struct Options {
        std::string bind_address = "0.0.0.0";  // IPv4; tests pass "127.0.0.1"
        std::uint16_t control_port = 50002;    // 0: any free port (see port())
        // Source port of active (PORT/EPRT) data connections; 0 or busy: any free port.
        std::uint16_t data_port = 50003;
        std::filesystem::path root;  // empty: every file operation fails
        std::string user;            // both compared without regard to case
        std::string password;
        std::size_t max_connections = 16;
        std::chrono::milliseconds idle_timeout{std::chrono::minutes(5)};
        // A data connection that does not open, or moves no byte, for this long is dropped.
        std::chrono::milliseconds transfer_timeout{std::chrono::seconds(60)};
        std::size_t max_command_line = 4096;
    };
    // Gets one line per login, refused login, refused path and broken transfer.
    using Log = std::function<void(std::string_view line)>;

    static Result<std::unique_ptr<FtpServer>, std::string> open(asio::io_context& io,
                                                                Options options, Log log = {});

    // Closes, as close() does: destroy it on the loop's thread or once the loop stopped.
    ~FtpServer();
    FtpServer(const FtpServer&) = delete;
    FtpServer& operator=(const FtpServer&) = delete;

    // The control port it listens on.
    std::uint16_t port() const;
    // Open control connections (counted against the limit).
    std::size_t sessions() const;
    // Stops listening and drops every session; on the loop's thread. Safe to call twice.
    void close();

    struct Impl;
    class Key {
        friend class FtpServer;
        Key() = default;
    };
    // Only through open().
    FtpServer(Key, std::shared_ptr<Impl> impl);

  private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace zv::platform
