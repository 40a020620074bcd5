#pragma once
// An FTP client without a network: every host has its own in-memory file tree, steps can be
// told to fail per host, and each call is written down ("connect 10.0.0.1", "mkd /tmp",
// "stor /tmp/zvcons.jobs", "retr zvsrvdbg.log", "quit").
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "transfer/ftp_client.h"

namespace zv::testing {

class FakeFtpClient : public platform::FtpClient {
  public:
    using Files = std::map<std::string, std::vector<std::uint8_t>>;
    // Files by host, then by path as the caller named it.
    std::map<std::string, Files> hosts;
    // "connect", "mkd", "stor" or "retr" + " " + host -> the error that step gives.
    std::map<std::string, platform::FtpError> failures;
    std::vector<std::string> calls;
    // Called with each progress report of an upload, before the caller's callback.
    std::function<void(std::uint64_t done, std::uint64_t total)> on_progress;

    platform::FtpResult<void> connect(const std::string& host) override;
    platform::FtpResult<void> make_directory(const std::string& path) override;
    platform::FtpResult<void> upload(const std::string& path, std::span<const std::uint8_t> bytes,
                                     const platform::FtpProgress& progress) override;
    platform::FtpResult<std::vector<std::uint8_t>> download(
        const std::string& path, const platform::FtpProgress& progress) override;
    void disconnect() override;
    bool connected() const override { return !host_.empty(); }

    // The calls since the last clear, joined by "; ".
    std::string trace() const;

  private:
    const platform::FtpError* failure(const std::string& step) const;
    std::string host_;
};

}  // namespace zv::testing
