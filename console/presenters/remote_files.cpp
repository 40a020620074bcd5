#include "console/presenters/remote_files.h"

#include <algorithm>
#include <ctime>
#include <fstream>
#include <iterator>
#include <system_error>

#include "base/text.h"
#include "common/command_words.h"
#include "common/keys.h"
#include "control/ufunc.h"
#include "gui/translate.h"
#include "stores/registry.h"

namespace zv::console {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr const char* kJobExportPath = "/tmp/zvjobs.jobs";
constexpr const char* kJobImportPath = "/tmp/zvcons.jobs";
constexpr const char* kLogPath = "zvsrvdbg.log";

std::string local_time_text(std::chrono::system_clock::time_point tp, bool with_time) {
    const std::time_t t = std::chrono::system_clock::to_time_t(tp);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, with_time ? "%d.%m.%Y %H:%M:%S" : "%d.%m.%Y", &tm);
    return buf;
}

std::optional<std::chrono::system_clock::time_point> file_time(const fs::path& path) {
    std::error_code ec;
    const auto t = fs::last_write_time(path, ec);
    if (ec) return std::nullopt;
    return std::chrono::time_point_cast<std::chrono::system_clock::duration>(
        std::chrono::file_clock::to_sys(t));
}

// The log as the window shows it: the PC writes UTF-8; older PCs wrote Windows-1252.
std::string log_text_of(const std::vector<std::uint8_t>& bytes) {
    std::string s(bytes.begin(), bytes.end());
    return is_valid_utf8(s) ? s : ansi_to_utf8(s);
}

// Drops the session when the flow ends, however it ends.
struct SessionGuard {
    platform::FtpClient& ftp;
    ~SessionGuard() { ftp.disconnect(); }
};

}  // namespace

// ---- core adapter ---------------------------------------------------------------------

std::optional<StationEntry> ConsoleStations::station(const std::string& computer_name) const {
    return console_.station(computer_name);
}
bool ConsoleStations::send_command(std::string_view code, const std::string& data_utf8,
                                   Target target, const std::vector<std::string>& marked) {
    return console_.send_command(code, data_utf8, target, marked);
}
void ConsoleStations::row_hint(const std::string& computer_name, const std::string& hint) {
    console_.show_row_hint(computer_name, hint);
}

platform::FtpSettings station_ftp_settings() {
    platform::FtpSettings s;
    s.user = key(KeyName::FtpUser);
    s.password = key(KeyName::FtpPassword);
    return s;
}

std::unique_ptr<platform::FtpClient> console_file_client(const Console& console,
                                                         platform::SealedClientSettings sealed,
                                                         platform::FtpSettings ftp) {
    const ConsoleKeys* keys = console.keys();
    if (!keys) return platform::make_curl_ftp_client(std::move(ftp));
    const platform::StationKeyLookup lookup = [&console](const std::string& host) {
        return console.station_key_at(host);
    };
    return platform::make_station_file_client(
        platform::make_sealed_file_client(keys->console(), keys->grant(), lookup, sealed),
        platform::make_curl_ftp_client(std::move(ftp)), lookup);
}

std::string status_column(std::int32_t protection_state) {
    return protection_state == 1   ? gui::tr_noop("Aktiviert")
           : protection_state == 0 ? gui::tr_noop("Deaktiviert")
                                   : gui::tr_noop("unbekannt");
}

Result<std::vector<std::uint8_t>, JobListError> rewrite_job_accounts(
    std::span<const std::uint8_t> stored, const std::string& from, const std::string& own_name,
    const std::string& to) {
    auto jobs = decode_stored_job_list(stored);
    if (!jobs) return Unexpected(jobs.error());
    for (auto& job : *jobs) {
        const auto slash = job.usrname.find('\\');
        // No backslash means no computer part: nothing to move (an empty source name must
        // not match every such account).
        if (slash == std::string::npos || slash == 0) continue;
        const std::string machine = job.usrname.substr(0, slash);
        if (machine == from || machine == own_name) job.usrname = to + job.usrname.substr(slash);
    }
    return encode_stored_job_list(*jobs);
}

