#pragma once
// A station as the console sees it, inside a network of the test's own: nbdkit with the
// zorvikdv plugin over an mkntfs image as C:, the real nltzvsrv on the fixed ports, power
// commands that only write a line, and the test as the console on TCP 50000.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/text.h"
#include "control/ufunc.h"
#include "driver/control_codes.h"
#include "platform/devices.h"
#include "stores/registry.h"
#include "testing/files.h"
#include "testing/netns.h"
#include "testing/process.h"
#include "testing/station.h"
#include "testing/tools.h"
#include "tests/service/command_console.h"

namespace zv::service::cmdtest {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline constexpr zv::test::Geom kImage{64, 512, 4096};  // 64 MiB, 4 KiB clusters

class ServiceE2E : public ::testing::Test {
  protected:
    void SetUp() override {
        ZV_REQUIRE_TOOLS("root", "nbdkit", "mkntfs");
        ASSERT_EQ(zv::test::enter_private_network(), "");
        ASSERT_FALSE(tmp_.path().empty());
        image_ = tmp_.path() / "disk-C.img";
        const auto made = zv::test::make_ntfs_image(image_, kImage);
        ASSERT_EQ(made.status, 0) << made.output;
        station_ = std::make_unique<e2e::Station>(image_, tmp_.path() / "station");
        start_volume();
        paths_ = station_->paths();

        const platform::Registry registry = platform::station_registry(paths_);
        install_ = paths_.root / "install";
        fs::create_directories(install_ / "client");
        ASSERT_TRUE(zv::test::write_text(install_ / "zvsrvdbg.log", ""));  // the file log on
        ASSERT_TRUE(registry.write_string(platform::Hive::LocalMachine, kProductKey, "Path",
                                          install_.string()));
        ASSERT_TRUE(registry.write_string(platform::Hive::LocalMachine, kProductKey, "Version",
                                          "zorvik3.2.1.40"));
        ASSERT_TRUE(platform::UsbDevice::install(paths_));

        // Power requests only leave a line; the system actions do nothing at all.
        const fs::path power_script = paths_.root / "power.sh";
        ASSERT_TRUE(zv::test::write_text(
            power_script,
            "#!/bin/sh\necho \"$1\" >> " + (paths_.root / "power.log").string() + "\n"));
        fs::permissions(power_script, fs::perms::owner_all);
        std::string conf;
        for (const char* key : {"restart", "poweroff", "forced_restart", "forced_poweroff"})
            conf += std::string(key) + " = " + power_script.string() + " " + key + "\n";
        ASSERT_TRUE(zv::test::write_text(paths_.root / "power.conf", conf));
        ASSERT_TRUE(zv::test::write_text(paths_.root / "actions.conf",
                                         "disable_updates =\nenable_updates =\n"
                                         "boot_status_policy =\nstart_companion =\n"));

        ASSERT_TRUE(console.listen());
        start_service();
    }

    void start_volume() {
        std::string error;
        ASSERT_TRUE(station_->start(&error)) << error;
    }

    // The service as an administrator starts it; ready once TCP 50001 accepts.
    void start_service() {
        const std::vector<std::string> env = {
            "NOTIFY_SOCKET=" + (tmp_.path() / "no-notify").string(),
            "ZORVIK_ROOT=" + paths_.root.string(), "ZORVIK_RUN=" + paths_.run.string()};
        ASSERT_TRUE(service_.spawn(
            {ZV_NLTZVSRV_PATH, "--root", paths_.root.string(), "--run", paths_.run.string()},
            service_log(), env));
        const bool up = zv::test::wait_until(
            [&] { return !service_.alive() || connect_tcp("127.0.0.1", kCommandPort).get() >= 0; },
            20s);
        ASSERT_TRUE(up && service_.alive()) << log_text();
    }
    void stop_service() { service_.stop(); }

    // What a restart of the PC means for a simulated station: the volume and the service
    // start again.
    void restart_station() {
        stop_service();
        station_->stop();
        start_volume();
        start_service();
    }

    fs::path service_log() const { return tmp_.path() / "nltzvsrv.log"; }
    std::string log_text() const { return zv::test::read_text(service_log()); }
    bool logged(const std::string& part, std::chrono::milliseconds within = 3s) const {
        return zv::test::wait_until([&] { return log_text().find(part) != std::string::npos; },
                                    within);
    }

    // The power commands the service ran so far, one word each.
    std::vector<std::string> power_calls() const {
        std::vector<std::string> out;
        std::ifstream in(paths_.root / "power.log");
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }
    bool power_calls_reach(std::size_t n) const {
        return zv::test::wait_until([&] { return power_calls().size() >= n; }, 5s);
    }

    // A console request to the station's address, or broadcast on loopback.
    void send(const std::string& word, const std::string& parameter = {},
              std::uint32_t session = 7) {
        ASSERT_TRUE(send_datagram("127.0.0.1", kCommandPort,
                                  wire(console_record(word, utf8_to_ansi(parameter), session))));
    }
    void broadcast(const std::string& word, std::uint32_t session) {
        ASSERT_TRUE(send_datagram("127.255.255.255", kCommandPort,
                                  wire(console_record(word, "nix", session)), true));
    }
    // The answer to a request; its message as UTF-8 in `message`.
    std::optional<TStatusRecord> answer(int timeout_ms = 10000) {
        std::string why;
        auto s = console.answer(timeout_ms, &why);
        if (!s && !why.empty()) ADD_FAILURE() << "bad answer frame: " << why;
        return s;
    }
    std::optional<TStatusRecord> ask(const std::string& word, const std::string& parameter = {}) {
        send(word, parameter);
        return answer();
    }

    zv::test::TempDir tmp_;
    fs::path image_;
    fs::path install_;
    platform::StationPaths paths_;
    std::unique_ptr<e2e::Station> station_;
    zv::test::Child service_;
    FakeConsole console;
};

inline std::string text(const std::string& ansi) { return ansi_to_utf8(ansi); }

}  // namespace zv::service::cmdtest
