#include "manager/main_presenter.h"

#include <cstdio>

#include "control/ufunc.h"
#include "gui/translate.h"

namespace zv::manager {

namespace {

std::string tr(const char* text) { return gui::translate("zvkm", text); }

constexpr const char* kProtectedLabel = gui::tr_noop("Das System ist geschützt.");
constexpr const char* kUnprotectedLabel = gui::tr_noop("Das System ist ungeschützt.");
constexpr const char* kActivatedLabel =
    gui::tr_noop("Schutz wird nach dem nächsten Neustart aktiviert");
constexpr const char* kCommittedLabel =
    gui::tr_noop("Das System ist ungeschützt bis zum nächsten Neustart!");
constexpr const char* kBarOn = gui::tr_noop("Schutz aktiv");
constexpr const char* kBarOff = gui::tr_noop("Schutz deaktiviert.");
constexpr const char* kSureLine =
    gui::tr_noop("Wenn Sie nicht sicher sind, klicken Sie auf \"Ja\".");

std::string hex_code(std::uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "$%X", v);
    return buf;
}

}  // namespace

ProtectionView next_view(ProtectionView v, ProtectionEvent event, const std::string& label) {
    switch (event) {
        case ProtectionEvent::ShownProtected:
            v.status_label = tr(kProtectedLabel);
            v.status_bar = tr(kBarOn);
            v.picture = Picture::protected_on;
            v.can_activate = false;
            v.can_deactivate = v.can_commit = true;
            break;
        case ProtectionEvent::ShownUnprotected:
            v.status_label = tr(kUnprotectedLabel);
            v.status_bar = tr(kBarOff);
            v.picture = Picture::unprotected;
            v.can_activate = true;
            v.can_deactivate = v.can_commit = false;
            break;
        case ProtectionEvent::Activated:
            v.status_label = tr(kActivatedLabel);
            v.drive_status.clear();
            v.picture = Picture::pending;
            v.can_activate = false;
            v.can_deactivate = true;
            break;
        case ProtectionEvent::Deactivated:
            v.status_label = label;
            v.picture = Picture::pending;
            v.can_activate = true;
            v.can_deactivate = false;
            break;
        case ProtectionEvent::Committed:
            v.status_label = tr(kCommittedLabel);
            v.drive_status.clear();
            v.status_bar = tr(kBarOff);
            v.picture = Picture::unprotected;
            v.can_activate = true;
            v.can_deactivate = v.can_commit = false;
            break;
    }
    return v;
}

std::string size_text(std::int64_t bytes, char sep) {
    if (bytes < 1024) return gui::fill_in(tr("%1 Bytes"), {std::to_string(bytes)});
    const char* unit = gui::tr_noop(" KB");
    std::int64_t n = bytes;  // the value whose whole and hundredths parts are shown
    if (bytes >= 1024LL * 1024 * 1024) {
        n = bytes / (1024 * 1024);
        unit = gui::tr_noop(" GB");
    } else if (bytes >= 1024 * 1024) {
        n = bytes / 1024;
        unit = gui::tr_noop(" MB");
    }
    const std::int64_t hundredths = n * 100 / 1024;
    char buf[48];
    std::snprintf(buf, sizeof buf, "%lld%c%02lld%s", static_cast<long long>(hundredths / 100), sep,
                  static_cast<long long>(hundredths % 100), unit);
    return buf;
}

std::optional<int> free_percent(std::int64_t free_bytes, std::int64_t total_bytes) {
    if (total_bytes <= 0 || free_bytes < 0) return std::nullopt;
    // Through 128 bits: free x 100 must not overflow on a volume of exabytes.
    return static_cast<int>(static_cast<__int128>(free_bytes) * 100 / total_bytes);
}

std::string selection_word(std::uint32_t selection) {
    switch (selection) {
        case ctl::drive_selection::kUnconfigured:
            return tr("(unkonfiguriert)");
        case ctl::drive_selection::kUnprotected:
            return tr("(nicht schützen)");
        case ctl::drive_selection::kProtected:
            return tr("(zu schützen)");
        default:
            return tr("(Fehler)");
    }
}

namespace {
std::string selection_plain(std::uint32_t selection) {
    switch (selection) {
        case ctl::drive_selection::kUnconfigured:
            return tr("unkonfiguriert");
        case ctl::drive_selection::kUnprotected:
            return tr("nicht schützen");
        case ctl::drive_selection::kProtected:
            return tr("zu schützen");
        default:
            return tr("Fehler");
    }
}
}  // namespace