fs::path installer_folder(const platform::StationPaths& paths) {
    std::error_code ec;
    // Reading a store that is not there would create one on the console's own PC.
    if (!fs::exists(paths.registry_db(), ec)) return DefaultInstallFolder(paths);
    return ServiceInstallFolder(paths, platform::Registry(paths.registry_db())).path;
}

std::optional<fs::path> find_installer(const fs::path& folder) {
    std::optional<fs::path> best;
    std::optional<std::chrono::system_clock::time_point> best_time;
    std::error_code ec;
    for (fs::recursive_directory_iterator
             it(folder, fs::directory_options::skip_permission_denied, ec),
         end;
         !ec && it != end; it.increment(ec)) {
        const auto name = it->path().filename().string();
        if (!it->is_regular_file(ec) || name.rfind("zorvik-station_", 0) != 0 || name.size() < 4 ||
            name.compare(name.size() - 4, 4, ".deb") != 0)
            continue;
        const auto t = file_time(it->path());
        if (t && (!best_time || *t > *best_time)) {
            best = it->path();
            best_time = t;
        }
    }
    return best;
}

// ---- job lists ------------------------------------------------------------------------

void RemoteFiles::open_scheduler(const ListSelection& selection) {
    const auto focused =
        selection.focused.empty() ? std::nullopt : ctx_.stations.station(selection.focused);
    if (selection.marked.empty() || !focused) {
        ctx_.dialogs.error(kNoPcCaption, kNoPcText);
        return;
    }
    if (status_column(focused->record.protection_state) == "unbekannt") {
        ctx_.dialogs.error(kInactiveCaption, kInactiveText);
        return;
    }
    if (!passes_commit_gate(focused->record.product_version)) {
        ctx_.dialogs.error(kNoSchedulerCaption, kNoSchedulerText);
        return;
    }
    ctx_.stations.send_command(command::kExportJobs, "", Target::Selection, selection.marked);
    ctx_.sleep(1000ms);

    ctx_.ftp.disconnect();
    {
        SessionGuard session{ctx_.ftp};
        std::optional<std::vector<std::uint8_t>> list;
        if (ctx_.ftp.connect(focused->record.station_address))
            if (auto d = ctx_.ftp.download(kJobExportPath)) list = std::move(*d);
        if (list) {
            job_buffer_ = std::move(*list);
            source_pc_ = focused->name();
        } else {
            // The previous buffer stays for the editor.
            source_pc_.clear();
            ctx_.dialogs.error(kConnectionCaption,
                               "Verbindungsfehler zu PC [" + ansi_to_utf8(focused->name()) + "]");
        }
    }
    if (ctx_.editor.edit(job_buffer_)) push_jobs(selection.marked);
}

void RemoteFiles::push_jobs(const std::vector<std::string>& marked) {
    for (const auto& name : marked) {
        const auto entry = ctx_.stations.station(name);
        if (!entry) continue;
        const bool gate = passes_commit_gate(entry->record.product_version);
        if (gate && entry->record.protection_state == 0) {
            // One PC that cannot be reached costs only its own row, not the rest of the walk.
            if (const auto error = push_jobs_to(*entry))
                ctx_.stations.row_hint(name, error->text());
        }
        if (!gate) ctx_.stations.row_hint(name, kGateHint);
        if (status_column(entry->record.protection_state) != gui::tr_noop("Deaktiviert"))
            ctx_.stations.row_hint(name, kStateHint);
    }
}

std::optional<platform::FtpError> RemoteFiles::push_jobs_to(const StationEntry& entry) {
    // Each PC gets its copy rewritten from the buffer itself, which never changes here: a
    // rewrite back could not tell a moved account from one that named the target already.
    auto list =
        rewrite_job_accounts(job_buffer_, source_pc_, utf8_to_ansi(ctx_.own_name), entry.name());
    if (!list)
        return platform::FtpError{std::string(JobListError::class_name()), list.error().message()};
    ctx_.ftp.disconnect();
    SessionGuard session{ctx_.ftp};
    const auto& ip = entry.record.station_address;
    if (auto r = ctx_.ftp.connect(ip); !r) return r.error();
    if (auto r = ctx_.ftp.make_directory("/tmp"); !r) return r.error();
    if (auto r = ctx_.ftp.upload(kJobImportPath, *list); !r) return r.error();
    ctx_.stations.send_command(command::kImportJobs, ip, Target::Address, {});
    return std::nullopt;
}

