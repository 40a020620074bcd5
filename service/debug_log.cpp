#include "service/debug_log.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iostream>
#include <system_error>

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

void DebugLog::write(std::string_view text) {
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
    std::filesystem::path folder;
    {
        std::lock_guard lock(folder_mutex_);
        folder = folder_;
    }
    if (folder.empty()) return;
    const auto file = folder / kDebugLogFile;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) return;
    std::ofstream out(file, std::ios::binary | std::ios::app);
    if (!out) return;
    out << timestamp() << ' ' << text << "\r\n";
}

}  // namespace zv::service
