#pragma once
// The status display's logic without a widget: which image and tool tip the tray icon
// shows and whether it is visible, the look for the service until its first status
// record, the notices of a commit, the about box with its 15 s timer, and starting the
// Manager. Every call comes on the window thread; the queue servers hand their messages
// over to it (status_queues.h), so nothing here needs a lock.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "common/queue_records.h"
#include "gui/clock.h"
#include "gui/translate.h"
#include "stores/registry.h"

namespace zv::statusdisplay {

// Images of the icon list, by index.
enum class TrayImage : int {
    ProtectionOn = 0,
    ProtectionOff = 1,
    Configure = 2,    // menu entry "Konfigurieren"
    Information = 3,  // menu entry "Informationen"
    Committing = 4,
};
inline constexpr int kTrayImageCount = 5;

// "zvtray": 0 always shown, 1 never, 2 only while protection is off.
enum class TrayVisibility : std::int32_t { Always = 0, Never = 1, WhileOff = 2 };

inline constexpr const char* kStatusOn = gui::tr_noop("Aktiviert");
inline constexpr const char* kStatusOff = gui::tr_noop("Deaktiviert");

// What the presenter needs of the station besides the registry.
class StationLink {
  public:
    virtual ~StationLink() = default;
    // A process whose program name contains "nltzvsrv" runs.
    virtual bool service_running() = 0;
    // "zvk" to "srvq3"; the record comes back on "statq2". No answer is awaited.
    virtual void request_status() = 0;
    // Starts a program detached in `folder`; false when it could not start.
    virtual bool start_program(const std::filesystem::path& program,
                               const std::filesystem::path& folder) = 0;
};

// What the tray shows. `hint` is the tool tip, already in the user's language.
struct TrayState {
    bool visible = false;
    TrayImage image = TrayImage::ProtectionOff;
    std::string hint;
    bool operator==(const TrayState&) const = default;
};

struct AboutBox {
    bool open = false;
    std::string version;  // "Version:"
    std::string driver;   // "Treiber:"
};

// Texts the presenter hands to the view, translated by the window layer.
struct StatusTexts {
    std::string on = "Schutz ist aktiviert";
    std::string off = "Schutz ist deaktiviert";
    std::string committing = "Änderungen werden übernommen";
};

class StatusPresenter {
  public:
    static constexpr std::chrono::milliseconds kFindPeriod{1000};
    static constexpr std::chrono::milliseconds kAnswerWait{100};
    static constexpr std::chrono::milliseconds kAboutTimeout{15000};

    StatusPresenter(const platform::Registry& registry, StationLink& link, gui::Clock& clock,
                    StatusTexts texts = {});

    // Program start: icon hidden with image 1, "Shutdown Setting" from "shutdown", the
    // look for the service starts.
    void start();

    // "statq2": a tray status record (UTF-8 texts, as decoded by the queue side). A record
    // too short for its layout is dropped there, never here.
    void status_record(const TrayStatusRecord& record);
    // "statq3": "commit", "zvoff", "zvon"; anything else is ignored.
    void notice(const std::string& text);

    // "Konfigurieren" and a double click on the icon.
    void configure();
    // "Informationen".
    void show_about();
    // "S&chließen" or the window's own close.
    void close_about();

    const TrayState& tray() const { return tray_; }
    const AboutBox& about() const { return about_; }
    bool looking_for_service() const;
    bool record_arrived() const { return arrived_; }
    const std::string& driver_version() const { return driver_version_; }
    const std::string& overall_status() const { return overall_status_; }

    // Called after every change of tray() or about(), so the view can follow.
    std::function<void()> on_change;

  private:
    void find_tick();
    void answer_check();
    // Image and hint for a known status (unknown: both stay), then the visibility.
    void show_status(std::optional<bool> protection_on);
    static std::optional<bool> status_of(const std::string& text);
    void changed();

    const platform::Registry& registry_;
    StationLink& link_;
    StatusTexts texts_;
    std::unique_ptr<gui::Timer> find_timer_;
    std::unique_ptr<gui::Timer> answer_timer_;
    std::unique_ptr<gui::Timer> about_timer_;

    TrayState tray_;
    AboutBox about_;
    TrayVisibility visibility_ = TrayVisibility::Always;
    bool searching_done_ = false;
    bool arrived_ = false;
    std::string driver_version_;
    std::string overall_status_;
};

}  // namespace zv::statusdisplay
