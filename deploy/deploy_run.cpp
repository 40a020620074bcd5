#include "deploy/deploy_run.h"

#include "control/ufunc.h"
#include "gui/translate.h"

namespace zv::deploy {
namespace {

constexpr const char* kCtx = "Deploy";
constexpr int kProgressSteps = 100;
constexpr std::uint32_t kRestartForced = 6;

}  // namespace

std::string bool_text(std::string_view kind, bool value) {
    if (kind == "STAT") return value ? gui::tr_noop("AKTIV") : gui::tr_noop("INAKTIV");
    if (kind == "BOL") return value ? gui::tr_noop("WAHR") : gui::tr_noop("UNWAHR");
    if (kind == "LAN") return value ? gui::tr_noop("RICHTIG") : gui::tr_noop("FALSCH");
    if (kind == "JAN") return value ? gui::tr_noop("JA") : gui::tr_noop("NEIN");
    return gui::tr_noop("TYPE unbekannt");
}

std::string message_text(Outcome o) {
    switch (o) {
        case Outcome::no_config:
            return gui::translate(
                "Deploy",
                "Datei unattended.ini nicht gefunden...\n"
                "Diese Datei muß im selben Verzeichnis wie die deploy.exe liegen!");
        case Outcome::not_admin:
            return gui::translate("Deploy",
                                  "Der Angemeldete Benutzer verfügt über unzureichende Rechte.\n"
                                  "Bitte melden Sie sich als Administrator an!");
        case Outcome::access_denied:
            return gui::translate(
                "Deploy",
                "Unautorisierter Zugriff. Import konnte nicht durchgeführt werden.\n"
                "Überprüfen Sie die Kennwörter!");
        case Outcome::protection_active:
            return gui::translate("Deploy",
                                  "Der Schutz ist aktiv. Bitte deaktivieren Sie den zorvik!");
        case Outcome::restart_failed:
            // The setup is applied but takes effect only at the next start: say so rather
            // than end as if the PC were restarting.
            return gui::translate("Deploy",
                                  "Der Computer konnte nicht neu gestartet werden.\n"
                                  "Die Einstellungen werden beim nächsten Start wirksam.");
        case Outcome::applied:
        case Outcome::access_denied_and_protection_active:
            break;
    }
    return {};
}

std::vector<std::string> log_lines(const UnattendedConfig& c) {
    auto tr = [](const char* text) { return gui::translate(kCtx, text); };
    auto word = [](const char* kind, bool value) {
        return gui::translate(kCtx, bool_text(kind, value).c_str());
    };
    std::vector<std::string> lines{
        tr("Lade Konfiguration..."),
        tr("zorvik Version: ") + std::to_string(c.version),
        tr("Status: ") + word("STAT", c.active),
        tr("Geschützte(s) Laufwerk(e):"),
    };
    for (const std::string& name : c.drive_names()) lines.push_back(tr("Laufwerk ") + name);
    lines.push_back(tr("USB-Level: ") + std::to_string(c.usb_level));
    lines.push_back(tr("Neustart :") + word("JAN", c.reboot));
    lines.push_back(tr("Zusammenfassung anzeigen: ") + word("JAN", c.summary));
    return lines;
}

DeployRun::DeployRun(DriverCalls& driver, gui::Dialogs& dialogs, gui::Clock& clock,
                     DeployView& view, std::function<bool()> is_admin, DeployOptions options)
    : driver_(driver),
      dialogs_(dialogs),
      clock_(clock),
      view_(view),
      is_admin_(std::move(is_admin)),
      options_(options) {}

void DeployRun::error(Outcome o) {
    dialogs_.error(gui::translate("Deploy", "Fehler"), message_text(o));
}

Outcome DeployRun::start(const std::filesystem::path& config_file, Finished finished) {
    std::error_code ec;
    const auto ini = std::filesystem::is_regular_file(config_file, ec) ? IniFile::load(config_file)
                                                                       : std::nullopt;
    if (!ini) {
        error(Outcome::no_config);
        return Outcome::no_config;
    }
    if (!is_admin_()) {
        error(Outcome::not_admin);
        return Outcome::not_admin;
    }

    const UnattendedConfig c = read_unattended(*ini);
    config_ = c;
    for (const std::string& line : log_lines(c)) view_.append_log(line);

    // Both checks run before either stops the run, so the user learns of both at once.
    const bool access = access_granted(c);
    if (!access) error(Outcome::access_denied);
    const bool protected_now = driver_.AnyDriveProtected();
    if (protected_now) error(Outcome::protection_active);
    if (!access && protected_now) return Outcome::access_denied_and_protection_active;
    if (!access) return Outcome::access_denied;
    if (protected_now) return Outcome::protection_active;

    apply(c);

    finished_ = std::move(finished);
    if (c.summary && options_.summary_pause) {
        view_.set_progress(0);
        ticks_ = 0;
        timer_ = clock_.make_timer([this] { tick(); });
        timer_->start(options_.progress_step, true);
    } else {
        finish();
    }
    return Outcome::applied;
}

bool DeployRun::access_granted(const UnattendedConfig& c) {
    const std::string stored = driver_.DigestHex();  // "Fehler" when unreadable: no match
    // A PC that never had a password set holds the all-zero digest; like the service, the
    // deploy run takes the default password for it, so fresh PCs can be set up from a file.
    if (stored == kNoPasswordHex) return c.pc_password() == DefaultPassword();
    return DigestToHex(PasswordDigest(c.pc_password())) == stored;
}

void DeployRun::apply(const UnattendedConfig& c) {
    driver_.SetPassword(c.new_access_password());
    // Results are not checked: a drive this PC does not have simply fails.
    for (const std::string& name : c.drive_names()) {
        driver_.DriveSetSelection(name, true);
        driver_.SetProtection(name, c.active);
    }
}

void DeployRun::tick() {
    ++ticks_;
    view_.set_progress(ticks_);
    if (ticks_ >= kProgressSteps) {
        timer_->stop();
        finish();
    }
}

void DeployRun::finish() {
    ticks_ = -1;
    Outcome outcome = Outcome::applied;
    if (config_->reboot && !driver_.ShutdownWindows(kRestartForced)) {
        error(Outcome::restart_failed);
        outcome = Outcome::restart_failed;
    }
    if (finished_) {
        auto done = std::move(finished_);
        finished_ = nullptr;
        done(outcome);
    }
}

}  // namespace zv::deploy
