#pragma once
// A station for the command server tests: a temporary root, fake volumes as its drives, a
// power that records, the USB stand-in, a debug log that keeps its lines, and the console's
// answer port 50000 listening on loopback inside a network of the test's own.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/text.h"
#include "control/dfunc.h"
#include "control/tools.h"
#include "control/ufunc.h"
#include "platform/devices.h"
#include "service/command_server.h"
#include "service/context.h"
#include "testing/fake_volume.h"
#include "testing/netns.h"
#include "testing/recording_power.h"
#include "testing/temp_dir.h"
#include "tests/service/command_console.h"
#include "tests/service/log_lines.h"

namespace zv::service::cmdtest {

using platform::Hive;
using platform::PowerAction;

inline constexpr const char* kBootExecuteKey =
    "SYSTEM\\CurrentControlSet\\Control\\Session Manager";

using service::LogLines;

inline std::string digest_hex(std::string_view password) {
    return DigestToHex(PasswordDigest(Password::from_utf8(password)));
}

// Public throughout: the case tables reach into it.
class CommandStation : public ::testing::Test {
  public:
    void SetUp() override {
        ASSERT_EQ(zv::test::enter_private_network(), "");
        ASSERT_FALSE(dir.path().empty());
        ASSERT_TRUE(volume('C').serve(*paths.volume_socket('C')));
        ASSERT_TRUE(platform::UsbDevice::install(paths));
        ASSERT_TRUE(
            registry.write_string(Hive::LocalMachine, kProductKey, "Version", "zorvik3.2.1.40"));
        ASSERT_TRUE(console.listen());
        std::filesystem::create_directories(ctx.install_folder);
    }

    zv::test::FakeVolume& volume(char letter) {
        auto& v = volumes_by_letter[letter];
        if (!v) v = std::make_unique<zv::test::FakeVolume>();
        return *v;
    }
    // Changes the fake volume's state under its lock.
    template <class F>
    void with_volume(char letter, F change) {
        auto g = volume(letter).lock();
        change(volume(letter).data());
    }
    std::vector<std::uint32_t> codes_sent(char letter) {
        auto g = volume(letter).lock();
        std::vector<std::uint32_t> out;
        for (const auto& [code, in] : volume(letter).data().requests) out.push_back(code);
        return out;
    }
    bool was_sent(char letter, std::uint32_t code) {
        for (auto c : codes_sent(letter))
            if (c == code) return true;
        return false;
    }

    // One console request over UDP; the answer, if the server sent one.
    std::optional<TStatusRecord> request(const std::string& word, const std::string& parameter = {},
                                         std::uint32_t session = 7) {
        const auto bytes = wire(console_record(word, utf8_to_ansi(parameter), session));
        server.on_console_datagram(bytes, "127.0.0.1");
        return console.answer(500);
    }
    void command_line(std::uint32_t code, const std::string& parameter,
                      const std::string& password) {
        TCmdLineRecord r;
        r.command_code = code;
        r.parameter = parameter;
        r.password = utf8_to_ansi(password);
        server.on_command_line_datagram(wire(r));
    }

    DriverEnvironment environment() {
        return station_environment(paths, &volume_control, &registry, &power);
    }

    zv::test::TempDir dir;
    platform::StationPaths paths{dir.path(), dir.path() / "run"};
    std::map<char, std::unique_ptr<zv::test::FakeVolume>> volumes_by_letter;
    platform::SocketVolumeControl volume_control{paths};
    platform::Registry registry{paths.registry_db()};
    platform::RecordingPower power;
    LogLines log_lines;
    DebugLog log{{}, log_lines.sink()};
    DriverCalls driver{ProgramKind::Service, environment()};
    std::vector<std::string> queue_messages;
    ServiceContext ctx{paths,
                       registry,
                       driver,
                       log,
                       (dir.path() / "install").string(),
                       "zorvik",
                       [this](std::string_view queue, std::span<const std::uint8_t> bytes) {
                           queue_messages.push_back(std::string(queue) + ":" +
                                                    std::string(bytes.begin(), bytes.end()));
                       },
                       {}};
    CommandServer server{ctx};
    FakeConsole console;
};

}  // namespace zv::service::cmdtest
