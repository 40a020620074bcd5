#include "service/secure_files.h"

#include <ctime>

namespace zv::service {

namespace {

std::int64_t now_of(const StationSecurity& s) {
    return s.now ? s.now() : static_cast<std::int64_t>(std::time(nullptr));
}

}  // namespace

bool serves_ftp(secure::Mode mode) { return mode == secure::Mode::legacy; }

Result<std::unique_ptr<FileEndpoints>, std::string> FileEndpoints::open(
    asio::io_context& io, const std::filesystem::path& root, const StationSecurity& security,
    DebugLog& log, Options options) {
    std::unique_ptr<FileEndpoints> out(new FileEndpoints());
    const secure::Mode mode = security.mode ? security.mode() : secure::Mode::legacy;
    if (serves_ftp(mode)) {
        platform::FtpServer::Options ftp;
        ftp.bind_address = options.bind_address;
        ftp.control_port = options.ftp_port;
        ftp.data_port = options.ftp_data_port;
        ftp.root = root;
        ftp.user = options.ftp_user;
        ftp.password = options.ftp_password;
        auto opened =
            platform::FtpServer::open(io, std::move(ftp), [&log](std::string_view line) {
                log.info(line);
            });
        if (!opened) return Unexpected(opened.error());
        out->ftp_ = std::move(*opened);
    } else {
        log.info(std::string("file transfer: no FTP in mode ") + secure::mode_text(mode) +
                 ", sealed channel only");
    }
    const bool enrolled = security.keys && security.keys().has_value();
    if (mode != secure::Mode::legacy || enrolled) {
        platform::SealedFileServer::Options sealed;
        sealed.bind_address = options.bind_address;
        sealed.port = options.sealed_port;
        sealed.root = root;
        auto opened = platform::SealedFileServer::open(
            std::move(sealed), security.keys, [&log](std::string_view line) { log.info(line); },
            [security] { return now_of(security); });
        if (!opened) {
            if (out->ftp_) out->ftp_->close();
            return Unexpected(opened.error());
        }
        out->sealed_ = std::move(*opened);
    }
    return out;
}

FileEndpoints::~FileEndpoints() { close(); }

void FileEndpoints::close() {
    if (ftp_) ftp_->close();
    if (sealed_) sealed_->close();
}

std::function<bool(std::string_view relative)> pushed_file_check(std::filesystem::path root,
                                                                 StationSecurity security,
                                                                 DebugLog& log) {
    return [root = std::move(root), security = std::move(security),
            &log](std::string_view relative) {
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
        log.error("sealed files: " + std::string(relative) + " refused and removed: " +
                  checked.error());
        return false;
    };
}

}  // namespace zv::service
