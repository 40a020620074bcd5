#pragma once
// The Manager's main window "zorvik Manager 5.0" without Qt: the start checks, the status of
// the protection and its three buttons, the drive list and its two actions, the USB level,
// the advanced settings, the password change, the information panel, the overlay usage of
// the protected drives and the guards of the update run.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "control/volume_status.h"
#include "manager/drive_facts.h"
#include "manager/manager_env.h"

namespace zv::manager {

// ---- The protection buttons -------------------------------------------------------------

enum class Picture { none, protected_on, unprotected, pending };

struct ProtectionView {
    std::string status_label;
    std::string drive_status;  // one line per drive with a status text
    std::string status_bar;    // field 1 of the status bar
    Picture picture = Picture::none;
    bool can_activate = false;
    bool can_deactivate = false;
    bool can_commit = false;
    bool operator==(const ProtectionView&) const = default;
};

enum class ProtectionEvent {
    ShownProtected,    // status read: a fixed drive is Protected
    ShownUnprotected,  // status read: none is
    Activated,         // protection switched on for the next start
    Deactivated,       // a deactivation option was carried out
    Committed,         // the commit has ended
};

// The buttons, picture and texts after `event`; `label` is the status label an event of
// the deactivation dialog brings along (its text depends on the option).
ProtectionView next_view(ProtectionView view, ProtectionEvent event, const std::string& label = {});

// ---- Texts of the drive list ------------------------------------------------------------

// "1023 Bytes", "1,50 KB", "2,00 GB": two decimals cut, not rounded.
std::string size_text(std::int64_t bytes, char decimal_separator = ',');
// Free share in whole percent (integer division); nullopt for a size of 0 or less.
std::optional<int> free_percent(std::int64_t free_bytes, std::int64_t total_bytes);
// "(unkonfiguriert)", "(nicht schützen)", "(zu schützen)", "(Fehler)".
std::string selection_word(std::uint32_t selection);

struct DriveEntry {
    std::string letter;  // "C:"
    std::string volname;
    std::int64_t volsize = 0;
    std::int64_t freesize = 0;
    std::string filesys;
    std::uint32_t status = DriverCalls::kSelectionFailed;
    DriveFactsSource source = DriveFactsSource::none;
    std::string column0() const { return letter + " " + selection_word(status); }
};

// The six lines of the details side bar.
std::vector<std::string> drive_details(const DriveEntry& drive);

// ---- Overlay usage ------------------------------------------------------------------------

using zv::UsageLevel;

struct OverlayUsage {
    std::string letter;
    std::uint64_t redirected = 0;  // clusters written since the start
    std::uint64_t free_left = 0;   // clusters the overlay may still take
    int percent_used = 0;          // of redirected + free_left
    UsageLevel level = UsageLevel::ok;
    std::string text() const;
};

// Level from the share used (control/volume_status.h): warning from 75 %, critical from 90 %
// or when nothing is left.
OverlayUsage overlay_usage(std::string letter, const ctl::ClusterUsageRecord& record);

// USB read-back text to the level shown: "0" -> 0, "02" -> 1, "200" -> 2, "2" -> 3, else none.
std::optional<int> usb_level_of(const std::string& filter_text);

struct InfoPanel {
    std::string manager_version;
    std::string driver_version;
    std::string build;
};

// ---- The window ---------------------------------------------------------------------------

class MainPresenter {
  public:
    explicit MainPresenter(ManagerEnv& env, DriveFacts facts = {});

    // Rights and driver health at program start; false: the program ends (message shown).
    bool start_checks(bool is_admin, const std::string& user_name);
    // Stores the default password while the volume holds none (the all-zero digest).
    void ensure_default_password();
    // Window creation: information panel, status, first-start configuration.
    void create();

    void view_status();
    void check_protect();
    void do_active();
    const ProtectionView& view() const { return view_; }
    // A change made by the deactivation or commit dialog.
    void apply(ProtectionEvent event, const std::string& label = {});

    // "Zeitplaner öffnen...": the editor opens only while C: is in Passthrough.
    void open_scheduler();

    // Drive panel.
    void view_drives();
    const std::vector<DriveEntry>& drives() const { return drives_; }
    void select_drive(int index);
    const DriveEntry* selected() const;
    void protect_selected();
    void unprotect_selected();

    // USB panel.
    void view_filter();
    std::optional<int> usb_level() const { return usb_level_; }
    void set_usb_level(int level);

    // Advanced panel: tray icon mode 0..2, shutdown choice 0..2 or none.
    void load_advanced();
    int tray_mode() const { return tray_mode_; }
    std::optional<int> shutdown_choice() const { return shutdown_choice_; }
    void set_tray_mode(int mode);
    void set_shutdown_choice(int choice);

    // Password panel; true when the password was changed. The fields are emptied either way.
    bool change_password(const std::string& current, const std::string& fresh,
                         const std::string& confirm);

    // Windows update panel: true when the run may start (the system actions are done, the
    // caller waits 5 s and starts it). The progress label shows `update_label()`.
    bool update_requested();
    const std::string& update_label() const { return update_label_; }
    bool update_visible() const { return update_visible_; }
    void set_update_label(std::string text, bool visible);
    bool update_enabled() const { return update_enabled_; }
    void set_update_enabled(bool on) { update_enabled_ = on; }

    // Closing: asks while an update run is going on; true when the window may close.
    bool may_close(bool update_running);

    const InfoPanel& info() const { return info_; }
    // The update task exists only on a build that has the update agent (build 10000 on).
    bool update_task_available() const { return update_task_; }
    // Clusters used by the overlay of every Protected or Committing drive, asked afresh.
    std::vector<OverlayUsage> overlay_usage_all();
    // The last answer of overlay_usage_all(); read again with the status and on
    // update_usage() (the protection panel coming to the front).
    const std::vector<OverlayUsage>& usage() const { return usage_; }
    void update_usage();

    // The digest of the last sign-in ("pass"); the sign-in window sets it.
    std::string pass;
    std::string user_name;

    // Wired by the program: the dialogs this window opens, and every change to show.
    std::function<void()> open_job_editor;
    std::function<void()> open_deactivation;
    std::function<void()> open_commit;
    std::function<void()> on_change;

  private:
    void changed() {
        if (on_change) on_change();
    }
    bool ask_restart(const std::string& text);
    std::uint32_t state_of_c();

    ManagerEnv& env_;
    DriveFacts facts_;
    ProtectionView view_;
    std::vector<DriveEntry> drives_;
    int selected_ = -1;
    std::optional<int> usb_level_;
    int tray_mode_ = 0;
    std::optional<int> shutdown_choice_;
    std::string update_label_;
    bool update_visible_ = false;
    bool update_enabled_ = true;
    InfoPanel info_;
    bool update_task_ = true;
    std::vector<OverlayUsage> usage_;
};

inline constexpr const char* kCaption = "zorvik Manager";

}  // namespace zv::manager
