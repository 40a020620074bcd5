#pragma once
// The console's file transfers to and from the PCs: a PC's job list fetched, edited and
// pushed to the marked PCs; an installer pushed to many PCs and started there; the service
// log fetched, shown, saved and emptied. Every flow goes through one FTP session, which it
// drops before it connects and again when it ends or fails. No widgets: the update dialog
// and the log window are views on the presenters below.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "common/job_list.h"
#include "console/core/console.h"
#include "console/presenters/job_editor.h"
#include "console/presenters/remote_actions.h"
#include "gui/clock.h"
#include "gui/dialogs.h"
#include "gui/translate.h"
#include "platform/paths.h"
#include "transfer/ftp_client.h"
#include "transfer/sealed_files.h"

namespace zv::console {

// What the flows need of the console core. ConsoleStations adapts the real one.
class StationAccess {
  public:
    virtual ~StationAccess() = default;
    virtual std::optional<StationEntry> station(const std::string& computer_name) const = 0;
    virtual bool send_command(std::string_view code, const std::string& data_utf8, Target target,
                              const std::vector<std::string>& marked) = 0;
    // The row's "Hinweis" column (UTF-8).
    virtual void row_hint(const std::string& computer_name, const std::string& hint) = 0;
};

class ConsoleStations final : public StationAccess {
  public:
    explicit ConsoleStations(Console& console) : console_(console) {}
    std::optional<StationEntry> station(const std::string& computer_name) const override;
    bool send_command(std::string_view code, const std::string& data_utf8, Target target,
                      const std::vector<std::string>& marked) override;
    void row_hint(const std::string& computer_name, const std::string& hint) override;

  private:
    Console& console_;
};

// The file-transfer account of the key settings, with the endpoint's port and our limits.
platform::FtpSettings station_ftp_settings();

// The console's file client: the sealed channel (TCP 50004) for every station whose key the
// table holds, in any mode, and never FTP for those; the FTP endpoint with `ftp` for the
// others, and for all while the console has no keys. Lives no longer than `console`.
std::unique_ptr<platform::FtpClient> console_file_client(
    const Console& console, platform::SealedClientSettings sealed = {},
    platform::FtpSettings ftp = station_ftp_settings());

// The "Status" column: "Aktiviert", "Deaktiviert" or "unbekannt".
std::string status_column(std::int32_t protection_state);

// The stored job list with every job's account moved from one PC to another: an account
// "X\user" whose X equals `from` or `own_name` becomes "`to`\user". Accounts without a
// backslash, and domains, stay. Names compare exactly, as the records hold them.
Result<std::vector<std::uint8_t>, JobListError> rewrite_job_accounts(
    std::span<const std::uint8_t> stored, const std::string& from, const std::string& own_name,
    const std::string& to);

// Where the update dialog looks first: "Path" of the product key in this PC's registry
// store when set, else ROOT/install.
std::filesystem::path installer_folder(const platform::StationPaths& paths);

// The installer a station takes: the newest "zorvik-station_*.deb" in `folder` or below.
std::optional<std::filesystem::path> find_installer(const std::filesystem::path& folder);

// ---- the update dialog ----------------------------------------------------------------

struct UpdateTarget {
    std::string name;     // as the station record holds it (Windows-1252)
    std::string version;  // the "Version" column
    std::string address;
    bool checked = true;
    std::string hint;  // UTF-8
};

class UpdateView {
  public:
    virtual ~UpdateView() = default;
    // Labels, button state, a target's hint or the progress changed: read them back.
    virtual void changed() = 0;
    // Lets the window repaint and take a click on "Abbrechen" during the run.
    virtual void process_events() {}
};

struct RemoteFilesContext;

class UpdatePresenter {
  public:
    UpdatePresenter(RemoteFilesContext& ctx, const ListSelection& selection);

    void set_view(UpdateView* view) { view_ = view; }
    // "Updatedatei:" and "Dateidatum:" ("-unbekannt-" until a file is known).
    std::string file_label() const;
    std::string date_label() const;
    bool start_enabled() const { return !installer_.empty() && !running_; }
    bool running() const { return running_; }
    const std::vector<UpdateTarget>& targets() const { return targets_; }
    void set_checked(std::size_t row, bool checked);
    // Whole run: targets done plus the part of the current upload, 0..1000.
    int progress() const { return progress_; }

    // "...": any file the user picks.
    void pick_file();
    // "Update starten".
    void start();
    // "Abbrechen" while running: the current upload stops and no PC is told to install.
    void cancel() { cancelled_ = true; }
    // The dialog closes: the target list is emptied.
    void close();

  private:
    void set_installer(const std::filesystem::path& path);
    void hint(std::size_t row, std::string text);
    void notify();

