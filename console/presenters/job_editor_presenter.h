#pragma once
// The console's remote job editor ("zorvik Scheduler") without widgets: the job list loaded
// from the job buffer, the rows it shows, marking, the actions of menus, tool bar and
// popup with their questions, export, the import mode, the auto-logon settings, and closing
// with the transfer flag. It only works on memory; the file-transfer flows talk to PCs.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/job_form.h"
#include "common/job_list.h"
#include "console/presenters/job_dialog_presenter.h"
#include "gui/clock.h"
#include "gui/dialogs.h"

namespace zv::console {

enum class JobColumn { name = 0, schedule, status, created, id };
inline constexpr std::size_t kJobColumnCount = 5;

struct JobColumnState {
    std::string title;
    int width = 0;  // the width when shown
    bool shown = true;
    int current_width() const { return shown ? width : 0; }
};

// One row of the list, UTF-8, and the job it shows.
struct JobRow {
    std::array<std::string, kJobColumnCount> cells;
    int id = 0;
};

// One row of the import panel.
struct ImportRow {
    std::string name;  // editable in place
    std::string schedule;
    std::string hint;
    bool checked = true;
};

// The auto-logon dialog ("Automatische Anmeldung konfigurieren"): the shared form and
// whether the text field beside the last option takes input.
struct AutologonState : AutologonForm {
    bool shown_user_enabled = true;
};

class AutologonPresenter {
  public:
    AutologonPresenter(Tda& jobs, const gui::Clock& clock) : jobs_(jobs), clock_(clock) {}
    // Clears everything but "Domain", then fills from the list's auto-logon record.
    void open();
    const AutologonState& state() const { return state_; }

    void set_enabled(bool on);
    void set_option(std::uint8_t bit, bool on);  // kAlogonHideOptions .. kAlogonShowUser
    void set_user(const std::string& user);
    void set_password(const std::string& password) { state_.password = password; }
    void set_domain(const std::string& domain) { state_.domain = domain; }
    void set_shown_user(const std::string& text) { state_.shown_user = text; }
    // "OK" and "Übernehmen": writes the auto-logon record of the list.
    void store();

    std::function<void()> on_change;

  private:
    void copy_user();
    void changed();
    Tda& jobs_;
    const gui::Clock& clock_;
    AutologonState state_;
};

// What the window does for the presenter.
class JobEditorView {
  public:
    virtual ~JobEditorView() = default;
    // Rows, marks, columns, caption or mode changed: show them anew.
    virtual void refresh() = 0;
    // Modal dialogs over the list window.
    virtual void run_job_dialog(JobDialogPresenter& dialog) = 0;
    virtual void run_autologon_dialog(AutologonPresenter& dialog) = 0;
};

struct JobEditorEnv {
    gui::Dialogs& dialogs;
    gui::FileDialogs& files;
    const gui::Clock& clock;
    std::function<std::string()> current_user = current_console_user;
};

// Button texts of the three-way questions, for the window that shows them (the seam's
// buttons stand for yes = first, no = second, cancel = third).
struct ButtonTexts {
    std::string yes, no, cancel;
};
std::optional<ButtonTexts> job_editor_button_texts(const gui::Message& message);

class JobEditorPresenter {
  public:
    explicit JobEditorPresenter(JobEditorEnv env);
    void set_view(JobEditorView* view) { view_ = view; }

    // Opening: hides "Erstellt am" and "Jobid", leaves import mode, loads `buffer`. The
    // buffer is rewritten by close().
    void open(std::vector<std::uint8_t>& buffer);
    // Closing with its questions: false keeps the editor open; true when it closes, the
    // buffer then holds the list and transfer() tells whether it goes to the marked PCs.
    bool close();
    bool transfer() const { return transfer_; }

    const Tda& jobs() const { return jobs_; }
    const std::vector<JobRow>& rows() const { return rows_; }
    const std::array<JobColumnState, kJobColumnCount>& columns() const { return columns_; }
    void toggle_column(JobColumn column);
    std::string caption() const;

    // Marked rows, top to bottom (the window reports the user's marking).
    void set_marked(std::vector<std::size_t> rows);
    const std::vector<std::size_t>& marked() const { return marked_; }

    void add_job();
    void change_job();  // the first marked row; also on a double click
    void remove_jobs();
    void set_active(bool active);
    void export_jobs();
    void import_jobs();
    void autologon_settings();

    // Import mode
    bool import_mode() const { return import_mode_; }
    const std::vector<ImportRow>& import_rows() const { return import_rows_; }
    void set_import_checked(std::size_t row, bool checked);
    void check_all_imports(bool checked);
    void rename_import(std::size_t row, const std::string& name);
    void accept_import();
    void cancel_import();

  private:
    void load();
    void save();
    void redraw();
    void renumber();
    void leave_import_mode();
    std::string import_hint(const std::string& name) const;
    void refresh();

    JobEditorEnv env_;
    JobEditorView* view_ = nullptr;
    std::vector<std::uint8_t>* buffer_ = nullptr;
    Tda jobs_;
    std::vector<JobRow> rows_;
    std::vector<std::size_t> marked_;
    std::array<JobColumnState, kJobColumnCount> columns_;
    bool transfer_ = false;
    bool import_mode_ = false;
    Tda import_list_;
    std::vector<ImportRow> import_rows_;
    JobDialogState last_dialog_;
    std::string last_domain_;
};

}  // namespace zv::console
