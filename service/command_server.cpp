#include "service/command_server.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <iterator>
#include <system_error>

#include <asio.hpp>

#include "base/text.h"
#include "common/command_words.h"
#include "common/framing.h"
#include "common/password.h"
#include "control/tools.h"
#include "control/ufunc.h"
#include "driver/control_codes.h"
#include "platform/devices.h"
#include "platform/host_watch.h"
#include "platform/process.h"
#include "platform/system_info.h"
#include "service/job_store.h"

namespace zv::service {

namespace {

using platform::Hive;

constexpr std::uint32_t kRestartFlags = 6;   // reboot, forced
constexpr std::uint32_t kPowerOffFlags = 8;  // power off
constexpr std::uint32_t kCommitDoneMask = ctl::EvCommitDone;

// Rules of the USB device read back as a level: entries joined in decimal.
constexpr std::uint32_t kMaxUsbEntries = 64;

// How often a commit wait looks whether the drive is still committing.
constexpr std::chrono::milliseconds kCommitPoll{500};

std::int32_t usb_level_of(const std::string& digits) {
    if (digits == "0") return 0;
    if (digits == "02") return 1;
    if (digits == "200") return 2;
    if (digits == "2") return 3;
    return TStatusRecord::kUsbLevelUnknown;
}

std::string mac_field(const std::string& station_address) {
    auto mac = platform::mac_of_ipv4(station_address);
    if (!mac || std::all_of(mac->begin(), mac->end(), [](std::uint8_t b) { return b == 0; }))
        mac = platform::first_mac();
    return mac ? platform::mac_text(*mac) : std::string();
}

// A name for a file in the client folder: one plain component, nothing that walks out.
bool is_client_file_name(const std::string& name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\0", 2)) == std::string::npos;
}

// "setup.deb", in any case.
bool is_package_name(const std::string& name) {
    if (name.size() < 4) return false;
    std::string tail = name.substr(name.size() - 4);
    for (char& c : tail)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return tail == ".deb";
}

}  // namespace

// The answer's connection and the stop notice's socket, on a loop of their own so that the
// time limit holds whatever the service's loop is doing.
struct CommandServer::Transport {
    asio::io_context io;

    bool send_tcp(const std::string& host, std::uint16_t port, std::span<const std::uint8_t> frame,
                  std::chrono::milliseconds limit, std::string& error) {
        std::error_code ec;
        // Only dotted addresses: a reply address never starts a name lookup.
        const auto address = asio::ip::make_address_v4(host, ec);
        if (ec) {
            error = "no IPv4 address";
            return false;
        }
        asio::ip::tcp::socket socket(io);
        bool written = false;
        std::error_code result = asio::error::timed_out;
        socket.async_connect({address, port}, [&](const std::error_code& connected) {
            if (connected) {
                result = connected;
                return;
            }
            asio::async_write(socket, asio::buffer(frame.data(), frame.size()),
                              [&](const std::error_code& sent, std::size_t) {
                                  result = sent;
                                  written = !sent;
                              });
        });
        io.restart();
        io.run_for(limit);
        if (!io.stopped()) {
            socket.close(ec);  // the handlers finish with operation_aborted
            io.restart();
            io.run();
            result = asio::error::timed_out;
            written = false;
        }
        if (!written) {
            error = result.message();
            return false;
        }
        socket.shutdown(asio::ip::tcp::socket::shutdown_both, ec);
        socket.close(ec);
        return true;
    }

