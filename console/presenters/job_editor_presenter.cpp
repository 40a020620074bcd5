#include "console/presenters/job_editor_presenter.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "base/text.h"
#include "gui/translate.h"

namespace zv::console {
namespace {

constexpr const char* kCtx = "JobEditor";
std::string tr(const char* text) { return gui::translate(kCtx, text); }

std::string failure_text(const std::string& where, std::string_view error_class,
                         const std::string& message) {
    return where + std::string(error_class) + " - " + message + "\n\n" +
           tr("Nähere Informationen zu der Fehlermeldung erhalten Sie beim Support der Firma "
              "nlt-systems");
}

std::string close_question() {
    return tr(
        "Sollen die Jobs auf alle markierten PCs übertragen werden?\nACHTUNG: Bestehenden "
        "Jobs werden überschrieben.");
}
std::string close_empty_question() {
    return tr(
        "ACHTUNG! Keine Jobs erstellt. Sollen vorhandene Jobs auf allen\nmarkierten PCs "
        "gelöscht werden?");
}
std::string export_question() {
    return tr("Einige Jobs sind markiert.\nWählen Sie bitte eine Exportfunktion!");
}
std::string jobs_filter() { return tr("zorvik Jobs (*.jobs);;Alle Dateien (*.*)"); }

bool is_autologon(const TSched& job) { return job.name == kAutologinJobName; }

std::optional<std::vector<std::uint8_t>> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return bytes;
}

bool write_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    out.close();
    return !out.fail();
}

}  // namespace

std::optional<ButtonTexts> job_editor_button_texts(const gui::Message& message) {
    if (message.text == close_question() || message.text == close_empty_question())
        return ButtonTexts{tr("Ja"), tr("Nein"), tr("      Abbrechen      ")};
    if (message.text == export_question())
        return ButtonTexts{tr("Alle"), tr("Markierte"), tr("Abbrechen")};
    return std::nullopt;
}

// ---- auto-logon ------------------------------------------------------------------------

void AutologonPresenter::changed() {
    if (on_change) on_change();
}

void AutologonPresenter::open() {
    AutologonState fresh;
    fresh.domain = state_.domain;
    const int at = jobs_.index_of(kAutologinJobName);
    if (at >= 0) {
        static_cast<AutologonForm&>(fresh) = autologon_form(jobs_[static_cast<std::size_t>(at)]);
    }
    fresh.shown_user_enabled = !fresh.hide_last_user;
    state_ = std::move(fresh);
    changed();
}

void AutologonPresenter::copy_user() {
    if (state_.enabled) state_.shown_user = state_.user;
}

void AutologonPresenter::set_enabled(bool on) {
    state_.enabled = on;
    copy_user();
    changed();
}

void AutologonPresenter::set_user(const std::string& user) {
    state_.user = user;
    copy_user();
    changed();
}

void AutologonPresenter::set_option(std::uint8_t bit, bool on) {
    switch (bit) {
        case kAlogonHideOptions:
            state_.hide_options = on;
            break;
        case kAlogonNoCad:
            state_.no_cad = on;
            break;
        case kAlogonNoScreenSaver:
            state_.no_screen_saver = on;
            break;
        case kAlogonHideLastUser:
            // Not showing the last user and always showing one exclude each other.
            state_.hide_last_user = on;
            if (on) {
                state_.show_user = false;
                state_.shown_user.clear();
            }
            state_.shown_user_enabled = !on;
            break;
        case kAlogonShowUser:
            state_.show_user = on;
            if (on) {
                state_.hide_last_user = false;
                state_.shown_user_enabled = true;
                copy_user();
            }
            break;
        default:
            return;
    }
    changed();
}

void AutologonPresenter::store() {
    int at = jobs_.index_of(kAutologinJobName);
    if (at < 0) {
        TSched fresh;
        fresh.id = -1;
        jobs_.push_back(std::move(fresh));
        at = static_cast<int>(jobs_.size() - 1);
        jobs_[static_cast<std::size_t>(at)].id = at;
    }
    fill_autologon_record(jobs_[static_cast<std::size_t>(at)], state_,
                          to_tdatetime(clock_.now()).value_or(0));
}

// ---- the editor ------------------------------------------------------------------------

JobEditorPresenter::JobEditorPresenter(JobEditorEnv env) : env_(std::move(env)) {
    columns_ = {JobColumnState{tr("Jobname"), 200, true}, JobColumnState{tr("Zeitplan"), 400, true},
                JobColumnState{tr("Status"), 100, true},
                JobColumnState{tr("Erstellt am"), 150, false},
                JobColumnState{tr("Jobid"), 50, false}};
}

std::string JobEditorPresenter::caption() const {
    return import_mode_ ? tr("Import") : tr("zorvik Scheduler");
}

void JobEditorPresenter::refresh() {
    if (view_) view_->refresh();
}

void JobEditorPresenter::open(std::vector<std::uint8_t>& buffer) {
    buffer_ = &buffer;
    transfer_ = false;
    marked_.clear();
    rows_.clear();
    columns_[static_cast<std::size_t>(JobColumn::created)].shown = false;
    columns_[static_cast<std::size_t>(JobColumn::id)].shown = false;
    import_mode_ = false;
    import_rows_.clear();
    import_list_.clear();
    load();
    redraw();
}

