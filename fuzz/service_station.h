#pragma once
// A station for the service's fuzz targets: a temporary root with no volumes and no USB
// device, a power that does nothing, answers and program starts that are only counted. Nothing
// leaves the process.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "control/dfunc.h"
#include "platform/control_client.h"
#include "platform/power.h"
#include "service/command_server.h"
#include "service/context.h"
#include "testing/temp_dir.h"

namespace zv::fuzz {

class NullPower : public platform::Power {
  public:
    bool request(platform::PowerAction) override { return true; }
};

struct FuzzStation {
    test::TempDir dir;
    platform::StationPaths paths{dir.path(), dir.path() / "run"};
    platform::SocketVolumeControl volumes{paths};
    platform::Registry registry{paths.registry_db()};
    NullPower power;
    service::DebugLog log{{}, [](std::string_view) {}};
    DriverCalls driver{ProgramKind::Service, environment()};
    service::ServiceContext ctx{paths,    registry, driver, log, (dir.path() / "install").string(),
                                "zorvik", {},       {}};

    DriverEnvironment environment() {
        return station_environment(paths, &volumes, &registry, &power);
    }

    static FuzzStation& get() {
        static FuzzStation station;
        return station;
    }
};

// A fresh server over the station whose answers land in `answers`.
inline std::unique_ptr<service::CommandServer> fuzz_server(
    std::vector<std::vector<std::uint8_t>>& answers) {
    auto server = std::make_unique<service::CommandServer>(FuzzStation::get().ctx);
    server->set_opener(
        [](const std::filesystem::path&, const std::vector<std::string>&) { return false; });
    server->set_package_runner([](const std::vector<std::string>&) { return false; });
    server->set_answer_sender(
        [&answers](const std::string&, std::uint16_t, std::span<const std::uint8_t> frame) {
            // Every answer is one framed status record.
            if (frame.size() != 4 + TStatusRecord::kSize || frame[0] != 0 || frame[1] != 0 ||
                frame[2] != 0x04 || frame[3] != 0x08)
                std::abort();
            answers.emplace_back(frame.begin(), frame.end());
            return true;
        });
    return server;
}

}  // namespace zv::fuzz