std::vector<std::string> drive_details(const DriveEntry& d) {
    const bool sized = d.volsize > 0;
    return {tr("Bezeichnung: ") + d.volname + " (" + d.letter + ")",
            tr("Typ: Lokaler Datenträger"),
            tr("Dateisystem: ") + d.filesys,
            tr("Freier Speicher: ") + size_text(d.freesize),
            tr("Gesamtgröße: ") + (sized ? size_text(d.volsize) : tr("unbekannt")),
            tr("Status: ") + selection_plain(d.status)};
}

OverlayUsage overlay_usage(std::string letter, const ctl::ClusterUsageRecord& r) {
    const OverlayShare share = overlay_share(r);
    OverlayUsage u;
    u.letter = std::move(letter);
    u.redirected = share.used;
    u.free_left = share.free_left;
    u.percent_used = share.percent_used;
    u.level = share.level;
    return u;
}

std::string OverlayUsage::text() const {
    std::string t = letter + " " + std::to_string(redirected) + tr(" Cluster geändert, ") +
                    std::to_string(free_left) + tr(" Cluster frei (") +
                    std::to_string(percent_used) + tr(" % belegt)");
    if (level == UsageLevel::warning)
        t += tr(" – bald voll: Änderungen übernehmen oder neu starten");
    if (level == UsageLevel::critical) t += tr(" – fast voll: jetzt übernehmen oder neu starten!");
    return t;
}

std::optional<int> usb_level_of(const std::string& text) {
    if (text == "0") return 0;
    if (text == "02") return 1;
    if (text == "200") return 2;
    if (text == "2") return 3;
    return std::nullopt;
}

// ---- MainPresenter ------------------------------------------------------------------------

MainPresenter::MainPresenter(ManagerEnv& env, DriveFacts facts)
    : env_(env), facts_(std::move(facts)) {}

std::uint32_t MainPresenter::state_of_c() { return env_.calls.DriveGetState("C:"); }

bool MainPresenter::start_checks(bool is_admin, const std::string& name) {
    user_name = name;
    if (!is_admin) {
        env_.dialogs.error(
            kCaption,
            gui::fill_in(tr("Der angemeldete Benutzer [%1] verfügt nicht über ausreichende "
                            "Berechtigungen!"),
                         {name}) +
                "\n" + tr("Wenden Sie sich bitte an Ihren Systemadministrator.") + "\n" +
                tr("Die Anwendung wird beendet."));
        return false;
    }
    const std::uint32_t state = state_of_c();
    if (state > raw(ctl::FilterState::Committing)) {
        ctl::LastErrorRecord e{};
        env_.calls.DriveGetLastError("C:", e);
        const std::string text =
            tr("Der zorvik hat einen Fehler festgestellt! Bitte wenden Sie sich an den Support.") +
            "\n" +
            gui::fill_in(tr("Build:       (%1)\nTreiber:     (%2)\nStatuscode:  (%3)\nFehlercodes: "
                            "(%4),(%5),(%6)"),
                         {InstalledVersion(env_.registry), env_.calls.DriverVersionText(),
                          std::to_string(state), hex_code(e.code), hex_code(e.detail1),
                          hex_code(e.detail2)});
        env_.dialogs.show(
            {gui::Icon::error, tr("Fehler"), text, gui::Buttons::ok, gui::Answer::ok, false});
        return false;
    }
    return true;
}

void MainPresenter::ensure_default_password() {
    if (env_.calls.DigestHex() == kNoPasswordHex) env_.calls.SetPassword(DefaultPassword());
}

void MainPresenter::create() {
    info_.driver_version = env_.calls.DriverVersionText();
    info_.manager_version = env_.calls.ProgramVersionText();
    info_.build = InstalledVersion(env_.registry);
    update_task_ = IsWindows10OrLater(env_.registry);
    view_status();
    check_protect();
    changed();
}

void MainPresenter::view_status() {
    view_.drive_status.clear();
    for (const auto& d : env_.calls.FixedDrives()) {
        const std::string t = env_.calls.DriveModeText(d, tr);
        if (!t.empty()) view_.drive_status += d + " " + t + "\n";
    }
    view_ = next_view(view_, env_.calls.AnyDriveProtected() ? ProtectionEvent::ShownProtected
                                                            : ProtectionEvent::ShownUnprotected);
    usage_ = overlay_usage_all();
    changed();
}

void MainPresenter::apply(ProtectionEvent event, const std::string& label) {
    view_ = next_view(view_, event, label);
    changed();
}

