#include "manager/update_run.h"

#include "gui/translate.h"
#include "manager/main_presenter.h"

namespace zv::manager {

namespace {
std::string tr(const char* text) { return gui::translate("zvkm", text); }
}  // namespace

UpdateRun::UpdateRun(ManagerEnv& env, platform::UpdateAgent& agent, Hooks hooks)
    : env_(env), agent_(agent), hooks_(std::move(hooks)) {}

UpdateRun::~UpdateRun() { join(); }

void UpdateRun::join() {
    if (worker_.joinable()) worker_.join();
}

bool UpdateRun::start() {
    if (!finished_) return false;
    join();
    // Set here, not on the worker: a close right after the click must already ask.
    finished_ = false;
    started_ = true;
    worker_ = std::thread([this] { run(); });
    return true;
}

void UpdateRun::label(const std::string& text) {
    if (hooks_.label) env_.post([this, text] { hooks_.label(text); });
}

void UpdateRun::wait() {
    if (env_.sleep)
        env_.sleep(pause);
    else
        std::this_thread::sleep_for(pause);
}

void UpdateRun::run() {
    finished_ = false;
    started_ = true;
    if (hooks_.button) env_.post([this] { hooks_.button(false); });
    label(tr("Starte..."));
    label(tr("Suche Updates..."));
    auto error_box = [this](const std::string& text) {
        if (windows_gone_) return;
        ask_on_window_thread<bool>(env_, [this, text] {
            env_.dialogs.error(kCaption, text);
            return true;
        });
    };
    [&] {
        auto found = agent_.search();
        if (!found) return error_box(found.error().class_name + ": " + found.error().message);
        if (found->empty()) return label(tr("Es wurden keine Updates gefunden."));
        label(
            gui::fill_in(tr("Es wurden %1 Update(s) gefunden."), {std::to_string(found->size())}));
        wait();
        bool restart = false, skipped = false;
        std::vector<platform::PendingUpdate> download;
        for (const auto& u : *found) {
            if (u.restart_needed) restart = true;
            if (u.needs_input)
                skipped = true;
            else
                download.push_back(u);
        }
        if (skipped) {
            error_box(
                tr("Updates erfordern Ihre Eingabe. Sie müssen diese Updates über Windows "
                   "installieren."));
            wait();
        }
        if (download.empty()) return label(tr("Alles Updates wurden aussortiert. Beende."));
        label(tr("Updates zum Download bereitgestellt"));
        wait();
        label(tr("Herunterladen..."));
        if (auto r = agent_.download(download); !r)
            return error_box(r.error().class_name + ": " + r.error().message);
        std::vector<platform::PendingUpdate> install;
        for (const auto& u : download)
            if (u.downloaded) install.push_back(u);
        if (install.empty())
            return label(tr("Es konnten keine Updates heruntergeladen werden. Beende."));
        label(tr("Installiere..."));
        const auto outcome = agent_.install(install);
        if (!outcome) return error_box(outcome.error().class_name + ": " + outcome.error().message);
        if (outcome->result_code > 3)
            return label(tr("Installation beendet mit Errorcode: ") +
                         std::to_string(outcome->result_code));
        label(tr("Installation erfolgreich."));
        // apt knows of a restart only after the install; either way the question is asked.
        if ((restart || outcome->restart_needed) && !windows_gone_) {
            const bool yes = ask_on_window_thread<bool>(env_, [this] {
                return env_.dialogs.ask_yes_no(
                    kCaption, tr("Ein Neustart ist erforderlich. Wollen Sie jetzt Neustarten?"));
            });
            if (yes) env_.calls.ShutdownWindows(6);
        }
    }();
    if (hooks_.button) env_.post([this] { hooks_.button(true); });
    finished_ = true;
}

}  // namespace zv::manager