void JobEditorPresenter::load() {
    jobs_.clear();
    // A PC that never had a list hands over nothing at all: that is an empty list.
    if (buffer_->empty()) return;
    auto parsed = decode_stored_job_list(*buffer_);
    if (!parsed) {
        env_.dialogs.error(tr("Fehler"),
                           failure_text(tr("Error in LoadJobs: "), JobListError::class_name(),
                                        parsed.error().message()));
        return;
    }
    jobs_ = std::move(*parsed);
    renumber();
}

void JobEditorPresenter::save() {
    if (buffer_) *buffer_ = encode_stored_job_list(jobs_);
}

void JobEditorPresenter::renumber() {
    for (std::size_t i = 0; i < jobs_.size(); ++i) jobs_[i].id = static_cast<std::int32_t>(i);
}

void JobEditorPresenter::redraw() {
    std::vector<std::string> remembered;
    for (const std::size_t r : marked_)
        if (r < rows_.size())
            remembered.push_back(rows_[r].cells[static_cast<std::size_t>(JobColumn::created)]);
    rows_.clear();
    marked_.clear();
    for (const TSched& job : jobs_) {
        if (is_autologon(job)) continue;
        JobRow row;
        row.id = job.id;
        row.cells = {ansi_to_utf8(job.name), ansi_to_utf8(job.timetxt),
                     job.activ ? tr("Aktiv") : tr("Angehalten"), date_time_text(job.createdate),
                     std::to_string(job.id)};
        rows_.push_back(std::move(row));
    }
    for (std::size_t r = 0; r < rows_.size(); ++r)
        if (std::ranges::find(remembered,
                              rows_[r].cells[static_cast<std::size_t>(JobColumn::created)]) !=
            remembered.end())
            marked_.push_back(r);
    refresh();
}

void JobEditorPresenter::toggle_column(JobColumn column) {
    auto& c = columns_[static_cast<std::size_t>(column)];
    c.shown = !c.shown;
    refresh();
}

void JobEditorPresenter::set_marked(std::vector<std::size_t> rows) {
    std::ranges::sort(rows);
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    std::erase_if(rows, [&](std::size_t r) { return r >= rows_.size(); });
    marked_ = std::move(rows);
}

void JobEditorPresenter::add_job() {
    if (!view_) return;
    JobDialogPresenter dialog({env_.dialogs, env_.files, env_.clock, env_.current_user}, jobs_,
                              [this] { redraw(); });
    dialog.open_new(last_dialog_);
    view_->run_job_dialog(dialog);
    last_dialog_ = dialog.state();
}

void JobEditorPresenter::change_job() {
    if (!view_ || marked_.empty()) return;
    JobDialogPresenter dialog({env_.dialogs, env_.files, env_.clock, env_.current_user}, jobs_,
                              [this] { redraw(); });
    dialog.open_new(last_dialog_);  // what the change does not fill keeps its last value
    if (!dialog.open_change(rows_[marked_.front()].id)) return;
    view_->run_job_dialog(dialog);
    last_dialog_ = dialog.state();
}

void JobEditorPresenter::remove_jobs() {
    if (marked_.empty()) return;
    const std::string text = marked_.size() == 1 ? tr("Soll der Job wirklich entfernt werden?")
                                                 : tr("Sollen die Jobs wirklich entfernt werden?");
    if (!env_.dialogs.ask_yes_no(tr("Entfernen"), text, gui::Answer::no)) return;
    std::vector<int> ids;
    for (const std::size_t r : marked_) ids.push_back(rows_[r].id);
    // From the back, so removing one job does not move the others still to be removed.
    std::ranges::sort(ids, std::greater<>());
    for (const int id : ids)
        if (id >= 0 && static_cast<std::size_t>(id) < jobs_.size())
            jobs_.erase(static_cast<std::size_t>(id));
    renumber();
    redraw();
}

void JobEditorPresenter::set_active(bool active) {
    if (marked_.empty()) return;
    if (marked_.size() > 1) {
        const bool yes =
            active ? env_.dialogs.ask_yes_no(tr("Aktivieren"),
                                             tr("Sollen alle ausgewählten Jobs aktiviert werden?"),
                                             gui::Answer::no)
                   : env_.dialogs.ask_yes_no(
                         tr("Deaktivieren"),
                         tr("Sollen alle ausgewählten Jobs deaktiviert werden?"), gui::Answer::no);
        if (!yes) return;
    }
    for (const std::size_t r : marked_) {
        const int id = rows_[r].id;
        if (id >= 0 && static_cast<std::size_t>(id) < jobs_.size())
            jobs_[static_cast<std::size_t>(id)].activ = active;
    }
    redraw();
}

