#include "statusdisplay/status_presenter.h"

#include "control/ufunc.h"

namespace zv::statusdisplay {

StatusPresenter::StatusPresenter(const platform::Registry& registry, StationLink& link,
                                 gui::Clock& clock, StatusTexts texts)
    : registry_(registry), link_(link), texts_(std::move(texts)) {
    find_timer_ = clock.make_timer([this] { find_tick(); });
    answer_timer_ = clock.make_timer([this] { answer_check(); });
    about_timer_ = clock.make_timer([this] { close_about(); });
}

void StatusPresenter::start() {
    tray_ = TrayState{false, TrayImage::ProtectionOff, {}};
    driver_version_.clear();
    overall_status_.clear();
    arrived_ = false;
    searching_done_ = false;
    // Only an existing "Shutdown Setting" is touched; no "shutdown" leaves it alone.
    const auto choice = ShutdownChoice(registry_);
    if (ShutdownSettingFor(choice) >= 0) SetShutdownSetting(registry_, choice);
    find_timer_->start(kFindPeriod, true);
    changed();
}

bool StatusPresenter::looking_for_service() const { return find_timer_->active(); }

void StatusPresenter::find_tick() {
    if (!link_.service_running()) return;
    link_.request_status();
    // The record comes back on another queue; look for it a little later, never blocking
    // the window thread meanwhile.
    answer_timer_->start(kAnswerWait, false);
}

void StatusPresenter::answer_check() {
    if (!arrived_ || searching_done_) return;
    searching_done_ = true;
    find_timer_->stop();
    const auto mode = TrayIconMode(registry_);
    // 0 and anything unknown: shown, as with no value at all.
    visibility_ = mode == static_cast<std::int32_t>(TrayVisibility::Never) ? TrayVisibility::Never
                  : mode == static_cast<std::int32_t>(TrayVisibility::WhileOff)
                      ? TrayVisibility::WhileOff
                      : TrayVisibility::Always;
    show_status(status_of(overall_status_));
}

std::optional<bool> StatusPresenter::status_of(const std::string& text) {
    if (text == kStatusOn) return true;
    if (text == kStatusOff) return false;
    return std::nullopt;
}

void StatusPresenter::status_record(const TrayStatusRecord& record) {
    driver_version_ = record.driver_version;
    overall_status_ = record.overall_status;
    arrived_ = true;
    // Before the first look has finished the icon stays hidden; its image follows already.
    if (const auto on = status_of(overall_status_)) show_status(*on);
}

void StatusPresenter::notice(const std::string& text) {
    if (text == "commit") {
        tray_.image = TrayImage::Committing;
        tray_.hint = texts_.committing;
        changed();
    } else if (text == "zvoff") {
        show_status(false);
    } else if (text == "zvon") {
        show_status(true);
    }
}

void StatusPresenter::show_status(std::optional<bool> protection_on) {
    if (protection_on) {
        tray_.image = *protection_on ? TrayImage::ProtectionOn : TrayImage::ProtectionOff;
        tray_.hint = *protection_on ? texts_.on : texts_.off;
    }
    // The icon stays hidden until the service has answered once; after that "only while
    // protection is off" follows every change, not only the state at the first answer.
    if (searching_done_) {
        switch (visibility_) {
            case TrayVisibility::Always:
                tray_.visible = true;
                break;
            case TrayVisibility::Never:
                tray_.visible = false;
                break;
            case TrayVisibility::WhileOff:
                tray_.visible = protection_on == false;
                break;
        }
    }
    changed();
}

void StatusPresenter::configure() {
    const std::string folder = InstallPath(registry_);
    if (folder.empty()) return;  // no product key: nothing to start
    const std::filesystem::path dir(folder);
    link_.start_program(dir / "zvkm", dir);  // a missing program fails silently
}

void StatusPresenter::show_about() {
    about_.version = InstalledVersion(registry_);
    about_.driver = driver_version_;
    about_.open = true;
    about_timer_->start(kAboutTimeout, false);
    changed();
}

void StatusPresenter::close_about() {
    about_timer_->stop();
    if (!about_.open) return;
    about_.open = false;
    changed();
}

void StatusPresenter::changed() {
    if (on_change) on_change();
}

}  // namespace zv::statusdisplay
