#include "service/update_runner.h"

#include <thread>
#include <vector>

#include "control/ufunc.h"
#include "service/lifecycle.h"

namespace zv::service {

using platform::Hive;

UpdateRunSettings default_update_settings(const platform::SystemActions& actions, DebugLog& log) {
    UpdateRunSettings s;
    s.enable_update_service = [actions, &log] {
        log.info("Update service on: " +
                 platform::run_system_action(actions, platform::SystemAction::EnableUpdateService));
    };
    s.sleep = [](std::chrono::milliseconds ms) { std::this_thread::sleep_for(ms); };
    return s;
}

UpdateRunner::UpdateRunner(ServiceContext& ctx, platform::UpdateAgent& agent,
                           UpdateRunSettings settings)
    : ctx_(ctx), agent_(agent), settings_(std::move(settings)) {}

void UpdateRunner::run(const Answer* answer) {
    auto say = [answer](const std::string& m) {
        if (answer) (*answer)(m);
    };
    if (!IsWindows10OrLater(ctx_.registry)) {
        say("Fehler! Es wird nur Windows 10 in dieser Funktion unterstützt.");
        return;
    }
    if (ctx_.driver.AnyDriveProtected()) {
        say("Fehler! Bitte erst den Zorvik deaktivieren");
        return;
    }
    // The registry's mark, or the one apt leaves after an install that needs a restart.
    if (RebootRequired(ctx_.registry) || agent_.restart_pending()) {
        say("Fehler! Ein Neustart blockiert die Ausführung");
        return;
    }
    say("Starte...");
    if (settings_.enable_update_service) settings_.enable_update_service();
    SetUpdateControl(ctx_.registry, false);
    settings_.sleep(settings_.start_pause);
    update_run(answer);
}

void UpdateRunner::update_run(const Answer* answer) {
    auto say = [answer](const std::string& m) {
        if (answer) (*answer)(m);
    };
    auto failed = [&](const platform::UpdateError& e) {
        say(e.class_name + "error raised, with message: " + e.message);
    };

    say("Suche Updates...");
    auto found = agent_.search();
    if (!found) return failed(found.error());
    if (found->empty()) {
        say("Es wurden keine Updates gefunden.");
        return;
    }
    say("Es wurden " + std::to_string(found->size()) + " Update(s) gefunden.");
    settings_.sleep(settings_.stage_pause);

    bool restart = false, left_out = false;
    std::vector<platform::PendingUpdate> download;
    for (const auto& u : *found) {
        if (u.restart_needed) restart = true;
        if (u.needs_input)
            left_out = true;
        else
            download.push_back(u);
    }
    if (left_out) {
        say("Updates erfordern Ihre Eingabe. Sie müssen diese Updates über Windows installieren.");
        settings_.sleep(settings_.stage_pause);
    }
    if (download.empty()) {
        say("Alles Updates wurden aussortiert. Beende.");
        return;
    }
    say("Updates zum Download bereitgestellt");
    settings_.sleep(settings_.stage_pause);
    say("Herunterladen...");
    if (auto d = agent_.download(download); !d) return failed(d.error());

    std::vector<platform::PendingUpdate> install;
    for (const auto& u : download)
        if (u.downloaded) install.push_back(u);
    if (install.empty()) {
        say("Es konnten keine Updates heruntergeladen werden. Beende.");
        return;
    }
    say("Installiere...");
    auto outcome = agent_.install(install);
    if (!outcome) return failed(outcome.error());
    if (outcome->result_code > 3)
        say("Installation beendet mit Errorcode: " + std::to_string(outcome->result_code));
    else if (restart || outcome->restart_needed)
        say("Installation erfolgreich, Neustart erforderlich.");
    else
        say("Installation erfolgreich.");
}

}  // namespace zv::service
