#include "testing/scripted_update_agent.h"

#include <algorithm>

namespace zv::platform {

void ScriptedUpdateAgent::record(std::string call, const std::vector<PendingUpdate>* updates) {
    if (updates)
        for (const auto& u : *updates) call += " " + u.name;
    std::lock_guard g(mu_);
    calls_.push_back(std::move(call));
}

Result<std::vector<PendingUpdate>, UpdateError> ScriptedUpdateAgent::search() {
    record("search", nullptr);
    if (script_.search_error) return Unexpected(*script_.search_error);
    return script_.found;
}

Result<void, UpdateError> ScriptedUpdateAgent::download(std::vector<PendingUpdate>& updates) {
    record("download", &updates);
    if (script_.download_error) return Unexpected(*script_.download_error);
    for (auto& u : updates)
        u.downloaded = std::find(script_.not_downloaded.begin(), script_.not_downloaded.end(),
                                 u.name) == script_.not_downloaded.end();
    return {};
}

Result<InstallOutcome, UpdateError> ScriptedUpdateAgent::install(
    const std::vector<PendingUpdate>& updates) {
    record("install", &updates);
    if (script_.install_error) return Unexpected(*script_.install_error);
    return script_.outcome;
}

std::vector<std::string> ScriptedUpdateAgent::calls() const {
    std::lock_guard g(mu_);
    return calls_;
}

}  // namespace zv::platform
