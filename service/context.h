#pragma once
// What every part of the service reaches the station through: paths, registry, the driver
// calls, the log, the queues and the seams the maintenance work (jobs, updates) plugs into.
// main.cpp builds the real one; tests build theirs over a temporary root.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "control/dfunc.h"
#include "platform/paths.h"
#include "service/debug_log.h"
#include "stores/registry.h"

namespace zv::service {

// The maintenance work of the station, wired in by main.cpp; until then each reports failure.
struct MaintenanceHooks {
    // "96": import the uploaded job list, then reload the jobs; true when both succeeded.
    std::function<bool()> import_and_reload_jobs = [] { return false; };
    // "97": export the job list for the console; true on success.
    std::function<bool()> export_jobs = [] { return false; };
    // "20" and command-line code 20: the update run. `answer` sends a message to the console
    // (null on the command-line path, which answers nothing).
    std::function<void(const std::function<void(const std::string& message)>* answer)> run_updates =
        [](const std::function<void(const std::string&)>*) {};
    // "zvtaskq1": reload the jobs.
    std::function<void()> reload_jobs = [] {};
    // "96" and "100": may the pushed file below the install folder ("tmp/zvcons.jobs",
    // "client/NAME") be imported or run? Asked before either touches it.
    std::function<bool(std::string_view relative)> pushed_file_trusted = [](std::string_view) {
        return true;
    };
};

struct ServiceContext {
    platform::StationPaths paths;
    platform::Registry registry;
    DriverCalls& driver;
    DebugLog& log;
    // Set at start: "Path" of the product key, or ROOT/install without it.
    std::string install_folder;
    // The group whose members (and root) may change protection, password and power.
    std::string admin_group = "zorvik";
    // Sends a message to a local queue and ignores the outcome (the service never looks).
    std::function<void(std::string_view queue, std::span<const std::uint8_t> message)> send_queue;
    MaintenanceHooks maintenance;
};

}  // namespace zv::service
