#pragma once
// An update agent that plays a script: the updates a search finds, which of them arrive on
// download, the install's outcome, and a stage that fails. It records the stages called.
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "policy/update_agent.h"

namespace zv::platform {

class ScriptedUpdateAgent : public UpdateAgent {
  public:
    struct Script {
        std::vector<PendingUpdate> found;
        std::vector<std::string> not_downloaded;  // names that do not arrive
        InstallOutcome outcome;
        std::optional<UpdateError> search_error, download_error, install_error;
        bool restart_pending = false;
    };
    explicit ScriptedUpdateAgent(Script script) : script_(std::move(script)) {}

    Result<std::vector<PendingUpdate>, UpdateError> search() override;
    Result<void, UpdateError> download(std::vector<PendingUpdate>& updates) override;
    Result<InstallOutcome, UpdateError> install(const std::vector<PendingUpdate>& updates) override;
    bool restart_pending() const override { return script_.restart_pending; }

    // "search", "download a b", "install a b", in order.
    std::vector<std::string> calls() const;

  private:
    void record(std::string call, const std::vector<PendingUpdate>* updates);
    Script script_;
    mutable std::mutex mu_;
    std::vector<std::string> calls_;
};

}  // namespace zv::platform
