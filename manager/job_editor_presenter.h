#pragma once
// The job editor ("zorvik Scheduler") as plain state and actions: the job tree, the fields of
// the details panel, the auto-logon panel, storage of the list in the registry value "Jobs",
// export and import of "*.jobs" files and the reload request to the service. The Qt window
// only shows state() and forwards the user's actions.
//
// Fields hold UTF-8 as typed; records hold Windows-1252 text as every peer reads it.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/job_form.h"
#include "common/job_list.h"
#include "common/schedule_text.h"
#include "control/autologon.h"
#include "control/tools.h"
#include "control/ufunc.h"
#include "gui/clock.h"
#include "gui/dialogs.h"
#include "platform/accounts.h"
#include "platform/interactive.h"
#include "platform/paths.h"
#include "policy/autologon.h"
#include "policy/credentials.h"
#include "stores/registry.h"

namespace zv::manager {

// Icons of the tree.
enum class JobIcon {
    active,
    inactive,
    user,
    program,
    clock,
    power_off,
    restart,
    locked,
    unlocked,
    none
};

struct DetailLine {
    std::string text;
    JobIcon icon = JobIcon::none;
};

// The top-level text: the name in double quotes, a space and the summary.
std::string job_node_text(const TSched& job);
// The seven lines under a job.
std::array<DetailLine, 7> job_detail_lines(const TSched& job);
// "12.Mai.2014": the last-run date as the lines show it; empty for 0 or a bad value.
std::string last_run_text(TDateTime when);

// The time of day of `when` as "hh:nn" (or "hh:nn:ss").
std::string time_text(TDateTime when, bool seconds = false);

// The controls of the details panel: the shared job form and which controls run once
// switches.
struct JobFields : JobForm {
    bool interval_enabled() const { return !run_once; }
    bool start_time_visible() const { return !run_once; }
    bool duration_enabled() const { return !run_once; }
    bool timeout_visible() const { return run_once; }
};

// The auto-logon panel.
using AlogonFields = AutologonForm;

struct JobNode {
    TSched job;
    bool exported = false;  // the "Export" check box
    bool hidden() const { return job.name == kAutologinJobName; }
};

enum class DetailsPage { details, schedule };
enum class Front { jobs, alogon };

struct JobEditorState {
    std::vector<JobNode> nodes;           // tree order, the hidden auto-logon node included
    std::optional<std::size_t> selected;  // node index
    int selected_line = -1;               // -1: the job itself, 0..6: one of its lines
    bool details_visible = false;
    DetailsPage page = DetailsPage::details;
    Front front = Front::jobs;
    std::string header;  // both page headers
    bool save_enabled = false;
    JobFields fields;
    AlogonFields alogon;
};

struct JobEditorDeps {
    const platform::Registry* registry = nullptr;
    platform::StationPaths paths;  // the reload request goes to RUN/queues/zvtaskq1
    gui::Dialogs* dialogs = nullptr;
    gui::FileDialogs* files = nullptr;
    gui::Clock* clock = nullptr;
    // Whether "Ausführen:" names an existing file.
    std::function<bool(const std::string& path)> file_exists;
    platform::CredentialChecker check_credentials;
    // "Aktueller Benutzer": domain + "\" + login name.
    std::function<std::string()> current_account;
    // Where the display manager's automatic logon is written (off unless configured).
    platform::AutologonSettings autologon;
};

// The defaults of a running Manager: a regular file test, the PAM check with the station's
// settings, the host name and USER, and the station's auto-logon settings.
JobEditorDeps default_job_editor_deps(const platform::Registry& registry,
                                      const platform::StationPaths& paths, gui::Dialogs& dialogs,
                                      gui::FileDialogs& files, gui::Clock& clock);

class JobEditorPresenter {
  public:
    explicit JobEditorPresenter(JobEditorDeps deps);

    const JobEditorState& state() const { return state_; }
    // `fJobs`: the list as last loaded or imported.
    const Tda& loaded_jobs() const { return jobs_; }
    // `fReloadJobs`: kept for the whole program run.
    bool reload_pending() const { return reload_jobs_; }
    // Called after every change the window must show.
    std::function<void()> on_change;

    // Each time the window is shown: tree from the registry, fields reset, list in front.
    void open();
    // `LoadJobs` / `Save2Reg`. False after a failure (its box shown).
    bool load_jobs();
    bool save_to_registry();

    // ---- Tree
    void select(std::optional<std::size_t> node, int line = -1);
    void set_exported(std::size_t node, bool on);
    // The node of the job named `name`, or nullopt (`FindJobNode`).
    std::optional<std::size_t> find_job_node(const std::string& name) const;

    // ---- Tool bar and menu
    void new_job();                         // "Neu"
    void edit();                            // "Bearbeiten", double-click
    void set_selected_active(bool active);  // "Aktivieren" / "Deaktivieren"
    // "Löschen": asks, removes, stores. The Delete key and the menu only remove (store=false).
    void remove_selected(bool store);
    bool export_to_file();  // `Export2File`
    bool import_file();     // `doImport`
    void show_alogon();     // `ShowAlogin` and the panel in front
    // "Schliessen": asks whether the service reloads now when anything was saved.
    void close();

    // ---- Details panel
    void set_name(const std::string& text);  // key-up: header follows
    void set_active(bool on);                // mouse-up: header follows
    void set_run(const std::string& text);
    void set_params(const std::string& text);
    void set_user(const std::string& text);
    void set_password(const std::string& text);
    void set_interval(int index);
    void set_start_time(const std::string& text);
    void set_duration(int index);
    void set_run_once(bool on);
    void set_timeout(int minutes);
    void set_lock(bool on);
    void set_job_end(int choice);
    void set_every_n_days(int n);
    void set_weekday_checked(int day, bool on);
    void set_monthly_by_day(bool by_day);
    void set_day_of_month(int day);
    void set_ordinal(int index);
    void set_weekday(int index);
    void set_page(DetailsPage page);
    void browse();             // "Ausführbare Datei suchen..."
    void fill_current_user();  // "Aktueller Benutzer"
    void check_job_account();  // "Anmeldedaten prüfen" beside "Kennwort:"
    bool save();               // "Speichern"
    void cancel_details();     // "Abbrechen"
    // `UpdateTimeInfo`: the summary from the schedule controls.
    void update_time_info();

    // ---- Auto-logon panel
    AlogonFields& alogon_fields() { return state_.alogon; }  // the window writes as typed
    void check_alogon_account();
    bool save_alogon();    // "Speichern": `SaveAloginAsJob`, `Save2Reg`
    void cancel_alogon();  // "Abbrechen"

  private:
    void changed();
    void field_changed();
    void schedule_changed();
    void reset_fields();
    void fill_fields(const TSched& job);
    // `SaveJob`: the record of the fields, or nullopt with the reason shown.
    std::optional<TSched> save_job();
    // `AddJob`: a new node (none selected) or the selected job replaced.
    void add_job(const TSched& job);
    void add_node(TSched job);
    void update_header();
    bool save_alogon_as_job();
    bool write_logon_values(const AlogonFields& a);
    void credential_check(const std::string& user, const std::string& domain,
                          const std::string& password, bool need_domain);
    void failure(const char* operation, const std::string& class_name, const std::string& text);
    TDateTime now() const;
    std::string today() const;

    JobEditorDeps deps_;
    JobEditorState state_;
    Tda jobs_;
    bool reload_jobs_ = false;
};

}  // namespace zv::manager
