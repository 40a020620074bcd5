#pragma once
// The install manager's window as plain state and actions: the setup being edited, the
// navigation tree, save/open of "unattended.ini" and the import of this PC's own setup.
// The Qt window only shows state() and forwards the user's clicks.

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "common/unattended.h"
#include "control/dfunc.h"
#include "control/tools.h"
#include "gui/dialogs.h"
#include "stores/registry.h"

namespace zv::installmanager {

enum class Node { setup, version, status, drives, passwords, usb, misc };
inline constexpr int kNodeCount = 7;
inline constexpr int kDriveCount = 24;  // C: to Z:

// The tree's entry, the panel's caption and its explanation (translated).
struct PanelText {
    std::string node;
    std::string caption;
    std::string text;
};
PanelText panel_text(Node node);
// "Laufwerk C:" for index 0 up to "Laufwerk Z:" for 23.
std::string drive_item(int index);
// The window's fixed texts (translated).
std::string window_caption();             // "zorvik Install Manager 4.0"
std::string tree_root_text();             // "Konfiguration für den zorvik"
std::string status_hint();                // the status bar's tip
std::string version_button(int version);  // "zorvik 1.0" ... "zorvik 4.0"
std::string usb_button(int level);        // "Level-3 / Alle USB-Funktionen gesperrt!" ...

// The version an installed product's "Version" value stands for: the value without its
// first 6 characters read as a number b: below 200 gives 1, below 300 2, below 400 3,
// else 4; no number gives 4.
int version_from_installed(const std::string& installed);
// The USB level the device's filter text shows ("0", "02", "200", "2"); nullopt for others.
std::optional<int> usb_level_from_filter(const std::string& filter_text);

struct InstallState {
    // The window opens with "zorvik 4.0" chosen, and a save writes what it shows.
    int version = 4;
    int status = 0;
    bool status_chosen = false;  // until then the label says "Schutz nicht definiert."
    std::array<bool, kDriveCount> drives{};
    std::string new_password;  // UTF-8, as typed
    std::string current_password;
    bool crypt = true;
    int usb_level = 0;
    bool reboot = false;
    bool summary = false;
    // The site key of secure mode as an opened file carried it (text form); the window has
    // no field for it, so a save keeps it and never drops one it cannot show.
    std::string site_key;
    Node panel = Node::setup;
    std::array<bool, kNodeCount> visited{};

    bool usb_enabled() const { return version != 1; }
    bool activate_enabled() const { return !(status_chosen && status == 1); }
    bool deactivate_enabled() const { return !(status_chosen && status == 0); }
    // The button for the version, or 0 when the version read has none.
    int version_button() const { return version >= 1 && version <= 4 ? version : 0; }
    std::string status_label() const;
    bool was_visited(Node n) const { return visited[static_cast<int>(n)]; }
};

struct InstallEnvironment {
    DriverCalls* driver = nullptr;  // an install manager's driver calls
    const platform::Registry* registry = nullptr;
    UsbControl* usb = nullptr;
    gui::Dialogs* dialogs = nullptr;
    gui::FileDialogs* files = nullptr;
    std::filesystem::path own_folder;  // "Speichern" writes unattended.ini here
};

class InstallPresenter {
  public:
    explicit InstallPresenter(InstallEnvironment env);

    const InstallState& state() const { return state_; }
    // Called after every change the window must show.
    std::function<void()> on_change;

    void select_node(Node node);
    void choose_version(int version);
    void activate();
    void deactivate();
    void set_drive(int index, bool checked);
    void set_new_password(std::string text);
    void set_current_password(std::string text);
    // Focus left either password field: the two must differ.
    void leave_password_field();
    void set_crypt(bool on);
    void set_usb_level(int level);
    void set_reboot(bool on);
    void set_summary(bool on);

    // "&Speichern": unattended.ini in the program's folder. True when written.
    bool save();
    // "S&peichern unter...": a file chosen with the save dialog.
    bool save_as();
    // "Ö&ffnen": a file chosen with the open dialog, read into the window.
    bool open();
    bool open_file(const std::filesystem::path& file);
    bool save_file(const std::filesystem::path& file);

    // The sign-in of "&Importieren": true when `typed` is this PC's password; the PC's
    // setup is then imported. False: the error is shown and the field is to be emptied.
    bool sign_in(const std::string& typed);

    // What a save writes. nullopt (with the message shown) when a password cannot be
    // written as typed.
    std::optional<UnattendedConfig> config();

  private:
    void changed();
    void visit(Node n) { state_.visited[static_cast<int>(n)] = true; }
    void set_status(int status);
    void import_local_setup();
    void error(const char* text);

    InstallEnvironment env_;
    InstallState state_;
};

}  // namespace zv::installmanager