    RemoteFilesContext& ctx_;
    UpdateView* view_ = nullptr;
    std::filesystem::path installer_;
    std::string date_;
    std::vector<UpdateTarget> targets_;
    bool running_ = false;
    bool cancelled_ = false;
    int progress_ = 0;
};

// ---- the log window ---------------------------------------------------------------------

class LogView {
  public:
    virtual ~LogView() = default;
    virtual void changed() = 0;  // caption or text
};

class LogPresenter {
  public:
    explicit LogPresenter(RemoteFilesContext& ctx) : ctx_(ctx) {}
    void set_view(LogView* view) { view_ = view; }
    const std::string& caption() const { return caption_; }  // "LogViewer [NAME]"
    const std::string& text() const { return text_; }        // UTF-8, "\r\n" as the PC wrote it
    // Fetches the focused PC's log into the window; the error, if any, for after the window.
    std::optional<platform::FtpError> fetch(const ListSelection& selection);
    // "Log speichern": `window_text` is what the window shows now.
    void save(const std::string& window_text);
    // "Log löschen / erstellen".
    void empty(const ListSelection& selection);

  private:
    void notify() {
        if (view_) view_->changed();
    }
    RemoteFilesContext& ctx_;
    LogView* view_ = nullptr;
    std::string caption_ = "LogViewer";
    std::string text_;
    std::string name_;  // UTF-8
};

// The windows the flows open, modally. The Qt ones live in console/qt.
class RemoteWindows {
  public:
    virtual ~RemoteWindows() = default;
    virtual void show_update(UpdatePresenter& presenter) = 0;
    // `selection`: the rows the window's "Log löschen / erstellen" acts on.
    virtual void show_log(LogPresenter& presenter, const ListSelection& selection) = 0;
};

struct RemoteFilesContext {
    StationAccess& stations;
    platform::FtpClient& ftp;
    gui::Dialogs& dialogs;
    gui::FileDialogs& files;
    gui::Clock& clock;
    RemoteJobEditor& editor;
    RemoteWindows& windows;
    // The console's own computer name (UTF-8).
    std::string own_name;
    // Where the update dialog looks for an installer first.
    std::filesystem::path install_folder;
    // The flows' fixed waits; tests pass one that only records.
    std::function<void(std::chrono::milliseconds)> sleep;
};

class RemoteFiles final : public RemoteActions {
  public:
    explicit RemoteFiles(RemoteFilesContext ctx) : ctx_(std::move(ctx)), log_(ctx_) {}

    void open_scheduler(const ListSelection& selection) override;
    void remote_update(const ListSelection& selection) override;
    void fetch_log(const ListSelection& selection) override;

    // The job buffer (stored form) and the PC it came from (empty after a failed download).
    const std::vector<std::uint8_t>& job_buffer() const { return job_buffer_; }
    const std::string& source_pc() const { return source_pc_; }
    LogPresenter& log() { return log_; }

  private:
    void push_jobs(const std::vector<std::string>& marked);
    std::optional<platform::FtpError> push_jobs_to(const StationEntry& entry);

    RemoteFilesContext ctx_;
    LogPresenter log_;
    std::vector<std::uint8_t> job_buffer_;
    std::string source_pc_;
};

// Texts the flows show (UTF-8).
inline constexpr const char* kNoPcCaption = gui::tr_noop("PC auswählen");
inline constexpr const char* kNoPcText = gui::tr_noop("Bitte wählen Sie zuerst einen PC aus!");
inline constexpr const char* kInactiveCaption = gui::tr_noop("PC nicht aktiv");
inline constexpr const char* kInactiveText =
    gui::tr_noop("Der PC ist nicht aktiv. Jobs können nicht abgerufen werden.");
inline constexpr const char* kNoSchedulerCaption = gui::tr_noop("Keine Zeitplaner Unterstützung");
inline constexpr const char* kNoSchedulerText = gui::tr_noop(
    "Diese Version wird nicht unterstützt. Bitte führen Sie ein Update durch (> Build 223).");
inline constexpr const char* kConnectionCaption = gui::tr_noop("Verbindungsfehler");
inline constexpr const char* kGateHint =
    gui::tr_noop("Fehler: Diese Version unterstützt keinen Zeitplaner.");
inline constexpr const char* kStateHint =
    gui::tr_noop("Fehler: Ungültiger Status. Zeitplaner konnte nicht aktualisiert werden.");
inline constexpr const char* kUnknownLabel = "-unbekannt-";
inline constexpr const char* kHintConnecting = gui::tr_noop("Verbinden....");
inline constexpr const char* kHintSending = gui::tr_noop("Updatedatei wird übertragen.");
inline constexpr const char* kHintSent = gui::tr_noop("Updatedatei erfolgreich übertragen.");
inline constexpr const char* kHintInstalling = gui::tr_noop("Update wird installiert.");
inline constexpr const char* kLogNoPcCaption = gui::tr_noop("Auswahl?");
inline constexpr const char* kLogNoPcText = gui::tr_noop("Kein PC ausgewählt");
// The caption of the error box shown once the log window has closed.
inline constexpr const char* kErrorCaption = "zvcons";

}  // namespace zv::console
