#pragma once
// The service's debug log: every line goes to stderr (journald under systemd), and to
// INSTALL/zvsrvdbg.log while that file exists, as "<local date time> <text>\r\n". The file
// lock is taken without waiting: a writer that finds it busy drops its file line, never its
// stderr line, so no thread ever blocks on the log.
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace zv::service {

inline constexpr const char* kDebugLogFile = "zvsrvdbg.log";

class DebugLog {
  public:
    using Sink = std::function<void(std::string_view line)>;
    // An empty install folder (the "Path" value missing) writes no file lines.
    explicit DebugLog(std::filesystem::path install_folder, Sink debugger_output = {});

    void set_install_folder(std::filesystem::path install_folder);
    // The line as given.
    void write(std::string_view text);
    // "INFO  " + text and "ERROR " + text.
    void info(std::string_view text) { write(std::string("INFO  ").append(text)); }
    void error(std::string_view text) { write(std::string("ERROR ").append(text)); }

    // Control characters (below 0x20, and 0x7F) as \xNN; every other byte as it is.
    static std::string printable(std::string_view text);

    // The date and time as the file lines start: "13.12.2026 14:05:09".
    static std::string timestamp();

    // Called with the file lock held, before the file is looked at: lets a test hold the
    // lock while another thread logs, instead of hoping two threads collide.
    void set_file_lock_hook(std::function<void()> hook) { lock_hook_ = std::move(hook); }

  private:
    std::mutex folder_mutex_;
    std::filesystem::path folder_;
    Sink debugger_;
    std::mutex file_lock_;
    std::function<void()> lock_hook_;
};

}  // namespace zv::service