    void send_udp(const std::string& host, std::uint16_t port,
                  std::span<const std::uint8_t> bytes) {
        std::error_code ec;
        const auto address = asio::ip::make_address_v4(host, ec);
        if (ec) return;
        asio::ip::udp::socket socket(io);
        socket.open(asio::ip::udp::v4(), ec);
        if (ec) return;
        socket.set_option(asio::socket_base::broadcast(true), ec);
        socket.send_to(asio::buffer(bytes.data(), bytes.size()), {address, port}, 0, ec);
    }
};

CommandServer::CommandServer(ServiceContext& ctx)
    : ctx_(ctx), transport_(std::make_unique<Transport>()) {}

CommandServer::~CommandServer() = default;

std::uint32_t CommandServer::pending_power() const {
    std::lock_guard g(mutex_);
    return pending_power_;
}

TStatusRecord CommandServer::status() const {
    std::lock_guard g(mutex_);
    return status_;
}

// ---- Receiving -------------------------------------------------------------------------

void CommandServer::on_console_datagram(std::span<const std::uint8_t> datagram,
                                        const std::string& local_ipv4) {
    if (secure_console_bytes(datagram, local_ipv4, "UDP 50001")) return;
    // Bytes after the first record are not looked at.
    auto bytes = datagram_record<TCmdRecord::kSize>(datagram);
    if (!bytes) {
        ctx_.log.error("UDP " + std::to_string(kCommandPort) + ": datagram of " +
                       std::to_string(datagram.size()) + " bytes ignored, shorter than a record");
        return;
    }
    console_request(*bytes, local_ipv4);
}

void CommandServer::on_console_frame(std::span<const std::uint8_t> payload,
                                     const std::string& local_ipv4) {
    if (payload.size() != TCmdRecord::kSize &&
        secure_console_bytes(payload, local_ipv4, "TCP 50001"))
        return;
    auto bytes = frame_record<TCmdRecord::kSize>(payload);
    if (!bytes) {
        ctx_.log.error("TCP " + std::to_string(kCommandPort) + ": record of " +
                       std::to_string(payload.size()) + " bytes ignored, a record has " +
                       std::to_string(TCmdRecord::kSize));
        return;
    }
    console_request(*bytes, local_ipv4);
    std::string reply;
    {
        std::lock_guard g(mutex_);
        reply = request_.reply_address;
    }
    ctx_.log.write(ansi_to_utf8(reply));
}

void CommandServer::on_command_line_datagram(std::span<const std::uint8_t> datagram) {
    if (secure_command_line_bytes(datagram)) return;
    auto bytes = datagram_record<TCmdLineRecord::kSize>(datagram);
    if (!bytes) {
        ctx_.log.error("UDP " + std::to_string(kCommandLinePort) + ": datagram of " +
                       std::to_string(datagram.size()) + " bytes ignored, shorter than a record");
        return;
    }
    std::lock_guard g(mutex_);
    command_line_ = decode_enciphered<TCmdLineRecord>(*bytes, kCmdLineRecordKey);
    if (legacy_line_refused()) return;
    line_sealed_ = false;
    dispatch_command_line();
}

void CommandServer::console_request(std::span<const std::uint8_t, TCmdRecord::kSize> bytes,
                                    const std::string& local_ipv4) {
    std::lock_guard g(mutex_);
    request_ = decode_enciphered<TCmdRecord>(bytes, kCmdRecordKey);
    if (legacy_refused("UDP/TCP 50001")) return;
    answer_key_.reset();
    if (request_.command == command::kSendConf) notice_key_.reset();
    if (!secure_word(local_ipv4)) dispatch_console(local_ipv4);
    after_console_request(local_ipv4);
}

// ---- Command-line dispatch -------------------------------------------------------------

namespace {

// The command-line tool's "do not restart afterwards", for codes 2 and 3.
bool without_reboot(const TCmdLineRecord& r) { return r.parameter == TCmdLineRecord::kNoReboot; }

}  // namespace

void CommandServer::dispatch_command_line() {
    using Handler = void (CommandServer::*)();
    struct Entry {
        std::uint32_t code;
        Handler handler;
    };
    static constexpr Entry kCodes[] = {
        {TCmdLineRecord::kRestart, &CommandServer::line_restart},
        {TCmdLineRecord::kShutDown, &CommandServer::line_shut_down},
        {TCmdLineRecord::kProtectionOn, &CommandServer::line_protection_on},
        {TCmdLineRecord::kProtectionOff, &CommandServer::line_protection_off},
        {TCmdLineRecord::kUsbLevel, &CommandServer::line_usb_level},
        {TCmdLineRecord::kWindowsUpdate, &CommandServer::line_windows_update},
    };
    if (!line_sealed_ &&
        !ctx_.driver.PasswordMatches(Password::from_windows1252(command_line_.password))) {
        ctx_.log.write("[dozvcmd] Wrong password");
        return;
    }
    const auto code = command_line_.command_code;
    const auto* entry = std::find_if(std::begin(kCodes), std::end(kCodes),
                                     [code](const Entry& e) { return e.code == code; });
    if (entry != std::end(kCodes)) (this->*entry->handler)();
}

void CommandServer::line_restart() {
    ctx_.log.write("[dozvcmd] Reboot");
    ctx_.driver.ShutdownWindows(kRestartFlags);
}

void CommandServer::line_shut_down() {
    ctx_.log.write("[dozvcmd] Shutdown");
    ctx_.driver.ShutdownWindows(kPowerOffFlags);
}

void CommandServer::line_protection_on() {
    ctx_.log.write("[dozvcmd] ZVon(" + ansi_to_utf8(command_line_.parameter) + ")");
    switch_on(false, {});
    if (!without_reboot(command_line_)) ctx_.driver.ShutdownWindows(kRestartFlags);
}

void CommandServer::line_protection_off() {
    ctx_.log.write("[dozvcmd] ZVoff(" + ansi_to_utf8(command_line_.parameter) + ")");
    if (switch_off() && !without_reboot(command_line_)) ctx_.driver.ShutdownWindows(kRestartFlags);
}

void CommandServer::line_usb_level() {
    ctx_.log.write("[dozvcmd] SetUSB");
    set_usb_level(command_line_.parameter);
}

void CommandServer::line_windows_update() {
    ctx_.log.write("[dozvcmd] WUA");
    if (ctx_.maintenance.run_updates) ctx_.maintenance.run_updates(nullptr);
}

// ---- Console dispatch ------------------------------------------------------------------

void CommandServer::set_message(std::string_view utf8) { status_.message = utf8_to_ansi(utf8); }

void CommandServer::dispatch_console(const std::string& local_ipv4) {
    using Handler = void (CommandServer::*)(const std::string&);
    struct Entry {
        std::string_view word;
        Handler handler;
    };
    static constexpr Entry kWords[] = {
        {command::kSendConf, &CommandServer::on_send_conf},
        {command::kStopTimer, &CommandServer::on_answer_only},
        {command::kRefresh, &CommandServer::on_answer_only},
        {command::kRestart, &CommandServer::on_restart},
        {command::kShutDown, &CommandServer::on_shut_down},
        {command::kProtectionOn, &CommandServer::on_protection_on},
        {command::kProtectionOff, &CommandServer::on_protection_off},
        {command::kSetPassword, &CommandServer::on_set_password},
        {command::kSelectDrive, &CommandServer::on_select_drive},
        {command::kDeselectDrive, &CommandServer::on_deselect_drive},
        {command::kUsbLevel, &CommandServer::on_usb_level},
        {command::kCommit, &CommandServer::on_commit},
        {command::kWindowsUpdate, &CommandServer::on_windows_update},
        {command::kImportJobs, &CommandServer::on_import_jobs},
        {command::kExportJobs, &CommandServer::on_export_jobs},
        {command::kOpen, &CommandServer::on_open},
        {command::kRunSetup, &CommandServer::on_run_setup},
    };
    const std::string& word = request_.command;
    const auto* entry = std::find_if(std::begin(kWords), std::end(kWords),
                                     [&word](const Entry& e) { return e.word == word; });
    if (entry == std::end(kWords)) {
        ctx_.log.info("\"docmd\" unknown command ignored (" + std::to_string(word.size()) +
                      " characters)");
        return;
    }
    (this->*entry->handler)(local_ipv4);
}

// The parameters below are Windows-1252, as they came.

void CommandServer::on_send_conf(const std::string& local_ipv4) {
    // The same round again: this station has answered it already.
    if (request_.session_id == status_.session_id) return;
    status_.message.clear();
    status_.session_id = request_.session_id;
    status_.console_address = request_.reply_address;
    answer(local_ipv4);
}

void CommandServer::on_answer_only(const std::string& local_ipv4) { answer(local_ipv4); }

void CommandServer::on_restart(const std::string& local_ipv4) {
    pending_power_ = kRestartFlags;
    answer(local_ipv4);
}

void CommandServer::on_shut_down(const std::string& local_ipv4) {
    pending_power_ = kPowerOffFlags;
    answer(local_ipv4);
}

void CommandServer::on_protection_on(const std::string& local_ipv4) { switch_on(true, local_ipv4); }

void CommandServer::on_protection_off(const std::string& local_ipv4) {
    if (switch_off()) answer(local_ipv4);
}

void CommandServer::on_set_password(const std::string& local_ipv4) {
    set_message(ctx_.driver.SetPassword(Password::from_windows1252(request_.parameter))
                    ? "Kennwort gesetzt."
                    : "Fehler beim Setzen des Kennwortes.");
    answer(local_ipv4);
}

void CommandServer::on_select_drive(const std::string& local_ipv4) {
    drive_selection(true, local_ipv4);
}

void CommandServer::on_deselect_drive(const std::string& local_ipv4) {
    drive_selection(false, local_ipv4);
}

void CommandServer::drive_selection(bool protect, const std::string& local_ipv4) {
    const std::string& drive = request_.parameter;
    ctx_.driver.DriveSetSelection(drive, protect);
    status_.message =
        "Laufwerk " + drive + utf8_to_ansi(protect ? " geschützt" : " nicht geschützt");
    answer(local_ipv4);
}

void CommandServer::on_usb_level(const std::string& local_ipv4) {
    set_usb_level(request_.parameter);
    answer(local_ipv4);
}

void CommandServer::on_commit(const std::string& local_ipv4) {
    // A commit that did not complete is not reported as done.
    set_message(commit_all() ? "Änderungen wurden übernommen."
                             : "Fehler: Änderungen wurden nicht übernommen.");
    answer(local_ipv4);
}

void CommandServer::on_windows_update(const std::string& local_ipv4) {
    const std::function<void(const std::string&)> progress = [&](const std::string& text) {
        set_message(text);
        answer(local_ipv4);
    };
    if (ctx_.maintenance.run_updates) ctx_.maintenance.run_updates(&progress);
}

void CommandServer::on_import_jobs(const std::string& local_ipv4) {
    const auto& trusted = ctx_.maintenance.pushed_file_trusted;
    const bool loaded = (!trusted || trusted(kImportFile)) &&
                        ctx_.maintenance.import_and_reload_jobs &&
                        ctx_.maintenance.import_and_reload_jobs();
    set_message(loaded ? "Neue Zeitplanerjobs geladen." : "Fehler: Jobs wurden nicht geladen.");
    answer(local_ipv4);
    ctx_.log.info("\"docmd\" Jobs importiert.");
}

void CommandServer::on_export_jobs(const std::string& local_ipv4) {
    bool exported = false;
    try {
        exported = ctx_.maintenance.export_jobs && ctx_.maintenance.export_jobs();
    } catch (const std::exception& e) {
        ctx_.log.error(std::string("\"docmd\" ") + e.what());
    }
    set_message(exported ? "Jobliste->ZvKonsole" : "Fehler beim Übertragen der Jobliste.");
    answer(local_ipv4);
}

void CommandServer::on_open(const std::string& local_ipv4) {
    const std::string file = ansi_to_utf8(request_.parameter);
    bool started = false;
    if (!file.empty() && file.find('\0') == std::string::npos)
        started = opener_ ? opener_(file, {}) : platform::open_file(file).has_value();
    set_message(started ? "Anwendung erfolgreich gestartet."
                        : "Fehler Anwendung konnte nicht gestartet werden.");
    answer(local_ipv4);
}

void CommandServer::on_run_setup(const std::string& local_ipv4) {
    std::string shown;
    const bool started = open_client_setup(ansi_to_utf8(request_.parameter), shown);
    set_message(started ? "Update erfolgreich durchgeführt."
                        : "Fehler Update konnte nicht gestartet werden.");
    answer(local_ipv4);
    ctx_.log.info("\"docmd\" Start Update.exe " + shown);
}

// "02": protection on for the drives selected for it. The console gets an answer only
// when something was done (or a pending Windows restart blocks it).
void CommandServer::switch_on(bool with_answer, const std::string& local_ipv4) {
    if (RebootRequired(ctx_.registry)) {
        set_message("Neustart blockiert Aktivierung!");
        if (with_answer) answer(local_ipv4);
        return;
    }
    std::vector<std::string> selected;
    for (const auto& drive : ctx_.driver.FixedDrives())
        if (ctx_.driver.DriveGetSelectionText(drive) == "2") selected.push_back(drive);
    if (selected.empty()) return;
    for (const auto& drive : selected) ctx_.driver.SetProtection(drive, true);
    if (IsWindows10OrLater(ctx_.registry)) SetUpdateControl(ctx_.registry, true);
    pending_power_ = kRestartFlags;
    if (with_answer) answer(local_ipv4);
}

// "03": protection off for every fixed drive, only while any is protected. True when it was.
bool CommandServer::switch_off() {
    if (!ctx_.driver.AnyDriveProtected()) return false;
    for (const auto& drive : ctx_.driver.FixedDrives()) ctx_.driver.SetProtection(drive, false);
    pending_power_ = kRestartFlags;
    return true;
}

// "08": a level "0" to "3" goes to the USB device; anything else, or no device, changes
// nothing (the message included). True when the level was sent.
bool CommandServer::set_usb_level(const std::string& parameter) {
    if (parameter.size() != 1 || parameter[0] < '0' || parameter[0] > '3') return false;
    auto usb = platform::UsbDevice::open(ctx_.paths);
    if (!usb) return false;
    const auto level = static_cast<std::uint32_t>(parameter[0] - '0');
    usb->set_level(level);
    usb->apply_filter(0);
    usb->reset_filter();
    status_.message = "USB-Level " + parameter;
    return true;
}

// "09": every protected fixed drive commits, one after the other. True when each completed.
bool CommandServer::commit_all() {
    bool completed = true;
    // The status display reads "statq3" as 8-bit text with a closing zero: the words are
    // plain ASCII, so that is what every sender writes (no UTF-16 on this queue).
    auto notice = [this](std::string_view text) {
        if (!ctx_.send_queue) return;
        std::vector<std::uint8_t> bytes(text.begin(), text.end());
        bytes.push_back(0);
        ctx_.send_queue("statq3", bytes);
    };
    notice("commit");
    for (const auto& drive : ctx_.driver.FixedDrives()) {
        if (!ctx_.driver.DriveIsProtected(drive)) continue;
        auto done = ctx_.driver.DriveSubscribeWatched(drive, kCommitDoneMask);
        if (!done) {
            ctx_.log.error("\"docmd\" commit of " + ansi_to_utf8(drive) + ": no subscription");
            completed = false;
            continue;
        }
        if (!ctx_.driver.DriveCommit(drive)) {
            ctx_.log.error("\"docmd\" commit of " + ansi_to_utf8(drive) + " refused");
            completed = false;
            continue;
        }
        // No time limit while the drive is committing; but a commit that ends without
        // "done" (aborted, the volume gone) must not hold the service forever.
        for (;;) {
            const auto waited = done->wait(kCommitPoll);
            if (waited) break;
            if (waited.error() == platform::WaitError::HostGone) {
                ctx_.log.error("\"docmd\" commit of " + ansi_to_utf8(drive) +
                               ": the volume went away during the commit");
                completed = false;
                break;
            }
            if (ctx_.driver.DriveGetState(drive) == raw(ctl::FilterState::Committing)) continue;
            if (!done->wait(std::chrono::milliseconds(0))) {
                ctx_.log.error("\"docmd\" commit of " + ansi_to_utf8(drive) +
                               " ended without completing");
                completed = false;
            }
            break;
        }
    }
    notice("zvoff");
    for (const auto& drive : ctx_.driver.FixedDrives()) ctx_.driver.SetProtection(drive, false);
    return completed;
}

// "100": INSTALL/client/NAME, only a regular file that really lies in that folder.
bool CommandServer::open_client_setup(const std::string& name, std::string& shown_path) {
    const std::filesystem::path client = std::filesystem::path(ctx_.install_folder) / "client";
    shown_path = client.string() + "/" + name;  // as given, also when it is refused
    if (ctx_.install_folder.empty() || !is_client_file_name(name)) return false;
    std::error_code ec;
    const auto real_client = std::filesystem::canonical(client, ec);
    if (ec) return false;
    const auto real_file = std::filesystem::canonical(client / name, ec);
    if (ec || real_file.parent_path() != real_client ||
        !std::filesystem::is_regular_file(real_file, ec))
        return false;
    const auto& trusted = ctx_.maintenance.pushed_file_trusted;
    if (trusted && !trusted("client/" + name)) return false;
    if (is_package_name(name)) {
        const auto argv = package_install_command(real_file);
        return package_runner_ ? package_runner_(argv) : platform::spawn_detached(argv).has_value();
    }
    // The file came by FTP, which leaves no execute bit; being named here is the order to run it.
    std::filesystem::permissions(real_file, std::filesystem::perms::owner_exec,
                                 std::filesystem::perm_options::add, ec);
    const std::vector<std::string> args{"/verysilent"};
    if (opener_) return opener_(real_file, args);
    return platform::open_file(real_file, args).has_value();
}

std::vector<std::string> package_install_command(const std::filesystem::path& package) {
    return {"env",     "DEBIAN_FRONTEND=noninteractive",
            "apt-get", "install",
            "-y",      std::filesystem::absolute(package).lexically_normal().string()};
}

// ---- The answer ------------------------------------------------------------------------

void CommandServer::refill(const std::string& local_ipv4) {
    auto& s = status_;
    s.computer_name = utf8_to_ansi(platform::computer_name());
    const std::string station = local_ipv4.empty() ? platform::local_ipv4() : local_ipv4;
    s.mac_address = mac_field(station);
    s.station_address = station;
    const std::string version = InstalledVersion(ctx_.registry);
    s.product_version = version.size() > 6 ? utf8_to_ansi(version.substr(6)) : std::string();
    if (s.product_version.size() > 10) s.product_version.resize(10);
    s.password_digest = ctx_.driver.DigestHex();

    const auto drives = ctx_.driver.FixedDrives();
    s.drive_list.clear();
    for (const auto& drive : drives) {
        s.drive_list += drive + ctx_.driver.DriveGetSelectionText(drive) + ";";
        if (s.drive_list.size() > 48) s.drive_list.resize(48);
    }
    // AnyDriveProtected over the list already at hand: one drive scan per answer, not two.
    s.protection_state =
        std::any_of(drives.begin(), drives.end(),
                    [this](const std::string& d) { return ctx_.driver.DriveIsProtected(d); })
            ? 1
            : 0;

    std::string rules;
    if (auto usb = platform::UsbDevice::open(ctx_.paths)) {
        for (std::uint32_t n = 0; n < kMaxUsbEntries; ++n) {
            auto entry = usb->query_entry(n);
            if (!entry) break;
            const std::uint32_t value =
                std::uint32_t{(*entry)[0]} | std::uint32_t{(*entry)[1]} << 8 |
                std::uint32_t{(*entry)[2]} << 16 | std::uint32_t{(*entry)[3]} << 24;
            rules += std::to_string(value);
        }
    }
    s.usb_level = usb_level_of(rules);
}

void CommandServer::answer(const std::string& local_ipv4) {
    refill(local_ipv4);
    if (pending_power_ == kPowerOffFlags) {
        status_.protection_state = TStatusRecord::kGoingDown;
        set_message("PC fährt herunter... (Shutdown).");
    } else if (pending_power_ == kRestartFlags) {
        status_.protection_state = TStatusRecord::kGoingDown;
        set_message("PC wird neugestartet... (Rebooting).");
    }
    // A console that cannot be reached gets nothing, and the station stays up: the
    // operator sees no answer and may try again.
    if (!send_answer()) return;
    if (pending_power_ != 0) ctx_.driver.ShutdownWindows(pending_power_);
}

bool CommandServer::send_answer() { return send_frame(encode_frame(answer_bytes()), "answer"); }

bool CommandServer::send_frame(std::span<const std::uint8_t> frame, std::string_view what) {
    const std::string host = request_.reply_address;
    if (answer_sender_) return answer_sender_(host, console_port_, frame);
    std::string error;
    if (transport_->send_tcp(host, console_port_, frame, answer_timeout_, error)) return true;
    ctx_.log.error(std::string(what) + " to " + ansi_to_utf8(host) + ":" +
                   std::to_string(console_port_) + " failed: " + error);
    return false;
}

void CommandServer::send_stop_notice() {
    std::lock_guard g(mutex_);
    status_.protection_state = TStatusRecord::kGoingDown;
    if (status_.console_address.empty()) return;
    answer_key_ = notice_key_;
    const auto record = answer_bytes();
    transport_->send_udp(status_.console_address, console_port_, record);
}

}  // namespace zv::service
