#include "service/secure_files.h"

#include <ctime>

namespace zv::service {

namespace {

std::int64_t now_of(const StationSecurity& s) {
    return s.now ? s.now() : static_cast<std::int64_t>(std::time(nullptr));
}

}  // namespace

bool serves_ftp(secure::Mode mode) { return mode == secure::Mode::legacy; }

FileEndpoints::FileEndpoints(asio::io_context& io, std::filesystem::path root,
                             StationSecurity security, DebugLog& log, Options options)
    : io_(io),
      root_(std::move(root)),
      security_(std::move(security)),
      log_(log),
      options_(std::move(options)) {}

Result<std::unique_ptr<FileEndpoints>, std::string> FileEndpoints::open(
    asio::io_context& io, const std::filesystem::path& root, const StationSecurity& security,
    DebugLog& log, Options options) {
    std::unique_ptr<FileEndpoints> out(
        new FileEndpoints(io, root, security, log, std::move(options)));
    if (auto done = out->follow_mode(); !done) {
        out->close();
        return Unexpected(done.error());
    }
    out->timer_ = std::make_unique<asio::steady_timer>(io);
    out->watch();
    return out;
}

Result<void, std::string> FileEndpoints::follow_mode() {
    const secure::Mode mode = security_.mode ? security_.mode() : secure::Mode::legacy;
    if (serves_ftp(mode) && !ftp_) {
        platform::FtpServer::Options ftp;
        ftp.bind_address = options_.bind_address;
        ftp.control_port = options_.ftp_port;
        ftp.data_port = options_.ftp_data_port;
        ftp.root = root_;
        ftp.user = options_.ftp_user;
        ftp.password = options_.ftp_password;
        auto opened = platform::FtpServer::open(io_, std::move(ftp),
                                                [this](std::string_view line) { log_.info(line); });
        if (!opened) return Unexpected(opened.error());
        ftp_ = std::move(*opened);
    } else if (!serves_ftp(mode) && (ftp_ || !sealed_)) {
        if (ftp_) ftp_->close();
        ftp_.reset();
        log_.info(std::string("file transfer: no FTP in mode ") + secure::mode_text(mode) +
                  ", sealed channel only");
    }
    const bool enrolled = security_.keys && security_.keys().has_value();
    if (!sealed_ && (mode != secure::Mode::legacy || enrolled)) {
        platform::SealedFileServer::Options sealed;
        sealed.bind_address = options_.bind_address;
        sealed.port = options_.sealed_port;
        sealed.root = root_;
        auto opened = platform::SealedFileServer::open(
            std::move(sealed), security_.keys, [this](std::string_view line) { log_.info(line); },
            [security = security_] { return now_of(security); });
        if (!opened) return Unexpected(opened.error());
        sealed_ = std::move(*opened);
    }
    return {};
}

void FileEndpoints::watch() {
    timer_->expires_after(kModeCheck);
    timer_->async_wait([this](const std::error_code& ec) {
        if (ec || closed_) return;
        if (auto done = follow_mode(); !done) log_.error("file transfer: " + done.error());
        watch();
    });
}

FileEndpoints::~FileEndpoints() { close(); }

void FileEndpoints::close() {
    closed_ = true;
    if (timer_) timer_->cancel();
    if (ftp_) ftp_->close();
    if (sealed_) sealed_->close();
}

std::function<bool(std::string_view relative)> pushed_file_check(std::filesystem::path root,
                                                                 StationSecurity security,
                                                                 DebugLog& log) {
    return
        [root = std::move(root), security = std::move(security), &log](std::string_view relative) {
            const secure::Mode mode = security.mode ? security.mode() : secure::Mode::legacy;
            if (mode == secure::Mode::legacy) return true;
            const auto keys = security.keys ? security.keys() : std::nullopt;
            if (!keys) {
                log.error("sealed files: " + std::string(relative) +
                          " refused: this station has no key or trust yet");
                return false;
            }
            auto checked = platform::check_pushed_file(root, relative, *keys, now_of(security));
            if (checked) return true;
            log.error("sealed files: " + std::string(relative) +
                      " refused and removed: " + checked.error());
            return false;
        };
}

}  // namespace zv::service
