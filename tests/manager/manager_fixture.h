#pragma once
// One station for the Manager's presenters: fake volumes C: (and D: on request) behind
// real control sockets, the registry store, the USB stand-in, scripted boxes and a power
// facility that only records.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "control/dfunc.h"
#include "control/tools.h"
#include "manager/manager_env.h"
#include "platform/devices.h"
#include "testing/fake_volume.h"
#include "testing/recording_power.h"
#include "testing/scripted_dialogs.h"
#include "testing/temp_dir.h"

namespace zv::manager::test {

class ManagerFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(dir.path().empty());
        ASSERT_TRUE(c.serve(*paths.volume_socket('C')));
        ASSERT_TRUE(platform::UsbDevice::install(paths));
    }
    void add_d() { ASSERT_TRUE(d.serve(*paths.volume_socket('D'))); }

    void set(zv::test::FakeVolume& v, ctl::FilterState state, std::uint32_t selection) {
        auto g = v.lock();
        v.data().state = raw(state);
        v.data().selection = selection;
    }
    std::uint32_t mode_of(zv::test::FakeVolume& v) {
        auto g = v.lock();
        return v.data().mode;
    }
    std::uint64_t argument_of(zv::test::FakeVolume& v) {
        auto g = v.lock();
        return v.data().argument;
    }
    std::size_t count_of(zv::test::FakeVolume& v, std::uint32_t code) {
        auto g = v.lock();
        std::size_t n = 0;
        for (const auto& r : v.data().requests) n += r.first == code;
        return n;
    }
    std::vector<std::string> notes() {
        std::lock_guard g(mu);
        return notified;
    }

    static DriverEnvironment make_driver_env(ManagerFixture& f) {
        DriverEnvironment e = station_environment(f.paths, &f.volumes, &f.registry, &f.power);
        e.report = [&f](const std::string& t) {
            std::lock_guard g(f.mu);
            f.reports.push_back(t);
        };
        e.program_version = {5, 0, 1, 9};
        return e;
    }

    zv::test::TempDir dir;
    platform::StationPaths paths{dir.path() / "root", dir.path() / "run"};
    zv::test::FakeVolume c, d;
    platform::SocketVolumeControl volumes{paths};
    platform::Registry registry{dir.path() / "registry.db"};
    platform::RecordingPower power;
    std::mutex mu;
    std::vector<std::string> reports;
    std::vector<std::string> notified;
    DriverCalls calls{ProgramKind::Manager, make_driver_env(*this)};
    UsbControl usb{paths};
    zv::testing::ScriptedDialogs dialogs;
    std::vector<platform::SystemAction> actions;
    ManagerEnv env{calls,
                   registry,
                   usb,
                   dialogs,
                   paths,
                   [this](platform::SystemAction a) { actions.push_back(a); },
                   [this](std::string_view q, std::string_view t) {
                       std::lock_guard g(mu);
                       notified.push_back(std::string(q) + " " + std::string(t));
                       return true;
                   },
                   [](std::function<void()> f) { f(); },
                   [](std::chrono::milliseconds) {}};
};

}  // namespace zv::manager::test
