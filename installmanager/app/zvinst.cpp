// zvinst: the install manager, an editor for "unattended.ini".
//   zvinst [--root DIR] [--run DIR]
//   zvinst --screenshots DIR
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "control/command_line.h"
#include "control/dfunc.h"
#include "control/tools.h"
#include "gui/app.h"
#include "gui/qt_dialogs.h"
#include "gui/screenshot.h"
#include "gui/translate.h"
#include "installmanager/install_presenter.h"
#include "installmanager/install_window.h"
#include "platform/control_client.h"
#include "platform/paths.h"
#include "stores/registry.h"

namespace {

namespace fs = std::filesystem;
using namespace zv;
using namespace zv::installmanager;

fs::path own_folder(const char* argv0) {
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) self = fs::absolute(argv0, ec);
    return self.parent_path();
}

// Every panel of the window, the sign-in, the about box and the messages, with a sample
// setup filled in; nothing is read from or written to this PC.
int screenshots(const fs::path& dir, InstallPresenter& presenter, InstallWindow& window) {
    bool ok = true;
    presenter.choose_version(4);
    presenter.activate();
    for (int i : {0, 1}) presenter.set_drive(i, true);
    presenter.set_new_password("Neu-2026");
    presenter.set_current_password("Alt-2025");
    presenter.set_usb_level(1);
    presenter.set_reboot(true);
    const std::pair<Node, const char*> panels[] = {{Node::setup, "zvinst.png"},
                                                   {Node::version, "zvinst_version.png"},
                                                   {Node::status, "zvinst_status.png"},
                                                   {Node::drives, "zvinst_drives.png"},
                                                   {Node::passwords, "zvinst_passwords.png"},
                                                   {Node::usb, "zvinst_usb.png"},
                                                   {Node::misc, "zvinst_misc.png"}};
    for (const auto& [node, name] : panels) {
        presenter.select_node(node);
        ok = gui::save_screenshot(window, dir / name) && ok;
    }
    ok = gui::save_screenshot(*window.sign_in_dialog(), dir / "zvinst_anmeldung.png") && ok;
    AboutDialog about(&window);
    ok = gui::save_screenshot(about, dir / "zvinst_about.png") && ok;
    const auto tr = [](const char* t) { return gui::translate("InstallManager", t); };
    const gui::Message imported{
        gui::Icon::information,
        tr("Information"),
        tr("Daten wurden importiert. Sie können nun diese Einstellung verändern\n"
           "und als Vorlage speichern!"),
        gui::Buttons::ok,
        gui::Answer::ok,
        false};
    ok = gui::save_message_screenshot(imported, dir / "zvinst_imported.png") && ok;
    const gui::Message same{gui::Icon::error,
                            tr("Fehler"),
                            tr("Fehler: Die Kennwörter dürfen nicht identisch sein!"),
                            gui::Buttons::ok,
                            gui::Answer::ok,
                            false};
    ok = gui::save_message_screenshot(same, dir / "zvinst_identical.png") && ok;
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    // Answered before any window, so it works without a display.
    const control::CommandLine command_line(control::ProgramUsage{
        .name = "zvinst",
        .synopsis = {platform::msg_key("[--root ORDNER] [--run ORDNER]"),
                     platform::msg_key("--screenshots ORDNER")},
        .summary = platform::msg_key("der Installationsmanager: \"unattended.ini\" bearbeiten"),
        .details = {platform::msg_key(
            "--screenshots ORDNER bildet jedes Fenster mit Beispielinhalt in ORDNER ab.")},
        .value_options = {"--root", "--run", "--screenshots"}});
    if (const auto answered = command_line.start(argc, argv, std::cout)) return *answered;
    const auto shots = gui::screenshot_dir(argc, argv);
    std::vector<std::string> args(argv + 1, argv + argc);
    const auto overrides = platform::take_path_args(args);
    if (!overrides) return command_line.usage_error(overrides.error(), std::cerr);
    if (const auto wrong = control::only_options(args, {"--screenshots"}))
        return command_line.usage_error(*wrong, std::cerr);
    gui::Application app(argc, argv, "zvinst");
    const platform::StationPaths paths = platform::resolve_paths(*overrides);
    const platform::Registry registry = platform::station_registry(paths);
    platform::SocketVolumeControl volumes(paths);
    DriverCalls driver(ProgramKind::InstallManager,
                       station_environment(paths, &volumes, &registry, nullptr));
    UsbControl usb(paths);
    gui::QtDialogs dialogs;
    gui::QtFileDialogs files;
    InstallPresenter presenter({&driver, &registry, &usb, &dialogs, &files, own_folder(argv[0])});
    InstallWindow window(presenter);
    dialogs.set_parent(&window);
    files.set_parent(&window);
    if (shots) return screenshots(*shots, presenter, window);
    window.show();
    return app.exec();
}
