#pragma once
// A console over a real SQLite file in a temporary folder, with the presenters of its dialogs,
// scripted message boxes, a manual clock, a view that records what it is told, and small loopback
// peers: PCs that receive datagrams on their own 127.0.0.x address and answer over TCP from it.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/framing.h"
#include "common/md5.h"
#include "common/records.h"
#include "console/core/console.h"
#include "console/presenters/authentication_presenter.h"
#include "console/presenters/command_presenter.h"
#include "console/presenters/database_presenter.h"
#include "console/presenters/group_presenter.h"
#include "testing/netns.h"
#include "testing/process.h"
#include "testing/scripted_dialogs.h"
#include "testing/temp_dir.h"

namespace zv::console::test {

using namespace std::chrono_literals;

class RecordingView : public ConsoleView {
  public:
    void station_updated(const StationEntry& e) override { updated.push_back(e.name()); }
    void station_added(const StationEntry& e) override { added.push_back(e.name()); }
    void row_hint(const std::string& name, const std::string& hint) override { hints[name] = hint; }
    void rows_removed(const std::vector<std::string>& names) override {
        removed.insert(removed.end(), names.begin(), names.end());
    }
    void station_list_cleared() override { ++cleared; }
    void selection_cleared() override { ++selection_clears; }
    std::vector<std::string> updated, added, removed;
    std::map<std::string, std::string> hints;
    int cleared = 0;
    int selection_clears = 0;
};

class ScriptedPrompt : public PasswordPrompt {
  public:
    std::vector<std::optional<std::string>> answers;
    int asked = 0;
    std::optional<std::string> ask_password() override {
        if (asked >= static_cast<int>(answers.size())) return std::nullopt;
        return answers[static_cast<std::size_t>(asked++)];
    }
};

// A UDP socket of a simulated PC (or of the broadcast's listeners).
class UdpPeer {
  public:
    UdpPeer(const std::string& address, std::uint16_t port) {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        int on = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        ::inet_pton(AF_INET, address.c_str(), &a.sin_addr);
        bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~UdpPeer() { ::close(fd_); }
    bool bound() const { return bound_; }
    std::vector<std::uint8_t> receive(int timeout_ms = 2000) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, timeout_ms) != 1) return {};
        std::vector<std::uint8_t> buf(2048);
        const auto n = ::recv(fd_, buf.data(), buf.size(), 0);
        if (n <= 0) return {};
        buf.resize(static_cast<std::size_t>(n));
        return buf;
    }
    std::optional<TCmdRecord> command(int timeout_ms = 2000) {
        auto d = receive(timeout_ms);
        if (d.size() != TCmdRecord::kSize) return std::nullopt;
        return decode_enciphered<TCmdRecord>(
            std::span<const std::uint8_t, TCmdRecord::kSize>(d.data(), d.size()), kCmdRecordKey);
    }

  private:
    int fd_ = -1;
    bool bound_ = false;
};

// Connects from `source` to the console and writes `bytes`; true when all were written.
inline bool send_tcp_from(const std::string& source, std::uint16_t port,
                          const std::vector<std::uint8_t>& bytes) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    ::inet_pton(AF_INET, source.c_str(), &from.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    bool ok =
        ::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) == 0 &&
        ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 &&
        ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    ::close(fd);
    return ok;
}

inline std::vector<std::uint8_t> status_frame(const TStatusRecord& r) {
    const auto wire = encode_enciphered(r, kStatusRecordKey);
    return encode_frame(wire);
}

inline TStatusRecord pc(const std::string& name, const std::string& password = "kilp",
                        std::int32_t state = 0, const std::string& version = "Build-510") {
    TStatusRecord r;
    r.computer_name = name;
    r.station_address = "10.9.9.9";  // what a PC behind address translation reports
    r.mac_address = "00-1a-2b-3c-4d-5e";
    r.product_version = version;
    r.protection_state = state;
    r.password_digest = md5_hex(password);
    r.drive_list = "C:2;";
    r.message = "hallo";
    return r;
}

class ConsoleTest : public ::testing::Test {
  protected:
    virtual bool needs_network() const { return false; }
    void SetUp() override {
        if (needs_network()) {
            const auto why = zv::test::enter_private_network();
            if (!why.empty()) GTEST_SKIP() << why;
        }
        settings.database = tmp.path() / "data" / "stations.db";
        settings.reply_address = "127.0.0.1";
        settings.status_broadcast = {"127.255.255.255", kCommandPort};
        settings.wake_target = {"127.255.255.255", kWakePort};
        settings.listener.address = "127.0.0.1";
        // Outside a namespace of its own a test never takes the fixed ports.
        if (!needs_network()) settings.listener.port = 0;
        settings.arp = [this](const std::string& ip) -> std::optional<Mac> {
            auto it = arp_table.find(ip);
            if (it == arp_table.end()) return std::nullopt;
            return it->second;
        };
        make_console();
    }
    void make_console() {
        database.reset();
        groups.reset();
        commands.reset();
        authentication.reset();
        console.reset();
        console = std::make_unique<Console>(settings, clock, &view);
        database = std::make_unique<DatabasePresenter>(*console, dialogs);
        groups = std::make_unique<GroupPresenter>(*console, dialogs);
        commands = std::make_unique<CommandPresenter>(*console, dialogs);
        authentication = std::make_unique<AuthenticationPresenter>(*console, dialogs);
    }
    // A console with a fresh template database, shown, signed in with "kilp".
    void open_and_show() {
        dialogs.answer(gui::Answer::yes);
        ASSERT_TRUE(database->open());
        console->signed_in("kilp");
        std::string why;
        ASSERT_TRUE(console->show(&why)) << why;
        dialogs.shown.clear();
    }
    bool wait_for_station(const std::string& name, std::chrono::milliseconds t = 3s) {
        return zv::test::wait_until([&] { return console->find_station(name) >= 0; }, t);
    }

    zv::test::TempDir tmp;
    ConsoleSettings settings;
    testing::ScriptedDialogs dialogs;
    testing::ManualClock clock;
    RecordingView view;
    std::map<std::string, Mac> arp_table;
    std::unique_ptr<Console> console;
    // The presenters that speak for the core to the user.
    std::unique_ptr<DatabasePresenter> database;
    std::unique_ptr<GroupPresenter> groups;
    std::unique_ptr<CommandPresenter> commands;
    std::unique_ptr<AuthenticationPresenter> authentication;
};

}  // namespace zv::console::test
