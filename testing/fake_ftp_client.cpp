#include "testing/fake_ftp_client.h"

namespace zv::testing {

const platform::FtpError* FakeFtpClient::failure(const std::string& step) const {
    const auto f = failures.find(step + " " + host_);
    return f == failures.end() ? nullptr : &f->second;
}

platform::FtpResult<void> FakeFtpClient::connect(const std::string& host) {
    disconnect();
    calls.push_back("connect " + host);
    host_ = host;
    if (const auto* f = failure("connect")) {
        host_.clear();
        return Unexpected(*f);
    }
    return {};
}

platform::FtpResult<void> FakeFtpClient::make_directory(const std::string& path) {
    calls.push_back("mkd " + path);
    if (host_.empty()) return Unexpected(platform::FtpError{"FtpConnectError", "Nicht verbunden"});
    if (const auto* f = failure("mkd")) return Unexpected(*f);
    return {};
}

platform::FtpResult<void> FakeFtpClient::upload(const std::string& path,
                                                std::span<const std::uint8_t> bytes,
                                                const platform::FtpProgress& progress) {
    calls.push_back("stor " + path);
    if (host_.empty()) return Unexpected(platform::FtpError{"FtpConnectError", "Nicht verbunden"});
    if (const auto* f = failure("stor")) return Unexpected(*f);
    const std::uint64_t total = bytes.size();
    for (std::uint64_t done : {std::uint64_t{0}, total / 2, total}) {
        if (on_progress) on_progress(done, total);
        if (progress && !progress(done, total))
            return Unexpected(platform::FtpError{"FtpCancelled", "STOR " + path + ": Abgebrochen"});
    }
    hosts[host_][path] = {bytes.begin(), bytes.end()};
    return {};
}

platform::FtpResult<std::vector<std::uint8_t>> FakeFtpClient::download(
    const std::string& path, const platform::FtpProgress&) {
    calls.push_back("retr " + path);
    if (host_.empty()) return Unexpected(platform::FtpError{"FtpConnectError", "Nicht verbunden"});
    if (const auto* f = failure("retr")) return Unexpected(*f);
    const auto& files = hosts[host_];
    const auto it = files.find(path);
    if (it == files.end())
        return Unexpected(
            platform::FtpError{"FtpTransferError", "RETR " + path + ": 550 not found"});
    return it->second;
}

void FakeFtpClient::disconnect() {
    if (host_.empty()) return;
    calls.push_back("quit");
    host_.clear();
}

std::string FakeFtpClient::trace() const {
    std::string s;
    for (const auto& c : calls) s += (s.empty() ? "" : "; ") + c;
    return s;
}

}  // namespace zv::testing