void JobEditorPresenter::export_jobs() {
    bool only_marked = false;
    if (!marked_.empty()) {
        const gui::Answer a =
            env_.dialogs.show({gui::Icon::question, tr("Bestätigen"), export_question(),
                               gui::Buttons::yes_no_cancel, gui::Answer::yes, false});
        if (a == gui::Answer::cancel) return;
        only_marked = a == gui::Answer::no;
    }
    gui::FileRequest request;
    request.caption = tr("Export");
    request.filter = jobs_filter();
    request.suggested_name = "jobs.jobs";
    const auto path = env_.files.save_file(request);
    if (!path) return;
    Tda chosen;
    if (only_marked) {
        for (const std::size_t r : marked_) {
            const int id = rows_[r].id;
            if (id >= 0 && static_cast<std::size_t>(id) < jobs_.size())
                chosen.push_back(jobs_[static_cast<std::size_t>(id)]);
        }
    } else {
        chosen = jobs_;
    }
    if (!write_file(*path, encode_stored_job_list(chosen)))
        env_.dialogs.error(tr("Fehler"),
                           failure_text(tr("Error in ExportJobs: "), "EFCreateError",
                                        tr("Die Datei kann nicht erstellt werden: ") + *path));
}

std::string JobEditorPresenter::import_hint(const std::string& name) const {
    return jobs_.index_of(utf8_to_ansi(name)) >= 0 ? tr("ACHTUNG: Name wird bereits verwendet!")
                                                   : tr("Bereit zum Import!");
}

void JobEditorPresenter::import_jobs() {
    import_rows_.clear();
    gui::FileRequest request;
    request.caption = tr("Import");
    request.filter = jobs_filter();
    const auto path = env_.files.open_file(request);
    if (!path) {
        refresh();
        return;
    }
    const auto bytes = read_file(*path);
    if (!bytes) {
        env_.dialogs.error(tr("Fehler"), tr("Die Datei kann nicht geöffnet werden: ") + *path);
        refresh();
        return;
    }
    auto parsed = decode_stored_job_list(*bytes);
    if (!parsed) {
        env_.dialogs.error(tr("Fehler"), parsed.error().message());
        refresh();
        return;
    }
    import_list_ = std::move(*parsed);
    for (const TSched& job : import_list_) {
        const std::string name = ansi_to_utf8(job.name);
        import_rows_.push_back({name, ansi_to_utf8(job.timetxt), import_hint(name), true});
    }
    import_mode_ = true;
    refresh();
}

void JobEditorPresenter::set_import_checked(std::size_t row, bool checked) {
    if (row < import_rows_.size()) import_rows_[row].checked = checked;
}

void JobEditorPresenter::check_all_imports(bool checked) {
    for (auto& r : import_rows_) r.checked = checked;
    refresh();
}

void JobEditorPresenter::rename_import(std::size_t row, const std::string& name) {
    if (row >= import_rows_.size()) return;
    ImportRow& r = import_rows_[row];
    const int at = import_list_.index_of(utf8_to_ansi(r.name));
    if (at >= 0) import_list_[static_cast<std::size_t>(at)].name = utf8_to_ansi(name);
    r.name = name;
    r.hint = import_hint(name);
    refresh();
}

void JobEditorPresenter::accept_import() {
    if (!import_mode_) return;
    for (const ImportRow& r : import_rows_) {
        if (!r.checked) continue;
        const int at = import_list_.index_of(utf8_to_ansi(r.name));
        if (at < 0) continue;
        TSched copy = import_list_[static_cast<std::size_t>(at)];
        copy.name = utf8_to_ansi(r.name);
        jobs_.push_back(std::move(copy));
    }
    renumber();
    leave_import_mode();
    redraw();
}

void JobEditorPresenter::cancel_import() {
    if (!import_mode_) return;
    leave_import_mode();
    refresh();
}

void JobEditorPresenter::leave_import_mode() {
    import_mode_ = false;
    import_rows_.clear();
    import_list_.clear();
}

void JobEditorPresenter::autologon_settings() {
    if (!view_) return;
    AutologonPresenter dialog(jobs_, env_.clock);
    dialog.set_domain(last_domain_);
    dialog.open();
    view_->run_autologon_dialog(dialog);
    last_domain_ = dialog.state().domain;
}

bool JobEditorPresenter::close() {
    transfer_ = false;
    const bool empty = rows_.empty();
    const gui::Answer a = env_.dialogs.show({gui::Icon::question, tr("Bestätigen"),
                                             empty ? close_empty_question() : close_question(),
                                             gui::Buttons::yes_no_cancel, gui::Answer::yes, false});
    if (a == gui::Answer::cancel) return false;
    if (a == gui::Answer::yes) {
        transfer_ = true;
    } else if (!empty) {
        const bool leave =
            env_.dialogs.show({gui::Icon::warning, tr("Sicherheitsabfrage"),
                               tr("ACHTUNG! Wenn Sie den Zeitplaner verlassen werden bereits "
                                  "erstellte Jobs nicht gespeichert.\nWollen Sie den Zeitplaner "
                                  "wirklich verlassen?"),
                               gui::Buttons::yes_no, gui::Answer::no, false}) == gui::Answer::yes;
        if (!leave) return false;
    }
    save();
    return true;
}

}  // namespace zv::console
