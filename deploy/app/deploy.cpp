// deploy: applies "unattended.ini" (beside the program, or --config FILE) to this PC.
//   deploy [--config FILE] [--text] [--admin-group NAME]... [--root DIR] [--run DIR]
//   deploy --screenshots DIR
// Without a display, or with --text, the log goes to stdout and messages to stderr.
// Exit status: 0 applied, 2 no file, 3 not an administrator, 4 wrong current password,
// 5 protection on, 6 both of these, 7 the restart was refused, 64 bad arguments.
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "control/command_line.h"
#include "control/dfunc.h"
#include "deploy/deploy_run.h"
#include "deploy/deploy_window.h"
#include "deploy/text_mode.h"
#include "gui/app.h"
#include "gui/qt_clock.h"
#include "gui/qt_dialogs.h"
#include "gui/screenshot.h"
#include "gui/translate.h"
#include "platform/accounts.h"
#include "platform/control_client.h"
#include "platform/paths.h"
#include "platform/power.h"
#include "stores/registry.h"

namespace {

namespace fs = std::filesystem;
using namespace zv;
using namespace zv::deploy;

const control::CommandLine& command_line() {
    static const control::CommandLine c(control::ProgramUsage{
        .name = "deploy",
        .synopsis = {platform::msg_key(
                         "[--config DATEI] [--text] [--admin-group NAME]... [--root ORDNER] "
                         "[--run ORDNER]"),
                     platform::msg_key("--screenshots ORDNER")},
        .summary = platform::msg_key("\"unattended.ini\" auf diesen PC anwenden"),
        .details =
            {platform::msg_key(
                 "Ohne Anzeige oder mit --text geht das Protokoll nach stdout, Meldungen nach"),
             platform::msg_key(
                 "stderr. Exit-Status: 0 angewendet, 2 keine Datei, 3 kein Administrator,"),
             platform::msg_key("4 falsches Kennwort, 5 Schutz an, 6 beides, 7 Neustart abgelehnt,"),
             platform::msg_key("64 falscher Aufruf.")},
        .value_options = {"--config", "--admin-group", "--root", "--run", "--screenshots"}});
    return c;
}

struct Args {
    std::optional<fs::path> config;
    bool text = false;
    std::vector<std::string> admin_groups;
    platform::PathOverrides paths;
};

fs::path own_folder(const char* argv0) {
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) self = fs::absolute(argv0, ec);
    return self.parent_path();
}

std::optional<Args> parse(int argc, char** argv) {
    std::vector<std::string> rest(argv + 1, argv + argc);
    auto overrides = platform::take_path_args(rest);
    if (!overrides) {
        command_line().usage_error(overrides.error(), std::cerr);
        return std::nullopt;
    }
    Args a;
    a.paths = *overrides;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        const std::string& s = rest[i];
        const bool has_value = i + 1 < rest.size();
        if (s == "--text")
            a.text = true;
        else if (s == "--config" && has_value)
            a.config = rest[++i];
        else if (s == "--admin-group" && has_value)
            a.admin_groups.push_back(rest[++i]);
        else {
            command_line().usage_error((s == "--config" || s == "--admin-group")
                                           ? control::missing_value(s)
                                           : control::unknown_option(s),
                                       std::cerr);
            return std::nullopt;
        }
    }
    // Members of either group administer the PCs unless told otherwise.
    if (a.admin_groups.empty()) a.admin_groups = {platform::kAdminGroup, "sudo"};
    return a;
}

bool is_admin(const std::vector<std::string>& groups) {
    for (const auto& g : groups)
        if (platform::is_local_admin(::geteuid(), ::getegid(), g)) return true;
    return false;
}

int screenshots(int argc, char** argv, const fs::path& dir) {
    gui::Application app(argc, argv, "deploy");
    UnattendedConfig sample;
    sample.version = 4;
    sample.active = true;
    sample.drive_entries = {"Laufwerk C:", "Laufwerk D:"};
    sample.reboot = true;
    sample.summary = true;
    DeployWindow window;
    for (const auto& line : log_lines(sample)) window.append_log(line);
    window.set_progress(40);
    bool ok = gui::save_screenshot(window, dir / "deploy.png");
    const std::pair<Outcome, const char*> boxes[] = {
        {Outcome::no_config, "deploy_no_config.png"},
        {Outcome::not_admin, "deploy_not_admin.png"},
        {Outcome::access_denied, "deploy_access_denied.png"},
        {Outcome::protection_active, "deploy_protection_active.png"},
    };
    for (const auto& [outcome, name] : boxes) {
        const gui::Message m{gui::Icon::error,      gui::translate("Deploy", "Fehler"),
                             message_text(outcome), gui::Buttons::ok,
                             gui::Answer::ok,       false};
        ok = gui::save_message_screenshot(m, dir / name) && ok;
    }
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    // Answered before any window, so it works without a display.
    if (const auto answered = command_line().start(argc, argv, std::cout)) return *answered;
    if (auto dir = gui::screenshot_dir(argc, argv)) return screenshots(argc, argv, *dir);
    const auto args = parse(argc, argv);
    if (!args) return control::kExitUsage;

    const fs::path config =
        args->config ? *args->config : own_folder(argv[0]) / kUnattendedFileName;
    const platform::StationPaths paths = platform::resolve_paths(args->paths);
    const platform::Registry registry = platform::station_registry(paths);
    platform::SocketVolumeControl volumes(paths);
    platform::CommandPower power(platform::PowerCommands::load(paths));
    DriverCalls driver(ProgramKind::DeployTool,
                       station_environment(paths, &volumes, &registry, &power));
    const auto admin = [groups = args->admin_groups] { return is_admin(groups); };

    if (args->text || !gui::has_display()) {
        StreamView view(std::cout);
        StreamDialogs dialogs(std::cerr);
        NoWaitClock clock;
        DeployOptions options;
        options.summary_pause = false;
        DeployRun run(driver, dialogs, clock, view, admin, options);
        Outcome finished = Outcome::applied;
        const Outcome checked = run.start(config, [&](Outcome o) { finished = o; });
        return exit_status(checked == Outcome::applied ? finished : checked);
    }

    gui::Application app(argc, argv, "deploy");
    DeployWindow window;
    gui::QtDialogs dialogs;
    gui::QtClock clock;
    DeployRun run(driver, dialogs, clock, window, admin);
    Outcome finished = Outcome::applied;
    bool quit = false;
    const Outcome checked = run.start(config, [&](Outcome o) {
        finished = o;
        quit = true;
        window.close();
        QApplication::quit();
    });
    switch (checked) {
        case Outcome::applied:
            if (quit) return exit_status(finished);  // nothing to wait for
            break;
        case Outcome::not_admin:
            window.allow_close();
            break;
        default:
            return exit_status(checked);
    }
    window.centre();
    window.show();
    QApplication::exec();
    return exit_status(checked == Outcome::applied ? finished : checked);
}