// ---- installer push ------------------------------------------------------------------------

void RemoteFiles::remote_update(const ListSelection& selection) {
    UpdatePresenter presenter(ctx_, selection);
    ctx_.windows.show_update(presenter);
    presenter.close();
}

UpdatePresenter::UpdatePresenter(RemoteFilesContext& ctx, const ListSelection& selection)
    : ctx_(ctx) {
    if (auto found = find_installer(ctx_.install_folder)) set_installer(*found);
    const std::string own = utf8_to_ansi(ctx_.own_name);
    for (const auto& name : selection.rows) {
        const auto e = ctx_.stations.station(name);
        if (!e || !passes_commit_gate(e->record.product_version) ||
            status_column(e->record.protection_state) != gui::tr_noop("Deaktiviert") ||
            e->name() == own || !e->record.authenticated)
            continue;
        targets_.push_back({e->name(),
                            version_column(e->record.product_version),
                            e->record.station_address,
                            true,
                            {}});
    }
}

std::string UpdatePresenter::file_label() const {
    return installer_.empty() ? kUnknownLabel : installer_.string();
}
std::string UpdatePresenter::date_label() const {
    return installer_.empty() ? kUnknownLabel : date_;
}

void UpdatePresenter::set_installer(const fs::path& path) {
    installer_ = path;
    const auto t = file_time(path);
    date_ = t ? local_time_text(*t, true) : std::string(kUnknownLabel);
}

void UpdatePresenter::set_checked(std::size_t row, bool checked) {
    if (row < targets_.size()) targets_[row].checked = checked;
}

void UpdatePresenter::pick_file() {
    gui::FileRequest request;
    request.caption = gui::tr_noop("Updatedatei");
    request.directory = ctx_.install_folder.string();
    request.filter = gui::tr_noop("Installationspaket (*.deb);;Alle Dateien (*)");
    const auto chosen = ctx_.files.open_file(request);
    if (!chosen || chosen->empty()) return;
    set_installer(*chosen);
    notify();
}

void UpdatePresenter::notify() {
    if (view_) view_->changed();
}

void UpdatePresenter::hint(std::size_t row, std::string text) {
    targets_[row].hint = std::move(text);
    notify();
    if (view_) view_->process_events();
}

void UpdatePresenter::start() {
    if (!start_enabled()) return;
    running_ = true;
    cancelled_ = false;
    progress_ = 0;
    const std::string file_name = installer_.filename().string();
    std::optional<std::vector<std::uint8_t>> bytes;
    platform::FtpError read_error;
    const auto read = [&]() -> bool {
        if (bytes) return true;
        std::ifstream in(installer_, std::ios::binary);
        if (!in.is_open()) {
            read_error = {"FileReadError",
                          "Datei kann nicht geöffnet werden: " + installer_.string()};
            return false;
        }
        std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(in)),
                                       std::istreambuf_iterator<char>());
        if (in.bad()) {
            read_error = {"FileReadError",
                          "Datei kann nicht gelesen werden: " + installer_.string()};
            return false;
        }
        bytes = std::move(data);
        return true;
    };
    std::size_t total = 0, done = 0;
    for (const auto& t : targets_) total += t.checked ? 1 : 0;

    for (std::size_t row = 0; row < targets_.size() && !cancelled_; ++row) {
        if (!targets_[row].checked) continue;
        hint(row, kHintConnecting);
        const auto step = [&]() -> std::optional<platform::FtpError> {
            ctx_.ftp.disconnect();
            SessionGuard session{ctx_.ftp};
            if (auto r = ctx_.ftp.connect(targets_[row].address); !r) return r.error();
            if (auto r = ctx_.ftp.make_directory("/client"); !r) return r.error();
            if (!read()) return read_error;
            hint(row, kHintSending);
            const platform::FtpProgress progress = [&](std::uint64_t sent, std::uint64_t size) {
                const double part =
                    size ? static_cast<double>(sent) / static_cast<double>(size) : 0.0;
                progress_ = static_cast<int>(1000.0 * (static_cast<double>(done) + part) /
                                             static_cast<double>(total));
                notify();
                if (view_) view_->process_events();
                return !cancelled_;
            };
            if (auto r = ctx_.ftp.upload("/client/" + file_name, *bytes, progress); !r)
                return r.error();
            return std::nullopt;
        }();
        hint(row, step ? step->text() : std::string(kHintSent));
        ++done;
        progress_ = static_cast<int>(1000 * done / total);
        notify();
    }
    if (!cancelled_ && total > 0) {
        ctx_.sleep(2000ms);
        for (std::size_t row = 0; row < targets_.size(); ++row) {
            if (!targets_[row].checked) continue;
            // Also after a failed upload: the PC may hold the file from an earlier run.
            ctx_.stations.send_command(command::kRunSetup, targets_[row].address + ";" + file_name,
                                       Target::Address, {});
            hint(row, kHintInstalling);
        }
    }
    running_ = false;
    notify();
}