void MainPresenter::check_protect() {
    if (env_.calls.DriveGetSelection("C:") != ctl::drive_selection::kUnconfigured) return;
    const std::string first =
        tr("zorvik hat festgestellt, dass das System noch nicht konfiguriert wurde!") + "\n" +
        tr("Soll zorvik die Konfiguration automatisch vervollständigen?") + "\n\n" + tr(kSureLine);
    if (!env_.dialogs.ask_yes_no(tr("Automatische Konfiguration"), first)) return;
    env_.calls.DriveSetSelection("C:", true);
    const std::string second =
        tr("Soll zorvik nach dem nächsten Windowsstart aktiviert werden?") + "\n\n" + tr(kSureLine);
    env_.calls.SetProtection("C:",
                             env_.dialogs.ask_yes_no(tr("Schutz aktiviert nach Neustart"), second));
}

bool MainPresenter::ask_restart(const std::string& text) {
    if (!env_.dialogs.ask_yes_no(kCaption, text)) return false;
    env_.calls.ShutdownWindows(6);
    return true;
}

void MainPresenter::do_active() {
    std::vector<std::string> chosen;
    for (const auto& d : env_.calls.FixedDrives())
        if (env_.calls.DriveGetSelection(d) == ctl::drive_selection::kProtected)
            chosen.push_back(d);
    if (chosen.empty()) {
        env_.dialogs.error(kCaption, tr("Es wurde kein Laufwerk zum Schützen konfiguriert. "
                                        "Konfigurieren Sie bitte mindestens ein Laufwerk."));
        return;
    }
    if (RebootRequired(env_.registry)) {
        env_.dialogs.error(
            kCaption,
            tr("Eine Aktivierung ist nicht möglich, da Updates einen Neustart erfordern."));
        return;
    }
    bool all = true;
    for (const auto& d : chosen) all &= env_.calls.SetProtection(d, true);
    if (!all) {
        // A drive that refused stays as it was: saying "will be protected" would be untrue.
        env_.dialogs.error(kCaption,
                           tr("Der Schutz konnte nicht für alle Laufwerke aktiviert werden."));
        view_status();
        return;
    }
    apply(ProtectionEvent::Activated);
    if (IsWindows10OrLater(env_.registry)) SetUpdateControl(env_.registry, true);
    env_.system_action(platform::SystemAction::BootStatusPolicy);
    ask_restart(
        tr("Der Schutz wird erst nach dem nächsten Neustart aktiviert. Soll der Rechner jetzt neu "
           "gestartet werden?"));
}

void MainPresenter::open_scheduler() {
    const auto s = state_of_c();
    if (s == raw(ctl::FilterState::Passthrough)) {
        if (open_job_editor) open_job_editor();
    } else if (s == raw(ctl::FilterState::Protected)) {
        env_.dialogs.warning(
            kCaption,
            tr("ACHTUNG!") + "\n" +
                tr("Deaktivieren Sie den zorvik um Änderungen an den Jobs vornehmen zu können."));
    }
}

void MainPresenter::view_drives() {
    const std::string keep = selected() ? selected()->letter : std::string();
    drives_.clear();
    selected_ = -1;
    for (const auto& d : env_.calls.FixedDrives()) {
        DriveEntry e;
        e.letter = d;
        if (facts_)
            if (const auto f = facts_(d)) {
                e.volname = f->label;
                e.filesys = f->filesys;
                e.volsize = f->total;
                e.freesize = f->free;
                e.source = f->source;
            }
        e.status = env_.calls.DriveGetSelection(d);
        if (e.letter == keep) selected_ = static_cast<int>(drives_.size());
        drives_.push_back(std::move(e));
    }
    changed();
}

void MainPresenter::select_drive(int index) {
    selected_ = index >= 0 && index < static_cast<int>(drives_.size()) ? index : -1;
    changed();
}

const DriveEntry* MainPresenter::selected() const {
    return selected_ < 0 ? nullptr : &drives_[static_cast<std::size_t>(selected_)];
}

void MainPresenter::protect_selected() {
    const auto* d = selected();
    if (!d) return;
    const std::string letter = d->letter;
    if (env_.calls.DriveGetState(letter) > raw(ctl::FilterState::Committing)) return;
    const bool protected_now = env_.calls.AnyDriveProtected();
    env_.calls.DriveSetSelection(letter, true);
    if (protected_now) {
        env_.calls.SetProtection(letter, true);
        env_.dialogs.information(kCaption,
                                 tr("Der Schutz für dieses Laufwerk (") + letter +
                                     tr(") wird erst nach dem nächsten Neustart aktiviert."));
    }
    view_drives();
}

void MainPresenter::unprotect_selected() {
    const auto* d = selected();
    if (!d) return;
    const std::string letter = d->letter;
    const auto state = env_.calls.DriveGetState(letter);
    if (state > raw(ctl::FilterState::Committing)) return;
    env_.calls.DriveSetSelection(letter, false);
    env_.calls.SetProtection(letter, false);
    if (state == raw(ctl::FilterState::Protected))
        env_.dialogs.warning(
            kCaption,
            tr("Der Schutz wird für dieses Laufwerk nach dem nächsten Neustart deaktiviert!"));
    view_drives();
}

