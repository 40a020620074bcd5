#include "console/qt/remote_screenshots.h"

#include <unistd.h>

#include <fstream>
#include <functional>
#include <map>

#include "console/qt/remote_windows.h"
#include "gui/qt_clock.h"
#include "gui/qt_dialogs.h"
#include "gui/screenshot.h"

namespace zv::console {
namespace {

namespace fs = std::filesystem;

// A room of PCs that exists only in this picture.
class SampleStations : public StationAccess {
  public:
    SampleStations() {
        for (int i = 1; i <= 8; ++i) {
            StationEntry e;
            e.record.computer_name =
                "RAUM1-PC" + std::string(i < 10 ? "0" : "") + std::to_string(i);
            e.record.station_address = "10.213.0." + std::to_string(10 + i);
            e.record.product_version = i == 6 ? "398" : "412";
            e.record.protection_state = 0;
            e.record.authenticated = 1;
            entries_[e.name()] = e;
            rows.push_back(e.name());
        }
    }
    std::optional<StationEntry> station(const std::string& name) const override {
        const auto it = entries_.find(name);
        if (it == entries_.end()) return std::nullopt;
        return it->second;
    }
    bool send_command(std::string_view, const std::string&, Target,
                      const std::vector<std::string>&) override {
        return true;
    }
    void row_hint(const std::string&, const std::string&) override {}
    std::vector<std::string> rows;

  private:
    std::map<std::string, StationEntry> entries_;
};

// Answers as the PCs of the picture would: one is switched off, the fourth upload is where
// the picture is taken.
class SampleFtp : public platform::FtpClient {
  public:
    std::function<void()> on_fourth_upload;
    platform::FtpResult<void> connect(const std::string& host) override {
        host_ = host;
        if (host == "10.213.0.13")
            return Unexpected(platform::FtpError{"FtpConnectError", "Verbinden: No route to host"});
        return {};
    }
    platform::FtpResult<void> make_directory(const std::string&) override { return {}; }
    platform::FtpResult<void> upload(const std::string&, std::span<const std::uint8_t> bytes,
                                     const platform::FtpProgress& progress) override {
        if (progress) progress(bytes.size() / 2, bytes.size());
        if (host_ == "10.213.0.14" && on_fourth_upload) {
            on_fourth_upload();
            return Unexpected(platform::FtpError{"FtpCancelled", "Abgebrochen"});
        }
        if (progress) progress(bytes.size(), bytes.size());
        return {};
    }
    platform::FtpResult<std::vector<std::uint8_t>> download(const std::string&,
                                                            const platform::FtpProgress&) override {
        const std::string log =
            "13.12.2026 07:42:10 \"service\" Dienst gestartet (Build 412).\r\n"
            "13.12.2026 07:42:11 \"volume\" C: Schutz aktiviert, 0 Cluster umgeleitet.\r\n"
            "13.12.2026 07:42:11 \"ftp\" Dateiübertragung bereit auf Port 50002.\r\n"
            "13.12.2026 07:55:03 \"docmd\" sendconf von 10.213.0.2\r\n"
            "13.12.2026 08:00:00 \"jobs\" Job 1 (Virenscan) gestartet.\r\n"
            "13.12.2026 08:14:37 \"jobs\" Job 1 (Virenscan) beendet, Rückgabewert 0.\r\n"
            "13.12.2026 09:30:12 \"docmd\" Jobs importiert.\r\n"
            "13.12.2026 09:30:12 Neue Zeitplanerjobs geladen.\r\n"
            "13.12.2026 11:05:47 \"docmd\" 09: Änderungen wurden übernommen.\r\n";
        return std::vector<std::uint8_t>(log.begin(), log.end());
    }
    void disconnect() override { host_.clear(); }
    bool connected() const override { return !host_.empty(); }

  private:
    std::string host_;
};

class NoEditor : public RemoteJobEditor {
  public:
    bool edit(std::vector<std::uint8_t>&) override { return false; }
};

class NoWindows : public RemoteWindows {
  public:
    void show_update(UpdatePresenter&) override {}
    void show_log(LogPresenter&, const ListSelection&) override {}
};

}  // namespace

void remote_screenshots(const fs::path& dir) {
    // A sample installer for the dialog to find, in a folder of this run only.
    const fs::path folder =
        fs::temp_directory_path() / ("zvcons-shots-" + std::to_string(::getpid()));
    std::error_code ec;
    fs::create_directories(folder / "pakete", ec);
    const fs::path installer = folder / "pakete" / "zorvik-station_5.0.412_amd64.deb";
    std::ofstream(installer, std::ios::binary) << std::string(300000, 'x');

    SampleStations stations;
    SampleFtp ftp;
    gui::QtDialogs dialogs;
    gui::QtFileDialogs files;
    gui::QtClock clock;
    NoEditor editor;
    NoWindows windows;
    RemoteFilesContext ctx{stations, ftp,     dialogs,   files,  clock,
                           editor,   windows, "konsole", folder, [](std::chrono::milliseconds) {}};

    {
        UpdatePresenter presenter(ctx, {"", {}, stations.rows});
        UpdateDialog dialog(presenter);
        presenter.set_checked(6, false);
        dialog.changed();
        ftp.on_fourth_upload = [&] { gui::save_screenshot(dialog, dir / "zvcons-update.png"); };
        presenter.start();
    }
    {
        LogPresenter log(ctx);
        (void)log.fetch({"RAUM1-PC02", {"RAUM1-PC02"}, stations.rows});
        LogWindow window(log, {"RAUM1-PC02", {"RAUM1-PC02"}, stations.rows});
        gui::save_screenshot(window, dir / "zvcons-log.png");
    }
    fs::remove_all(folder, ec);
}

}  // namespace zv::console
