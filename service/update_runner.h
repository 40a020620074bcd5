#pragma once
// The update run ("20" from the console, code 20 from the command-line tool): refuse while
// anything is protected or a restart is pending, switch the update service on, then search,
// download and install through the update agent, reporting every stage as a message. The
// console path answers each message; the command-line path runs the same stages silently.
//
// The run holds the thread that received the command until it ends (minutes to hours).
#include <chrono>
#include <functional>
#include <string>

#include "control/tools.h"
#include "platform/process.h"
#include "policy/system_actions.h"
#include "policy/update_agent.h"
#include "service/context.h"

namespace zv::service {

struct UpdateRunSettings {
    std::chrono::milliseconds start_pause{5000};  // after the update service was started
    std::chrono::milliseconds stage_pause{3000};  // after the counting and sorting messages
    // Switches the update service on (started, not waited for).
    std::function<void()> enable_update_service;
    std::function<void(std::chrono::milliseconds)> sleep;
};

// Defaults: the pauses above, the configured system action, a real sleep.
UpdateRunSettings default_update_settings(const platform::SystemActions& actions, DebugLog& log);

class UpdateRunner {
  public:
    using Answer = std::function<void(const std::string& message)>;
    UpdateRunner(ServiceContext& ctx, platform::UpdateAgent& agent, UpdateRunSettings settings);

    // `answer` null: the command-line path, nothing is sent.
    void run(const Answer* answer);

  private:
    void update_run(const Answer* answer);

    ServiceContext& ctx_;
    platform::UpdateAgent& agent_;
    UpdateRunSettings settings_;
};

}  // namespace zv::service