void UpdatePresenter::close() {
    cancelled_ = true;
    targets_.clear();
    notify();
}

// ---- service log -------------------------------------------------------------------------

void RemoteFiles::fetch_log(const ListSelection& selection) {
    if (selection.marked.empty()) {
        ctx_.dialogs.error(kLogNoPcCaption, kLogNoPcText);
        return;
    }
    const auto error = log_.fetch(selection);
    ctx_.windows.show_log(log_, selection);
    if (error) ctx_.dialogs.error(kErrorCaption, error->text());
}

namespace {
std::optional<StationEntry> focused_entry(RemoteFilesContext& ctx, const ListSelection& selection) {
    const std::string& name =
        selection.focused.empty() ? selection.marked.front() : selection.focused;
    return ctx.stations.station(name);
}
}  // namespace

std::optional<platform::FtpError> LogPresenter::fetch(const ListSelection& selection) {
    if (selection.marked.empty()) return platform::FtpError{gui::tr_noop("Auswahl"), kLogNoPcText};
    const auto entry = focused_entry(ctx_, selection);
    if (!entry) return platform::FtpError{gui::tr_noop("Auswahl"), kLogNoPcText};
    ctx_.ftp.disconnect();
    SessionGuard session{ctx_.ftp};
    if (auto r = ctx_.ftp.connect(entry->record.station_address); !r) return r.error();
    auto log = ctx_.ftp.download(kLogPath);
    if (!log) return log.error();
    name_ = ansi_to_utf8(entry->name());
    caption_ = gui::fill_in(gui::translate("zvcons", "LogViewer [%1]"), {name_});
    text_ = log_text_of(*log);
    notify();
    return std::nullopt;
}

void LogPresenter::empty(const ListSelection& selection) {
    const auto entry = selection.marked.empty() ? std::nullopt : focused_entry(ctx_, selection);
    if (!entry) {
        ctx_.dialogs.error(kLogNoPcCaption, kLogNoPcText);
        return;
    }
    ctx_.ftp.disconnect();
    SessionGuard session{ctx_.ftp};
    std::optional<platform::FtpError> error;
    if (auto r = ctx_.ftp.connect(entry->record.station_address); !r)
        error = r.error();
    else if (auto u = ctx_.ftp.upload(kLogPath, {}); !u)
        error = u.error();
    if (error) {
        ctx_.dialogs.error(kErrorCaption, error->text());
        return;
    }
    name_ = ansi_to_utf8(entry->name());
    caption_ = gui::fill_in(gui::translate("zvcons", "LogViewer [%1]"), {name_});
    text_.clear();
    notify();
}

void LogPresenter::save(const std::string& window_text) {
    gui::FileRequest request;
    request.caption = "Log speichern";
    request.filter = gui::tr_noop("Logdateien (*.log)");
    request.suggested_name =
        "zvsrvdbg-" + name_ + "-" + local_time_text(ctx_.clock.now(), false) + ".log";
    auto chosen = ctx_.files.save_file(request);
    if (!chosen || chosen->empty()) return;
    fs::path path = *chosen;
    if (!path.has_extension()) path += ".log";
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(window_text.data(), static_cast<std::streamsize>(window_text.size()));
    out.close();
    if (!out)
        ctx_.dialogs.error(kErrorCaption, "Datei kann nicht geschrieben werden: " + path.string());
}

}  // namespace zv::console
