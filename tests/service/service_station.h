#pragma once
// A station for the service's unit tests: fake volumes C: and D: on a temporary root, the
// registry, a recording power facility, and a ServiceContext whose log lines are kept.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "control/dfunc.h"
#include "platform/accounts.h"
#include "platform/control_client.h"
#include "service/context.h"
#include "testing/fake_volume.h"
#include "testing/recording_power.h"
#include "testing/temp_dir.h"
#include "tests/service/log_lines.h"

namespace zv::service::test_support {

using service::LogLines;

struct ServiceStation {
    ServiceStation() {
        c.serve(*paths.volume_socket('C'));
        d.serve(*paths.volume_socket('D'));
        driver = std::make_unique<DriverCalls>(
            ProgramKind::Service, station_environment(paths, &volumes, &registry, &power));
        ctx = std::make_unique<ServiceContext>(
            ServiceContext{paths, registry, *driver, log, {}, platform::kAdminGroup, {}, {}});
    }

    // Sets a volume's state and mode under its lock.
    static void set(test::FakeVolume& v, ctl::FilterState state, ctl::ProtectionMode mode) {
        auto lock = v.lock();
        v.data().state = raw(state);
        v.data().mode = raw(mode);
    }
    // The requests of one code a volume received, with their input bytes.
    static std::vector<std::vector<std::uint8_t>> requests(test::FakeVolume& v,
                                                           std::uint32_t code) {
        auto lock = v.lock();
        std::vector<std::vector<std::uint8_t>> out;
        for (const auto& [c, input] : v.data().requests)
            if (c == code) out.push_back(input);
        return out;
    }

    test::TempDir dir;
    platform::StationPaths paths{dir.path(), dir.path() / "run"};
    test::FakeVolume c, d;
    platform::SocketVolumeControl volumes{paths};
    platform::Registry registry{dir.path() / "registry.db"};
    platform::RecordingPower power;
    LogLines log_lines;
    DebugLog log{{}, log_lines.sink()};
    std::unique_ptr<DriverCalls> driver;
    std::unique_ptr<ServiceContext> ctx;
};

}  // namespace zv::service::test_support
