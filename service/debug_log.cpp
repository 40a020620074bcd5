#include "service/debug_log.h"

#include <chrono>
#include <cstdio>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zv::service {

DebugLog::DebugLog(std::filesystem::path install_folder, Sink debugger_output)
    : folder_(std::move(install_folder)), debugger_(std::move(debugger_output)) {}

void DebugLog::set_install_folder(std::filesystem::path install_folder) {
    std::lock_guard lock(folder_mutex_);
    folder_ = std::move(install_folder);
}

std::string DebugLog::timestamp() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%d.%m.%Y %H:%M:%S", &local);
    return text;
}

std::string DebugLog::printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x20 && b != 0x7F) {
            out.push_back(c);
        } else {
            static constexpr char kHex[] = "0123456789ABCDEF";
            out.append("\\x");
            out.push_back(kHex[b >> 4]);
            out.push_back(kHex[b & 0xF]);
        }
    }
    return out;
}

void DebugLog::write(std::string_view raw) {
    // Lines carry texts from the network (parameters, reply addresses); a line break in them
    // must not forge a line of its own, nor a control sequence reach a terminal.
    const std::string text = printable(raw);
    if (debugger_) {
        debugger_(text);
    } else {
        // One write per line so lines of several threads never interleave.
        std::string line(text);
        line.push_back('\n');
        std::fwrite(line.data(), 1, line.size(), stderr);
    }

    std::unique_lock file_lock(file_lock_, std::try_to_lock);
    if (!file_lock.owns_lock()) return;
    if (lock_hook_) lock_hook_();
    std::filesystem::path folder;
    {
        std::lock_guard lock(folder_mutex_);
        folder = folder_;
    }
    if (folder.empty()) return;
    // Never created here: deleting the file switches the log off, even mid-run.
    const int fd =
        ::open((folder / kDebugLogFile).c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        std::string line = timestamp();
        line.push_back(' ');
        line.append(text);
        line.append("\r\n");
        // Errors while writing are ignored: the log must never stop the service.
        [[maybe_unused]] const auto written = ::write(fd, line.data(), line.size());
    }
    ::close(fd);
}

}  // namespace zv::service
