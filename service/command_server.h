#pragma once
// The station's command server: the console's requests (UDP and TCP 50001, "bexom84") and
// the command-line tool's (UDP 50002, "KRW$63"), the status answer to the console's TCP
// 50000, and the pending power action that follows every answer.
//
// Console dispatch and answers are serialised by one mutex; the command-line path takes the
// same mutex, so the UDP paths run one at a time in the order they arrive.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/records.h"
#include "secure/identity.h"
#include "service/context.h"

namespace zv::service {

class SecureStation;

// "100" with a package file: apt-get installs it with its dependencies and asks nothing. The
// path is absolute, so apt takes it as a file, never as a package name or an option.
std::vector<std::string> package_install_command(const std::filesystem::path& package);

class CommandServer {
  public:
    explicit CommandServer(ServiceContext& ctx);
    ~CommandServer();
    CommandServer(const CommandServer&) = delete;
    CommandServer& operator=(const CommandServer&) = delete;

    // Each runs the dispatch, answers, and does the pending power action.
    // `local_ipv4` is the station's address the request came in on (empty: local_ipv4()).
    void on_console_datagram(std::span<const std::uint8_t> datagram,
                             const std::string& local_ipv4 = {});
    void on_console_frame(std::span<const std::uint8_t> payload,
                          const std::string& local_ipv4 = {});
    void on_command_line_datagram(std::span<const std::uint8_t> datagram);

    // Stop step 3: protection state 99, enciphered with "bexom84", to the console address
    // field, port 50000, as one UDP datagram; nothing when the field is empty.
    void send_stop_notice();

    // How long an answer may take to reach the console (connect and send); an unreachable
    // console must not hold the loop for the system's connect timeout of minutes.
    void set_answer_timeout(std::chrono::milliseconds limit) { answer_timeout_ = limit; }
    // The port the answers and the stop notice go to (50000; tests may move it).
    void set_console_port(std::uint16_t port) { console_port_ = port; }

    // Starts a program or opens a file for "98" and "100"; true when it started. The
    // default is platform::open_file (no shell); fuzzing replaces it.
    using Opener = std::function<bool(const std::filesystem::path& file,
                                      const std::vector<std::string>& args)>;
    void set_opener(Opener opener) { opener_ = std::move(opener); }
    // Runs the install command "100" builds for a package file (package_install_command);
    // true when it started. The default starts it detached, without a shell; tests record it.
    using PackageRunner = std::function<bool(const std::vector<std::string>& argv)>;
    void set_package_runner(PackageRunner runner) { package_runner_ = std::move(runner); }
    // Delivers one answer frame (prefix and record) to host:port; true when it was written.
    // The default connects by TCP within the answer timeout; fuzzing replaces it.
    using AnswerSender = std::function<bool(const std::string& host, std::uint16_t port,
                                            std::span<const std::uint8_t> frame)>;
    void set_answer_sender(AnswerSender sender) { answer_sender_ = std::move(sender); }

    // Secure mode's state (secure_commands.cpp); none: every record is taken as before.
    void set_secure(SecureStation* station) { secure_ = station; }
    // The longest TCP frame the console port takes: one record, or a sealed one.
    std::size_t max_console_frame() const;

    // The status record as the last answer (or stop notice) left it.
    TStatusRecord status() const;

    // The power action the last "00"/"01"/"08" left pending: 0 none, else the
    // ShutdownWindows flags. Never cleared; repeated after every later answer.
    std::uint32_t pending_power() const;

  private:
    struct Transport;
    // Secure mode's intake (secure_commands.cpp): true when the bytes were secure mode's
    // (handled or dropped); false leaves them to the original path.
    bool secure_console_bytes(std::span<const std::uint8_t> bytes, const std::string& local_ipv4,
                              std::string_view where);
    bool secure_command_line_bytes(std::span<const std::uint8_t> bytes);
    // A decoded legacy record the mode refuses: dropped with its log line.
    bool legacy_refused(std::string_view where);
    bool legacy_line_refused();
    // Secure words and the enrolment request after a poll; true when the word was handled.
    bool secure_word(const std::string& local_ipv4);
    void after_console_request(const std::string& local_ipv4);
    // One frame to the reply address's answer port; a failure is logged as `what`'s.
    bool send_frame(std::span<const std::uint8_t> frame, std::string_view what);
    std::vector<std::uint8_t> answer_bytes();
    void console_request(std::span<const std::uint8_t, TCmdRecord::kSize> bytes,
                         const std::string& local_ipv4);
    void dispatch_console(const std::string& local_ipv4);
    void dispatch_command_line();
    // One per console word (command_words.h); each reads request_ and answers as it must.
    void on_send_conf(const std::string& local_ipv4);
    void on_answer_only(const std::string& local_ipv4);
    void on_restart(const std::string& local_ipv4);
    void on_shut_down(const std::string& local_ipv4);
    void on_protection_on(const std::string& local_ipv4);
    void on_protection_off(const std::string& local_ipv4);
    void on_set_password(const std::string& local_ipv4);
    void on_select_drive(const std::string& local_ipv4);
    void on_deselect_drive(const std::string& local_ipv4);
    void on_usb_level(const std::string& local_ipv4);
    void on_commit(const std::string& local_ipv4);
    void on_windows_update(const std::string& local_ipv4);
    void on_import_jobs(const std::string& local_ipv4);
    void on_export_jobs(const std::string& local_ipv4);
    void on_open(const std::string& local_ipv4);
    void on_run_setup(const std::string& local_ipv4);
    void drive_selection(bool protect, const std::string& local_ipv4);
    // One per command-line code (TCmdLineRecord::k*); each reads command_line_.
    void line_restart();
    void line_shut_down();
    void line_protection_on();
    void line_protection_off();
    void line_usb_level();
    void line_windows_update();
    // The answer: refill, power texts, send; then the pending power action when sent.
    void answer(const std::string& local_ipv4);
    void refill(const std::string& local_ipv4);
    bool send_answer();
    void switch_on(bool with_answer, const std::string& local_ipv4);
    bool switch_off();
    bool set_usb_level(const std::string& parameter);
    bool commit_all();
    bool open_client_setup(const std::string& name, std::string& shown_path);
    void set_message(std::string_view utf8);

    ServiceContext& ctx_;
    mutable std::mutex mutex_;  // console dispatch, answers and the command-line path
    std::chrono::milliseconds answer_timeout_{3000};
    std::uint16_t console_port_ = kConsolePort;
    std::uint32_t pending_power_ = 0;
    TCmdRecord request_;           // the last console request
    TCmdLineRecord command_line_;  // the last command-line request
    TStatusRecord status_;         // kept between requests: the console address field lives here
    Opener opener_;
    PackageRunner package_runner_;
    AnswerSender answer_sender_;
    std::unique_ptr<Transport> transport_;
    SecureStation* secure_ = nullptr;
    // The console key a sealed request came from: its answer is sealed to it.
    std::optional<secure::PublicKey> answer_key_;
    // The console of the last round's poll, when it came sealed: the stop notice goes sealed.
    std::optional<secure::PublicKey> notice_key_;
    bool line_sealed_ = false;  // the command-line record came sealed: the grant is the authority
};

}  // namespace zv::service
