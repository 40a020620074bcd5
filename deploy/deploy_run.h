#pragma once
// The deploy run: applies "unattended.ini" to this PC through the driver requests. Plain
// C++: it talks to its window (or the terminal) through DeployView, to the user through the
// Dialogs seam and waits through the Clock seam, so every step is tested without a display.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/unattended.h"
#include "control/dfunc.h"
#include "gui/clock.h"
#include "gui/dialogs.h"
#include "platform/accounts.h"

namespace zv::deploy {

// The log's boolean texts by kind: "STAT" AKTIV/INAKTIV, "BOL" WAHR/UNWAHR, "LAN"
// RICHTIG/FALSCH, "JAN" JA/NEIN; any other kind "TYPE unbekannt".
std::string bool_text(std::string_view kind, bool value);

// How a run ended; the number is the exit status of the program.
enum class Outcome : int {
    applied = 0,
    no_config = 2,          // no (readable) unattended.ini
    not_admin = 3,          // nothing applied; the empty window stays until closed
    access_denied = 4,      // the file's current password is not the PC's
    protection_active = 5,  // a fixed drive is protected
    access_denied_and_protection_active = 6,
    restart_failed = 7,  // applied, but the restart asked for was refused
};
inline int exit_status(Outcome o) { return static_cast<int>(o); }

// The error text (translated) a run that ends so shows; empty for `applied` and the
// combined outcome, which shows the texts of both of its checks.
std::string message_text(Outcome outcome);

// The log lines a run writes for the setup it read, in order.
std::vector<std::string> log_lines(const UnattendedConfig& config);

// The window "Deploystatus" as the run sees it.
class DeployView {
  public:
    virtual ~DeployView() = default;
    virtual void append_log(const std::string& line) = 0;
    virtual void set_progress(int percent) = 0;
};

struct DeployOptions {
    // The result window stays up while the progress bar runs once (summary = 1). The
    // terminal form skips the wait: its log stays on the screen anyway.
    bool summary_pause = true;
    std::chrono::milliseconds progress_step{150};
    // The station's state folder (ROOT): a site key in the file goes to ROOT/secure/site.
    // Empty: the run writes none.
    std::filesystem::path station_root;
    std::string admin_group = platform::kAdminGroup;
};

class DeployRun {
  public:
    using Finished = std::function<void(Outcome)>;

    // `is_admin` says whether the user may change the protection of this PC.
    DeployRun(DriverCalls& driver, gui::Dialogs& dialogs, gui::Clock& clock, DeployView& view,
              std::function<bool()> is_admin, DeployOptions options = {});

    // Every step up to applying the setup, then the finishing worker. The result is the
    // outcome of the checks; only when it is `applied` is the worker running, and
    // `finished` is called once it is done (at once without summary and restart).
    Outcome start(const std::filesystem::path& config_file, Finished finished);

    bool worker_running() const { return ticks_ >= 0; }
    const std::optional<UnattendedConfig>& config() const { return config_; }

  private:
    void error(Outcome o);
    bool access_granted(const UnattendedConfig& c);
    void apply(const UnattendedConfig& c);
    void pin_site_key(const std::string& text);
    void tick();
    void finish();

    DriverCalls& driver_;
    gui::Dialogs& dialogs_;
    gui::Clock& clock_;
    DeployView& view_;
    std::function<bool()> is_admin_;
    DeployOptions options_;
    std::optional<UnattendedConfig> config_;
    std::unique_ptr<gui::Timer> timer_;
    int ticks_ = -1;
    Finished finished_;
};

}  // namespace zv::deploy
