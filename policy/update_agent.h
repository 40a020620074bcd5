#pragma once
// The operating system's updates: search the pending ones, download, install. The real
// agent drives apt; tests use the scripted agent of testing/.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace zv::platform {

struct PendingUpdate {
    std::string name;
    std::string version;
    bool restart_needed = false;  // known before the install (apt knows only after it)
    bool needs_input = false;     // cannot be installed unattended
    bool downloaded = false;
};

// What stopped a stage: the class of the error and its message, as the run reports them.
struct UpdateError {
    std::string class_name;
    std::string message;
};

struct InstallOutcome {
    // 2 succeeded, 3 succeeded with errors, 4 failed, 5 aborted.
    int result_code = 2;
    bool restart_needed = false;
};

class UpdateAgent {
  public:
    virtual ~UpdateAgent() = default;
    virtual Result<std::vector<PendingUpdate>, UpdateError> search() = 0;
    // Sets `downloaded` of each update that arrived.
    virtual Result<void, UpdateError> download(std::vector<PendingUpdate>& updates) = 0;
    virtual Result<InstallOutcome, UpdateError> install(
        const std::vector<PendingUpdate>& updates) = 0;
    // A restart is pending from an earlier install: no run may start before it.
    virtual bool restart_pending() const { return false; }
};

// A program run to its end with its standard output; nullopt when it could not start.
struct CommandOutput {
    int status = -1;
    std::string output;
};
using CommandCapture =
    std::function<std::optional<CommandOutput>(const std::vector<std::string>& argv)>;

// Runs argv (no shell) with DEBIAN_FRONTEND=noninteractive, LC_ALL=C (its output is parsed,
// whatever the machine's language) and stdin from /dev/null, collecting its standard output.
std::optional<CommandOutput> capture_noninteractive(const std::vector<std::string>& argv);

// The lines of "apt list --upgradable": "NAME/SUITE VERSION ARCH [upgradable from: OLD]".
// Other lines ("Listing...", warnings) and names apt would not accept are skipped.
std::vector<PendingUpdate> parse_apt_upgradable(std::string_view output);
// The names under "The following packages have been kept back:" of "apt-get -s upgrade":
// upgrades that need new packages or removals, which no unattended run should decide.
std::vector<std::string> parse_apt_kept_back(std::string_view output);
// Debian package names (with an optional ":arch"), never anything an option could be.
bool is_package_name(std::string_view name);

// apt: search = the upgradable packages; a package on hold ("apt-mark showhold") or kept back
// by apt ("apt-get -s upgrade") needs the administrator (it is left out); download =
// "apt-get -d install -y PKGS"; install = "apt-get install -y PKGS" with debconf not asking
// (it takes the defaults); a restart is needed when the reboot-required file exists after the
// install, and pending while it exists.
class AptAgent : public UpdateAgent {
  public:
    explicit AptAgent(CommandCapture run = capture_noninteractive,
                      std::filesystem::path reboot_required = "/var/run/reboot-required")
        : run_(std::move(run)), reboot_required_(std::move(reboot_required)) {}

    Result<std::vector<PendingUpdate>, UpdateError> search() override;
    Result<void, UpdateError> download(std::vector<PendingUpdate>& updates) override;
    Result<InstallOutcome, UpdateError> install(const std::vector<PendingUpdate>& updates) override;
    bool restart_pending() const override;

  private:
    CommandCapture run_;
    std::filesystem::path reboot_required_;
};

}  // namespace zv::platform