void MainPresenter::view_filter() {
    usb_level_ = usb_level_of(env_.usb.UsbFilterText());
    changed();
}

void MainPresenter::set_usb_level(int level) {
    if (level < 0 || level > 3) return;
    env_.usb.UsbSetLevel(static_cast<std::uint32_t>(level));
    view_filter();
}

void MainPresenter::load_advanced() {
    tray_mode_ = TrayIconMode(env_.registry);
    const auto c = ShutdownChoice(env_.registry);
    shutdown_choice_ = c == kNoShutdownChoice ? std::nullopt : std::optional<int>(c);
    changed();
}

namespace {
constexpr const char* kStillActive = gui::tr_noop(
    "Die Einstellungen können nicht gespeichert werden, da der zorvik noch aktiv ist.");
}

void MainPresenter::set_tray_mode(int mode) {
    const auto s = state_of_c();
    if (s == raw(ctl::FilterState::Passthrough))
        SetTrayIconMode(env_.registry, mode);
    else if (s == raw(ctl::FilterState::Protected))
        env_.dialogs.error(kCaption, tr(kStillActive));
    load_advanced();
}

void MainPresenter::set_shutdown_choice(int choice) {
    const auto s = state_of_c();
    if (s == raw(ctl::FilterState::Passthrough)) {
        SetShutdownChoice(env_.registry, choice);
        SetShutdownSetting(env_.registry, choice);
    } else if (s == raw(ctl::FilterState::Protected)) {
        env_.dialogs.error(kCaption, tr(kStillActive));
    }
    load_advanced();
}

bool MainPresenter::change_password(const std::string& current, const std::string& fresh,
                                    const std::string& confirm) {
    if (!env_.calls.PasswordMatches(Password::from_utf8(current))) {
        env_.dialogs.error(kCaption, tr("Das aktuelle Kennwort ist nicht korrekt."));
        return false;
    }
    if (fresh.empty()) {
        env_.dialogs.error(
            kCaption,
            tr("Kein neues Kennwort eingegeben. Geben Sie bitte ein neues Kennwort ein."));
        return false;
    }
    if (fresh != confirm) {
        env_.dialogs.error(kCaption, tr("Die Kennwörter stimmen nicht überein."));
        return false;
    }
    if (!env_.calls.SetPassword(Password::from_utf8(fresh))) {
        env_.dialogs.error(kCaption, tr("Das Kennwort konnte nicht geändert werden."));
        return false;
    }
    env_.dialogs.information(kCaption, tr("Das Kennwort wurde geändert."));
    return true;
}

void MainPresenter::set_update_label(std::string text, bool visible) {
    update_label_ = std::move(text);
    update_visible_ = visible;
    changed();
}

bool MainPresenter::update_requested() {
    set_update_label(tr("Starte..."), true);
    if (env_.calls.AnyDriveProtected()) {
        env_.dialogs.error(kCaption, tr("Bitte erst den Zorvik Schutz dauerhaft deaktivieren."));
        set_update_label({}, false);
        return false;
    }
    if (RebootRequired(env_.registry)) {
        ask_restart(
            tr("Ein ausstehender Neustart blockiert die Updates. Wollen Sie jetzt Neustarten?"));
        set_update_label({}, false);
        return false;
    }
    if (!env_.dialogs.ask_yes_no(kCaption,
                                 tr("Sollen Updates installiert werden? Sie können je nach Größe "
                                    "der Updates den Rechner eine Weile nicht benutzen."))) {
        set_update_label({}, false);
        return false;
    }
    env_.system_action(platform::SystemAction::EnableUpdateService);
    SetUpdateControl(env_.registry, false);
    return true;
}

bool MainPresenter::may_close(bool update_running) {
    if (!update_running) return true;
    return env_.dialogs.ask_yes_no(
        kCaption,
        tr("Es werden noch Updates installiert. Wenn Sie den zorvik Manager jetzt beenden werden "
           "die Updates nicht vollständig installiert. Jetzt beenden?"),
        gui::Answer::no);
}

void MainPresenter::update_usage() {
    usage_ = overlay_usage_all();
    changed();
}

std::vector<OverlayUsage> MainPresenter::overlay_usage_all() {
    std::vector<OverlayUsage> out;
    for (const auto& d : env_.calls.FixedDrives())
        if (const auto u = env_.calls.DriveClusterUsage(d)) out.push_back(overlay_usage(d, *u));
    return out;
}

}  // namespace zv::manager
