#include "transfer/ftp_client.h"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace zv::platform {
namespace {

void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct ListDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;
using List = std::unique_ptr<curl_slist, ListDeleter>;

long whole_seconds(std::chrono::milliseconds ms) {
    return static_cast<long>(std::max<std::int64_t>(1, (ms.count() + 999) / 1000));
}

// Paths go on the control connection as they are: a line break would start a command of
// the caller's choosing.
bool safe_path(const std::string& path) {
    return !path.empty() && path.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
}

FtpError make_error(std::string class_name, std::string message) {
    return FtpError{std::move(class_name), std::move(message)};
}

class CurlFtpClient final : public FtpClient {
  public:
    explicit CurlFtpClient(FtpSettings settings) : settings_(std::move(settings)) { global_init(); }

    FtpResult<void> connect(const std::string& host) override {
        disconnect();
        in6_addr a6{};
        in_addr a4{};
        if (::inet_pton(AF_INET, host.c_str(), &a4) == 1) {
            base_ = "ftp://" + host + ":" + std::to_string(settings_.port) + "/";
        } else if (::inet_pton(AF_INET6, host.c_str(), &a6) == 1) {
            base_ = "ftp://[" + host + "]:" + std::to_string(settings_.port) + "/";
        } else {
            return Unexpected(make_error("FtpConnectError", "Keine gültige IP-Adresse: " + host));
        }
        easy_.reset(curl_easy_init());
        if (!easy_) return Unexpected(make_error("FtpConnectError", "libcurl nicht verfügbar"));
        CURL* c = easy_.get();
        curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
        curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "ftp");
        curl_easy_setopt(c, CURLOPT_USERNAME, settings_.user.c_str());
        curl_easy_setopt(c, CURLOPT_PASSWORD, settings_.password.c_str());
        curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS,
                         static_cast<long>(settings_.connect_timeout.count()));
        curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT,
                         whole_seconds(settings_.transfer_timeout));
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, whole_seconds(settings_.transfer_timeout));
        curl_easy_setopt(c, CURLOPT_FTP_USE_EPSV, 1L);
        curl_easy_setopt(c, CURLOPT_FTP_SKIP_PASV_IP, 1L);
        // Whole paths in one command: the endpoint's paths are absolute, its CWD unchecked.
        curl_easy_setopt(c, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_NOCWD));
        curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_buffer_);
        // The control dialogue is watched only for the reply to our own MKD.
        curl_easy_setopt(c, CURLOPT_DEBUGFUNCTION, &CurlFtpClient::on_debug);
        curl_easy_setopt(c, CURLOPT_DEBUGDATA, this);
        curl_easy_setopt(c, CURLOPT_VERBOSE, 1L);
        curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &CurlFtpClient::on_progress);
        curl_easy_setopt(c, CURLOPT_XFERINFODATA, this);
        curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &CurlFtpClient::on_write);
        curl_easy_setopt(c, CURLOPT_WRITEDATA, this);
        curl_easy_setopt(c, CURLOPT_READFUNCTION, &CurlFtpClient::on_read);
        curl_easy_setopt(c, CURLOPT_READDATA, this);

        // Greeting and login only: no file, no listing.
        curl_easy_setopt(c, CURLOPT_URL, base_.c_str());
        curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
        auto done = perform({}, "Verbinden");
        if (!done) {
            easy_.reset();
            return done;
        }
        return {};
    }

    FtpResult<void> make_directory(const std::string& path) override {
        if (!easy_) return not_connected();
        if (!safe_path(path)) return bad_path(path);
        const std::string command = "MKD " + path;
        List quote(curl_slist_append(nullptr, command.c_str()));
        CURL* c = easy_.get();
        curl_easy_setopt(c, CURLOPT_URL, base_.c_str());
        curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
        curl_easy_setopt(c, CURLOPT_UPLOAD, 0L);
        curl_easy_setopt(c, CURLOPT_QUOTE, quote.get());
        mkd_reply_.clear();
        watching_mkd_ = true;
        auto done = perform({}, command);
        watching_mkd_ = false;
        curl_easy_setopt(c, CURLOPT_QUOTE, nullptr);
        if (!done && mkd_reply_.empty()) return done;
        if (mkd_reply_.rfind("257", 0) != 0)
            return Unexpected(make_error("FtpReplyError", command + ": " + mkd_reply_));
        return {};
    }

    FtpResult<void> upload(const std::string& path, std::span<const std::uint8_t> bytes,
                           const FtpProgress& progress) override {
        if (!easy_) return not_connected();
        if (!safe_path(path)) return bad_path(path);
        CURL* c = easy_.get();
        const std::string url = file_url(path);
        curl_easy_setopt(c, CURLOPT_URL, url.c_str());
        curl_easy_setopt(c, CURLOPT_NOBODY, 0L);
        curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(bytes.size()));
        reading_ = bytes;
        auto done = perform(progress, "STOR " + path);
        reading_ = {};
        curl_easy_setopt(c, CURLOPT_UPLOAD, 0L);
        return done;
    }

    FtpResult<std::vector<std::uint8_t>> download(const std::string& path,
                                                  const FtpProgress& progress) override {
        if (!easy_) return not_connected();
        if (!safe_path(path)) return bad_path(path);
        CURL* c = easy_.get();
        const std::string url = file_url(path);
        curl_easy_setopt(c, CURLOPT_URL, url.c_str());
        curl_easy_setopt(c, CURLOPT_NOBODY, 0L);
        curl_easy_setopt(c, CURLOPT_UPLOAD, 0L);
        received_.clear();
        auto done = perform(progress, "RETR " + path);
        if (!done) {
            received_.clear();
            return Unexpected(done.error());
        }
        return std::move(received_);
    }

    void disconnect() override {
        easy_.reset();
        received_.clear();
    }
    bool connected() const override { return easy_ != nullptr; }

  private:
    static FtpError not_connected_error() {
        return make_error("FtpConnectError", "Nicht verbunden");
    }
    static Unexpected<FtpError> not_connected() { return Unexpected(not_connected_error()); }
    static Unexpected<FtpError> bad_path(const std::string& path) {
        std::string shown = path;
        std::replace_if(
            shown.begin(), shown.end(),
            [](char ch) { return ch == '\r' || ch == '\n' || ch == '\0'; }, ' ');
        return Unexpected(make_error("FtpPathError", "Ungültiger Pfad: " + shown));
    }

    // The whole path as one URL segment, so NOCWD sends it unchanged ("RETR /tmp/x").
    std::string file_url(const std::string& path) const {
        char* escaped = curl_easy_escape(easy_.get(), path.data(), static_cast<int>(path.size()));
        std::string url = base_ + (escaped ? escaped : "");
        curl_free(escaped);
        return url;
    }

    FtpResult<void> perform(const FtpProgress& progress, const std::string& what) {
        progress_ = &progress;
        error_buffer_[0] = '\0';
        const CURLcode rc = curl_easy_perform(easy_.get());
        progress_ = nullptr;
        if (rc == CURLE_OK) return {};
        std::string detail = error_buffer_[0] ? error_buffer_ : curl_easy_strerror(rc);
        const char* cls = "FtpTransferError";
        switch (rc) {
            case CURLE_COULDNT_CONNECT:
            case CURLE_COULDNT_RESOLVE_HOST:
            case CURLE_WEIRD_SERVER_REPLY:
                cls = "FtpConnectError";
                break;
            case CURLE_LOGIN_DENIED:
                cls = "FtpLoginError";
                break;
            case CURLE_OPERATION_TIMEDOUT:
                cls = "FtpTimeout";
                break;
            case CURLE_ABORTED_BY_CALLBACK:
                cls = "FtpCancelled";
                detail = "Abgebrochen";
                break;
            case CURLE_QUOTE_ERROR:
                cls = "FtpReplyError";
                break;
            default:
                break;
        }
        return Unexpected(make_error(cls, what + ": " + detail));
    }

    static int on_debug(CURL*, curl_infotype type, char* data, size_t size, void* self_ptr) {
        auto* self = static_cast<CurlFtpClient*>(self_ptr);
        if (!self->watching_mkd_) return 0;
        const std::string_view text(data, size);
        if (type == CURLINFO_HEADER_OUT && text.rfind("MKD ", 0) == 0) {
            self->awaiting_mkd_ = true;
        } else if (type == CURLINFO_HEADER_IN && self->awaiting_mkd_) {
            // The last line of a reply carries "ddd " (multi-line replies start "ddd-").
            if (text.size() >= 4 && text[3] == '-') return 0;
            self->mkd_reply_ = std::string(text.substr(0, text.find_first_of("\r\n")));
            self->awaiting_mkd_ = false;
        }
        return 0;
    }

    static int on_progress(void* self_ptr, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal,
                           curl_off_t ulnow) {
        auto* self = static_cast<CurlFtpClient*>(self_ptr);
        if (!self->progress_ || !*self->progress_) return 0;
        const bool up = ultotal > 0 || ulnow > 0;
        const auto done = static_cast<std::uint64_t>(up ? ulnow : dlnow);
        const auto total = static_cast<std::uint64_t>(up ? ultotal : dltotal);
        return (*self->progress_)(done, total) ? 0 : 1;
    }

    static size_t on_write(char* data, size_t size, size_t count, void* self_ptr) {
        auto* self = static_cast<CurlFtpClient*>(self_ptr);
        const size_t n = size * count;
        self->received_.insert(self->received_.end(), reinterpret_cast<std::uint8_t*>(data),
                               reinterpret_cast<std::uint8_t*>(data) + n);
        return n;
    }

    static size_t on_read(char* buffer, size_t size, size_t count, void* self_ptr) {
        auto* self = static_cast<CurlFtpClient*>(self_ptr);
        const size_t n = std::min(size * count, self->reading_.size());
        if (n) std::memcpy(buffer, self->reading_.data(), n);
        self->reading_ = self->reading_.subspan(n);
        return n;
    }

    FtpSettings settings_;
    Easy easy_;
    std::string base_;
    char error_buffer_[CURL_ERROR_SIZE] = {};
    const FtpProgress* progress_ = nullptr;
    std::span<const std::uint8_t> reading_;
    std::vector<std::uint8_t> received_;
    bool watching_mkd_ = false;
    bool awaiting_mkd_ = false;
    std::string mkd_reply_;
};

}  // namespace

std::unique_ptr<FtpClient> make_curl_ftp_client(FtpSettings settings) {
    return std::make_unique<CurlFtpClient>(std::move(settings));
}

}  // namespace zv::platform
