#include "manager/job_editor_presenter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "base/datetime.h"
#include "base/text.h"
#include "common/queue_records.h"
#include "control/tools.h"
#include "control/ufunc.h"
#include "gui/translate.h"
#include "platform/local_queues.h"

namespace zv::manager {
namespace fs = std::filesystem;
using platform::Hive;

namespace {

constexpr const char* kCtx = "JobEditor";
std::string tr(const char* text) { return gui::translate(kCtx, text); }

constexpr const char* kSupportLine =
    "Nähere Informationen zu der Fehlermeldung erhalten Sie beim Support der Firma nlt-systems";
// Error classes named in the failure boxes.
constexpr const char* kRegistryClass = "ERegistryException";
constexpr const char* kOpenClass = "EFOpenError";
constexpr const char* kCreateClass = "EFCreateError";

constexpr const char* kJobsFilter = gui::tr_noop("zorvik Jobs (*.jobs);;Alle Dateien (*)");
// Programs carry no suffix here, so both entries show every file.
constexpr const char* kProgramFilter = gui::tr_noop("Anwendungen (*);;Alle Dateien (*)");

std::string ansi(const std::string& utf8) { return utf8_to_ansi(utf8); }
std::string utf8(const std::string& ansi_text) { return ansi_to_utf8(ansi_text); }

int clamp(int v, int lo, int hi) { return std::min(std::max(v, lo), hi); }

std::string two(int v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02d", v);
    return buf;
}

std::string registry_text(platform::RegistryError e) {
    return e == platform::RegistryError::Missing
               ? gui::tr_noop("Schlüssel oder Wert nicht vorhanden")
               : gui::tr_noop("Registrierung nicht lesbar oder nicht schreibbar");
}

std::optional<std::vector<std::uint8_t>> read_whole(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return bytes;
}

}  // namespace

// ---- Texts of the tree ---------------------------------------------------------------------

std::string job_node_text(const TSched& job) {
    return "\"" + utf8(job.name) + "\" " + utf8(job.timetxt);
}

std::string time_text(TDateTime when, bool seconds) {
    const auto f = decode_date_time(when);
    if (!f) return {};
    std::string s = two(f->hour) + ":" + two(f->minute);
    if (seconds) s += ":" + two(f->second);
    return s;
}

std::string last_run_text(TDateTime when) {
    static constexpr std::array<const char*, 12> kMonths = {
        gui::tr_noop("Jan"), gui::tr_noop("Feb"), gui::tr_noop("Mär"), gui::tr_noop("Apr"),
        gui::tr_noop("Mai"), gui::tr_noop("Jun"), gui::tr_noop("Jul"), gui::tr_noop("Aug"),
        gui::tr_noop("Sep"), gui::tr_noop("Okt"), gui::tr_noop("Nov"), gui::tr_noop("Dez")};
    if (when == 0) return {};
    const auto f = decode_date_time(when);
    if (!f) return {};
    return two(f->day) + "." + tr(kMonths[static_cast<std::size_t>(f->month - 1)]) + "." +
           std::to_string(f->year);
}

std::array<DetailLine, 7> job_detail_lines(const TSched& job) {
    const std::string unknown = tr("*Unbekannt*");
    std::array<DetailLine, 7> l;
    l[0] = {tr("Benutzer:  ") + (job.usrname.empty() ? unknown : utf8(job.usrname)), JobIcon::user};
    l[1] = {
        tr("Anwendung: ") + (job.run.empty() ? unknown : utf8(job.run) + " " + utf8(job.runparas)),
        JobIcon::program};
    l[2] = {job.runonce ? tr("Startzeit: Bei Rechnerstart.")
                        : tr("Startzeit: ") + time_text(job.stime, true),
            JobIcon::clock};
    l[3] = {tr("Dauer: ") + tr(duration_text(job.runtime).c_str()), JobIcon::clock};
    const std::string last = last_run_text(job.lastacdate);
    l[4] = {last.empty() ? tr("Letze Ausführung: Job wurde noch nie ausgeführt.")
                         : tr("Letze Ausführung: ") + last,
            JobIcon::clock};
    if (job.shutdown == 1)
        l[5] = {tr("Computer:  Nach Jobende ausschalten."), JobIcon::power_off};
    else if (job.shutdown == 2)
        l[5] = {tr("Computer:  Nach Jobende neustarten."), JobIcon::restart};
    else
        l[5] = {"", JobIcon::none};
    l[6] = job.lock
               ? DetailLine{tr("Sicherheit:  Tastur und Maus werden gesperrt."), JobIcon::locked}
               : DetailLine{tr("Sicherheit:  Tastur und Maus werden nicht gesperrt."),
                            JobIcon::unlocked};
    return l;
}

JobEditorDeps default_job_editor_deps(const platform::Registry& registry,
                                      const platform::StationPaths& paths, gui::Dialogs& dialogs,
                                      gui::FileDialogs& files, gui::Clock& clock) {
    JobEditorDeps d;
    d.registry = &registry;
    d.paths = paths;
    d.dialogs = &dialogs;
    d.files = &files;
    d.clock = &clock;
    d.file_exists = [](const std::string& path) {
        std::error_code ec;
        return fs::is_regular_file(path, ec);
    };
    d.check_credentials =
        platform::pam_credential_checker(platform::CredentialSettings::load(paths));
    d.current_account = [] { return UserDomain() + "\\" + UserName(); };
    d.autologon = platform::AutologonSettings::load(paths);
    return d;
}

// ---- Presenter -----------------------------------------------------------------------------

JobEditorPresenter::JobEditorPresenter(JobEditorDeps deps) : deps_(std::move(deps)) {}

TDateTime JobEditorPresenter::now() const {
    const auto t = deps_.clock ? deps_.clock->now() : std::chrono::system_clock::now();
    return to_tdatetime(t).value_or(0);
}

std::string JobEditorPresenter::today() const {
    const auto f = decode_date_time(now());
    if (!f) return {};
    return two(f->day) + "." + two(f->month) + "." + std::to_string(f->year);
}

void JobEditorPresenter::changed() {
    if (on_change) on_change();
}

void JobEditorPresenter::failure(const char* operation, const std::string& class_name,
                                 const std::string& text) {
    // Two blank lines before the support line: the break pairs of the original text.
    deps_.dialogs->error(tr("Fehler"), std::string("Error in ") + operation + ": " + class_name +
                                           " - " + text + "\n\n" + tr(kSupportLine));
}

void JobEditorPresenter::open() {
    state_.nodes.clear();
    state_.selected.reset();
    state_.selected_line = -1;
    load_jobs();
    state_.page = DetailsPage::details;
    reset_fields();
    state_.save_enabled = false;
    state_.front = Front::jobs;
    state_.details_visible = false;
    changed();
}

bool JobEditorPresenter::load_jobs() {
    auto stored = deps_.registry->read_binary(Hive::LocalMachine, kSettingsKey, kJobsValue);
    if (!stored) {
        if (stored.error() == platform::RegistryError::Missing) return true;
        jobs_.clear();
        failure("LoadJobs", kRegistryClass, registry_text(stored.error()));
        return false;
    }
    auto list = decode_stored_job_list(*stored);
    if (!list) {
        jobs_.clear();
        failure("LoadJobs", std::string(JobListError::class_name()), list.error().message());
        return false;
    }
    jobs_ = std::move(*list);
    for (std::size_t i = 0; i < jobs_.size(); ++i) {
        jobs_[i].id = static_cast<std::int32_t>(i);
        add_node(jobs_[i]);
    }
    return true;
}

bool JobEditorPresenter::save_to_registry() {
    Tda list;
    for (const auto& n : state_.nodes) list.push_back(n.job);
    auto written = deps_.registry->write_binary(Hive::LocalMachine, kSettingsKey, kJobsValue,
                                                encode_stored_job_list(list));
    if (!written) {
        failure("Save2Reg", kRegistryClass, registry_text(written.error()));
        return false;
    }
    return true;
}

void JobEditorPresenter::add_node(TSched job) { state_.nodes.push_back({std::move(job), false}); }

std::optional<std::size_t> JobEditorPresenter::find_job_node(const std::string& name) const {
    const std::string wanted = ansi(name);
    for (std::size_t i = 0; i < state_.nodes.size(); ++i)
        if (state_.nodes[i].job.name == wanted) return i;
    return std::nullopt;
}

void JobEditorPresenter::select(std::optional<std::size_t> node, int line) {
    if (node && *node >= state_.nodes.size()) node.reset();
    state_.selected = node;
    state_.selected_line = node ? clamp(line, -1, 6) : -1;
    changed();
}

void JobEditorPresenter::set_exported(std::size_t node, bool on) {
    if (node >= state_.nodes.size()) return;
    state_.nodes[node].exported = on;
    changed();
}

// ---- Fields --------------------------------------------------------------------------------

void JobEditorPresenter::reset_fields() {
    JobFields f;
    f.start_time = time_text(now());
    state_.fields = f;
    state_.header.clear();
    update_time_info();
}

void JobEditorPresenter::update_time_info() {
    state_.fields.summary = schedule_text(state_.fields.schedule(), today());
    state_.save_enabled = true;
}

void JobEditorPresenter::field_changed() {
    state_.save_enabled = true;
    changed();
}

void JobEditorPresenter::schedule_changed() {
    update_time_info();
    changed();
}

void JobEditorPresenter::update_header() {
    state_.header = state_.fields.name + (state_.fields.active ? " (Aktiv)" : " (Inaktiv)");
}

void JobEditorPresenter::new_job() {
    state_.details_visible = true;
    state_.page = DetailsPage::details;
    state_.selected.reset();
    state_.selected_line = -1;
    reset_fields();
    state_.header = tr("Neuer Job");
    state_.fields.name = tr("Neuer Job");
    update_time_info();
    reload_jobs_ = true;
    changed();
}

void JobEditorPresenter::fill_fields(const TSched& job) {
    JobFields f;
    fill_job_form(f, job);
    // Run once shows "bis Prozess beendet", whatever the record holds.
    if (job.runonce) f.duration = 6;
    state_.fields = f;
    state_.header = f.name;
}

void JobEditorPresenter::edit() {
    if (!state_.selected) return;
    state_.details_visible = true;
    fill_fields(state_.nodes[*state_.selected].job);
    state_.page = DetailsPage::details;
    state_.save_enabled = false;
    changed();
}

void JobEditorPresenter::set_name(const std::string& text) {
    state_.fields.name = text;
    update_header();
    field_changed();
}
void JobEditorPresenter::set_active(bool on) {
    state_.fields.active = on;
    update_header();
    field_changed();
}
void JobEditorPresenter::set_run(const std::string& text) {
    state_.fields.run = text;
    field_changed();
}
void JobEditorPresenter::set_params(const std::string& text) {
    state_.fields.params = text;
    field_changed();
}
void JobEditorPresenter::set_user(const std::string& text) {
    state_.fields.user = text;
    field_changed();
}
void JobEditorPresenter::set_password(const std::string& text) {
    state_.fields.password = text;
    field_changed();
}
void JobEditorPresenter::set_interval(int index) {
    if (state_.fields.run_once) return;  // the list is disabled
    state_.fields.interval = static_cast<ScheduleInterval>(clamp(index, 0, 2));
    schedule_changed();
}
void JobEditorPresenter::set_start_time(const std::string& text) {
    state_.fields.start_time = text.substr(0, 5);
    schedule_changed();
}
void JobEditorPresenter::set_duration(int index) {
    if (state_.fields.run_once) return;
    state_.fields.duration = clamp(index, 0, 6);
    schedule_changed();
}
void JobEditorPresenter::set_run_once(bool on) {
    JobFields& f = state_.fields;
    f.run_once = on;
    if (on) f.interval = ScheduleInterval::daily;
    f.duration = on ? 6 : 0;
    schedule_changed();
}
void JobEditorPresenter::set_timeout(int minutes) {
    state_.fields.timeout = clamp(minutes, 5, 120);
    field_changed();
}
void JobEditorPresenter::set_lock(bool on) {
    state_.fields.lock = on;
    field_changed();
}
void JobEditorPresenter::set_job_end(int choice) {
    state_.fields.job_end = clamp(choice, 0, 2);
    field_changed();
}
void JobEditorPresenter::set_every_n_days(int n) {
    state_.fields.every_n_days = clamp(n, 1, 9999);
    schedule_changed();
}
void JobEditorPresenter::set_weekday_checked(int day, bool on) {
    if (day < 0 || day > 6) return;
    if (on)
        state_.fields.weekdays |= 1u << day;
    else
        state_.fields.weekdays &= ~(1u << day);
    schedule_changed();
}
void JobEditorPresenter::set_monthly_by_day(bool by_day) {
    state_.fields.monthly_by_day = by_day;
    schedule_changed();
}
void JobEditorPresenter::set_day_of_month(int day) {
    state_.fields.day_of_month = clamp(day, 1, 31);
    schedule_changed();
}
void JobEditorPresenter::set_ordinal(int index) {
    state_.fields.ordinal = clamp(index, 0, 3);
    schedule_changed();
}
void JobEditorPresenter::set_weekday(int index) {
    state_.fields.weekday = clamp(index, 0, 6);
    schedule_changed();
}
void JobEditorPresenter::set_page(DetailsPage page) {
    state_.page = page;
    changed();
}

void JobEditorPresenter::browse() {
    auto file = deps_.files->open_file({tr("Anwendung suchen..."), "", kProgramFilter, ""});
    if (!file) return;
    set_run(*file);
}

void JobEditorPresenter::fill_current_user() {
    set_user(deps_.current_account ? deps_.current_account() : std::string());
}

// ---- Saving a job --------------------------------------------------------------------------

std::optional<TSched> JobEditorPresenter::save_job() {
    const JobForm& form = state_.fields;
    const auto file_exists = [this](const std::string& path) {
        return deps_.file_exists && deps_.file_exists(path);
    };
    if (const auto error = check_job_form(form, file_exists)) {
        if (*error == JobFormError::bad_time) {
            deps_.dialogs->error(tr("Fehler"),
                                 "'" + form.start_time + "' " + tr("ist keine gültige Uhrzeit."));
        } else {
            const JobFormMessage m = job_form_message(*error);
            deps_.dialogs->error(tr(std::string(m.caption).c_str()),
                                 tr(std::string(m.text).c_str()));
        }
        return std::nullopt;
    }
    return job_record(form, now());
}

void JobEditorPresenter::add_job(const TSched& job) {
    if (!state_.selected) {
        add_node(job);
        if (job.name != kAutologinJobName) {
            state_.selected = state_.nodes.size() - 1;
            state_.selected_line = -1;
        }
        return;
    }
    TSched& old = state_.nodes[*state_.selected].job;
    TSched replaced = job;
    replaced.id = old.id;
    old = std::move(replaced);
}

bool JobEditorPresenter::save() {
    auto job = save_job();
    if (!job) return false;
    add_job(*job);
    const bool stored = save_to_registry();
    reload_jobs_ = true;
    state_.save_enabled = false;
    state_.details_visible = false;
    changed();
    return stored;
}

void JobEditorPresenter::cancel_details() {
    state_.details_visible = false;
    changed();
}

// ---- Tool bar ------------------------------------------------------------------------------

void JobEditorPresenter::set_selected_active(bool active) {
    if (!state_.selected) return;
    state_.nodes[*state_.selected].job.activ = active;
    if (state_.details_visible) fill_fields(state_.nodes[*state_.selected].job);
    save_to_registry();
    reload_jobs_ = true;
    changed();
}

void JobEditorPresenter::remove_selected(bool store) {
    if (!state_.selected) return;
    if (!deps_.dialogs->ask_yes_no(tr("Entfernen"), tr("Soll der Job wirklich entfernt werden?"),
                                   gui::Answer::no))
        return;
    state_.nodes.erase(state_.nodes.begin() + static_cast<std::ptrdiff_t>(*state_.selected));
    state_.selected.reset();
    state_.selected_line = -1;
    reset_fields();
    if (store) {
        save_to_registry();
        reload_jobs_ = true;
        state_.save_enabled = false;
        state_.details_visible = false;
    }
    changed();
}

bool JobEditorPresenter::export_to_file() {
    Tda list;
    for (const auto& n : state_.nodes)
        if (n.exported && !n.hidden()) list.push_back(n.job);
    if (auto a = find_job_node(std::string(kAutologinJobName)))
        list.push_back(state_.nodes[*a].job);
    if (list.empty()) {
        deps_.dialogs->error(
            tr("Fehler"),
            tr("Keine Daten für den Export vorhanden.\n"
               "Markieren Sie einen Job oder stellen Sie die Autologin Eigenschaften ein."));
        return false;
    }
    const auto bytes = encode_stored_job_list(list);
    auto file = deps_.files->save_file({tr("Jobs exportieren"), "", kJobsFilter, ""});
    if (!file) return false;
    std::ofstream out(*file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
        failure("Export2File", kCreateClass, tr("Datei kann nicht erstellt werden: ") + *file);
        return false;
    }
    return true;
}

bool JobEditorPresenter::import_file() {
    auto file = deps_.files->open_file({tr("Jobs importieren"), "", kJobsFilter, ""});
    if (!file) return false;
    const auto bytes = read_whole(*file);
    if (!bytes) {
        jobs_.clear();
        failure("ImportJobs", kOpenClass, tr("Datei kann nicht geöffnet werden: ") + *file);
        return false;
    }
    auto list = decode_stored_job_list(*bytes);
    if (!list) {
        jobs_.clear();
        failure("ImportJobs", std::string(JobListError::class_name()), list.error().message());
        return false;
    }
    jobs_ = std::move(*list);
    for (std::size_t i = 0; i < jobs_.size(); ++i) {
        TSched job = jobs_[i];
        job.id = static_cast<std::int32_t>(i);
        jobs_[i].id = job.id;
        if (job.name == kAutologinJobName) {
            while (auto old = find_job_node(std::string(kAutologinJobName))) {
                state_.nodes.erase(state_.nodes.begin() + static_cast<std::ptrdiff_t>(*old));
                if (state_.selected && *state_.selected > *old) --*state_.selected;
            }
        }
        add_node(std::move(job));
    }
    save_to_registry();
    reload_jobs_ = true;
    changed();
    return true;
}

void JobEditorPresenter::close() {
    if (!reload_jobs_) return;
    if (!deps_.dialogs->ask_yes_no(
            tr("Jobs aktualisieren"),
            tr("Sollen die Jobs sofort aktualisiert werden, oder nach dem nächsten Neustart?\n"
               "Werden die Jobs sofort aktualisiert, werden auch alle laufenden Jobs neu "
               "gestartet."),
            gui::Answer::yes))
        return;
    const auto sent = platform::queue_send(
        deps_.paths, kJobReloadQueue, platform::queue_text("reload"), 0, std::chrono::seconds(30));
    // The list is stored either way; the user must know the service takes it only at its next
    // start.
    if (!sent)
        deps_.dialogs->warning(tr("Jobs aktualisieren"),
                               tr("Der Dienst hat die Jobs nicht neu geladen. Sie gelten nach dem "
                                  "nächsten Neustart."));
}

// ---- Credential checks ---------------------------------------------------------------------

void JobEditorPresenter::credential_check(const std::string& user, const std::string& domain,
                                          const std::string& password, bool need_domain) {
    if (user.empty() || password.empty() || (need_domain && domain.empty())) {
        deps_.dialogs->error(tr("Fehler"), tr("Anmeldeinformationen sind unvollständig.\n"
                                              "Es konnte keine Prüfung durchgeführt werden!"));
        return;
    }
    const bool valid =
        deps_.check_credentials && deps_.check_credentials(user, domain, password).has_value();
    if (!valid) {
        deps_.dialogs->error(
            tr("Prüfung fehlgeschlagen"),
            tr("Benutzerdaten sind fehlerhaft. \n"
               "Überprüfen nocheinmal den Benutzernamen, Kennwort und die Anmeldedomain!"));
        return;
    }
    deps_.dialogs->information(tr("Prüfung erfolgreich"), tr("Benutzerdaten sind korrekt!"));
}

void JobEditorPresenter::check_job_account() {
    const std::string& typed = state_.fields.user;
    const auto slash = typed.find('\\');
    const std::string domain = slash == std::string::npos ? std::string() : typed.substr(0, slash);
    const std::string user = slash == std::string::npos ? typed : typed.substr(slash + 1);
    credential_check(user, domain, state_.fields.password, false);
}

void JobEditorPresenter::check_alogon_account() {
    const AlogonFields& a = state_.alogon;
    credential_check(a.user, a.domain, a.password, true);
}

// ---- Auto-logon ----------------------------------------------------------------------------

void JobEditorPresenter::show_alogon() {
    AlogonFields a;
    if (auto at = find_job_node(std::string(kAutologinJobName)))
        a = autologon_form(state_.nodes[*at].job);
    state_.alogon = a;
    state_.front = Front::alogon;
    changed();
}

void JobEditorPresenter::cancel_alogon() {
    state_.front = Front::jobs;
    changed();
}

bool JobEditorPresenter::save_alogon_as_job() {
    const AlogonFields& a = state_.alogon;
    if (auto at = find_job_node(std::string(kAutologinJobName))) {
        fill_autologon_record(state_.nodes[*at].job, a, now());
    } else {
        TSched r;
        r.id = -1;
        fill_autologon_record(r, a, now());
        add_node(r);
    }
    return write_logon_values(a);
}

bool JobEditorPresenter::write_logon_values(const AlogonFields& a) {
    if (!write_logon_settings(*deps_.registry, a)) {
        failure("SaveAloginAsJob", kRegistryClass, registry_text(platform::RegistryError::Failed));
        return false;
    }
    // What logs the account on here: the display manager's automatic logon, when configured.
    if (auto refused = write_display_logon(deps_.autologon, a.enabled ? a.user : std::string())) {
        failure("SaveAloginAsJob", "EAutologon", *refused);
        return false;
    }
    return true;
}

bool JobEditorPresenter::save_alogon() {
    const bool logon_ok = save_alogon_as_job();
    const bool stored = save_to_registry();
    state_.front = Front::jobs;
    changed();
    return logon_ok && stored;
}

}  // namespace zv::manager
