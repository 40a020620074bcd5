#pragma once
// The console's FTP client: one control connection to a station's file-transfer endpoint,
// passive transfers (EPSV, falling back to PASV), files moved between memory buffers and the
// station, never through a temporary file. Built on libcurl's easy interface; each call
// blocks its caller for at most the time limits of the settings.
//
// Errors carry a class name and a message; the console shows them as "class - message".
// The password never appears in an error text or anywhere else outside the login.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"

namespace zv::platform {

struct FtpError {
    std::string class_name;  // "FtpConnectError", "FtpLoginError", "FtpReplyError", ...
    std::string message;
    std::string text() const { return class_name + " - " + message; }
};

template <class T>
using FtpResult = Result<T, FtpError>;

struct FtpSettings {
    std::uint16_t port = 50002;
    std::string user;  // callers pass the key settings' account
    std::string password;
    // Until the endpoint has greeted and accepted the login.
    std::chrono::milliseconds connect_timeout{std::chrono::seconds(10)};
    // A reply or a data connection that stays silent this long ends the transfer.
    std::chrono::milliseconds transfer_timeout{std::chrono::seconds(30)};
};

// Bytes moved so far and the expected total (0 when unknown). Returning false cancels the
// transfer, which then fails with the class "FtpCancelled".
using FtpProgress = std::function<bool(std::uint64_t done, std::uint64_t total)>;

class FtpClient {
  public:
    virtual ~FtpClient() = default;
    // Drops an earlier session, connects to `host` (an IPv4 or IPv6 address, nothing
    // else) and logs in.
    virtual FtpResult<void> connect(const std::string& host) = 0;
    // MKD; only the reply 257 counts as success.
    virtual FtpResult<void> make_directory(const std::string& path) = 0;
    // STOR of `bytes` (an empty buffer stores an empty file).
    virtual FtpResult<void> upload(const std::string& path, std::span<const std::uint8_t> bytes,
                                   const FtpProgress& progress = {}) = 0;
    // RETR into memory.
    virtual FtpResult<std::vector<std::uint8_t>> download(const std::string& path,
                                                          const FtpProgress& progress = {}) = 0;
    // QUIT and close; harmless when not connected.
    virtual void disconnect() = 0;
    virtual bool connected() const = 0;
};

// The libcurl client.
std::unique_ptr<FtpClient> make_curl_ftp_client(FtpSettings settings);

}  // namespace zv::platform
