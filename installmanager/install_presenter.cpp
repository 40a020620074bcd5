#include "installmanager/install_presenter.h"

#include <charconv>
#include <system_error>

#include "common/password.h"
#include "control/ufunc.h"
#include "gui/translate.h"

namespace zv::installmanager {
namespace {

constexpr const char* kCtx = "InstallManager";

std::string tr(const char* text) { return gui::translate(kCtx, text); }

// A whole decimal number, as the product's version value is read; nullopt otherwise.
std::optional<long long> whole_number(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    long long v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

// The text survives the way into the file's code page and back.
bool fits_windows1252(const std::string& utf8) { return Password::from_utf8(utf8).utf8() == utf8; }

}  // namespace

PanelText panel_text(Node node) {
    switch (node) {
        case Node::setup:
            return {
                tr("Setup"), tr("Willkommen"),
                tr("Erstellen Sie in den folgenden Menüpunkten eine Beispielkonfiguration. Diese "
                   "Konfiguration können Sie dann mit Hilfe der deploy.exe auf alle Clients "
                   "übertragen.")};
        case Node::version:
            return {
                tr("zv-Version"), tr("zorvik Version"),
                tr("Wählen Sie ihre eingesetzte zorvik Version.  Abhängig von der Version können "
                   "einige Optionen nicht genutzt werden.")};
        case Node::status:
            return {
                tr("Schutz"), tr("Schutz"),
                tr("Legen Sie fest, ob der zorvik nach der Konfiguration aus- oder eingeschaltet "
                   "sein soll.")};
        case Node::drives:
            return {tr("Laufwerke"), tr("zu schützende Laufwerke"),
                    tr("Nur ausgewählte Laufwerke werden geschützt. Sollte ein Laufwerk nicht "
                       "vorhanden sein, wird es bei der Konfiguration übergangen.")};
        case Node::passwords:
            return {tr("Kennwörter"), tr("Kennwörter"),
                    tr("Wenn Sie eine bestehende Konfiguration ändern wollen, dann geben Sie aus "
                       "Sicherheitsgründen das aktuelle Kennwort mit an.")};
        case Node::usb:
            return {
                tr("USB-Schutz (ab zv2.0)"), tr("USB Schutz"),
                tr("Gehen Sie sorgfältig mit dem USB-Schutz um,  ansonsten besteht die Gefahr das "
                   "Sie sich selber aus dem System aussperren!")};
        case Node::misc:
            return {tr("sonstiges"), tr("Sonstige Einstellungen"), {}};
    }
    return {};
}

std::string drive_item(int index) { return tr("Laufwerk ") + static_cast<char>('C' + index) + ":"; }

std::string window_caption() { return tr("zorvik Install Manager 4.0"); }
std::string tree_root_text() { return tr("Konfiguration für den zorvik"); }
std::string status_hint() {
    return tr("TIP: Importieren Sie die lokale zorvik Konfiguration über DATEI->IMPORTIEREN.");
}

std::string version_button(int version) {
    switch (version) {
        case 1:
            return tr("zorvik 1.0");
        case 2:
            return tr("zorvik 2.0");
        case 3:
            return tr("zorvik 3.0");
        default:
            return tr("zorvik 4.0");
    }
}

std::string usb_button(int level) {
    switch (level) {
        case 3:
            return tr("Level-3 / Alle USB-Funktionen gesperrt!");
        case 2:
            return tr("Level-2 / Alles bis auf HID-Geräte (Tastatur, Maus...) ");
        case 1:
            return tr("Level-1 / Nur Datenträger (Sticks, MP3-Player...)");
        default:
            return tr("Level-0 / Schutz deaktiviert.");
    }
}

int version_from_installed(const std::string& installed) {
    const auto b = whole_number(installed.size() > 6 ? std::string_view(installed).substr(6)
                                                     : std::string_view());
    if (!b) return 4;
    if (*b < 200) return 1;
    if (*b < 300) return 2;
    if (*b < 400) return 3;
    return 4;
}

std::optional<int> usb_level_from_filter(const std::string& text) {
    if (text == "0") return 0;
    if (text == "02") return 1;
    if (text == "200") return 2;
    if (text == "2") return 3;
    return std::nullopt;
}

std::string InstallState::status_label() const {
    if (!status_chosen) return tr("Schutz nicht definiert.");
    return status == 1 ? tr("Schutz ist auf dem Zielrechner nach dem Import AKTIV!")
                       : tr("Schutz ist auf dem Zielrechner nach dem Import INAKTIV!");
}

InstallPresenter::InstallPresenter(InstallEnvironment env) : env_(std::move(env)) {}

void InstallPresenter::changed() {
    if (on_change) on_change();
}

void InstallPresenter::error(const char* text) { env_.dialogs->error(tr("Fehler"), tr(text)); }

void InstallPresenter::select_node(Node node) {
    state_.panel = node;
    visit(node);
    changed();
}

void InstallPresenter::choose_version(int version) {
    state_.version = version;
    changed();
}

void InstallPresenter::set_status(int status) {
    state_.status = status;
    state_.status_chosen = true;
}

void InstallPresenter::activate() {
    set_status(1);
    changed();
}

void InstallPresenter::deactivate() {
    set_status(0);
    changed();
}

void InstallPresenter::set_drive(int index, bool checked) {
    if (index < 0 || index >= kDriveCount) return;
    state_.drives[static_cast<std::size_t>(index)] = checked;
    changed();
}

void InstallPresenter::set_new_password(std::string text) { state_.new_password = std::move(text); }
void InstallPresenter::set_current_password(std::string text) {
    state_.current_password = std::move(text);
}

void InstallPresenter::leave_password_field() {
    // Two empty fields are no password at all, not the same password twice.
    if (state_.new_password.empty() || state_.new_password != state_.current_password) return;
    state_.new_password.clear();
    changed();
    error(gui::tr_noop("Fehler: Die Kennwörter dürfen nicht identisch sein!"));
}

void InstallPresenter::set_crypt(bool on) {
    state_.crypt = on;
    changed();
}
void InstallPresenter::set_usb_level(int level) {
    state_.usb_level = level;
    changed();
}
void InstallPresenter::set_reboot(bool on) {
    state_.reboot = on;
    changed();
}
void InstallPresenter::set_summary(bool on) {
    state_.summary = on;
    changed();
}

std::optional<UnattendedConfig> InstallPresenter::config() {
    if (!fits_windows1252(state_.new_password) || !fits_windows1252(state_.current_password)) {
        // The file holds the ANSI code page; a stand-in character would be another password.
        error(gui::tr_noop("Das Kennwort enthält Zeichen, die nicht gespeichert werden können."));
        return std::nullopt;
    }
    UnattendedConfig c;
    c.version = state_.version;
    c.active = state_.status == 1;
    for (int i = 0; i < kDriveCount; ++i)
        if (state_.drives[static_cast<std::size_t>(i)]) c.drive_entries.push_back(drive_item(i));
    c.crypt = state_.crypt;
    c.password = Password::from_utf8(state_.new_password).windows1252();
    c.current_password = Password::from_utf8(state_.current_password).windows1252();
    c.usb_level = state_.usb_level;
    c.reboot = state_.reboot;
    c.summary = state_.summary;
    return c;
}

bool InstallPresenter::save() { return save_file(env_.own_folder / kUnattendedFileName); }

bool InstallPresenter::save_as() {
    const auto file = env_.files->save_file({tr("Speichern unter"), env_.own_folder.string(),
                                             tr("Konfigurationsdateien (*.ini)"),
                                             std::string(kUnattendedFileName)});
    if (!file || file->empty()) {
        env_.dialogs->information(tr("Information"), tr("Geben Sie einen Dateinamen an!"));
        return false;
    }
    return save_file(*file);
}

bool InstallPresenter::save_file(const std::filesystem::path& file) {
    const auto c = config();
    if (!c) return false;
    // Lines of an existing file that are not ours stay as they were.
    std::error_code ec;
    std::optional<IniFile> ini =
        std::filesystem::exists(file, ec) ? IniFile::load(file) : IniFile();
    if (!ini) {
        error(gui::tr_noop("Die Datei kann nicht gelesen werden."));
        return false;
    }
    if (!write_unattended(*ini, *c)) {
        error(
            gui::tr_noop("Das Kennwort kann unverschlüsselt nicht gespeichert werden.\n"
                         "Wählen Sie \"Kennwörter verschlüsseln.\""));
        return false;
    }
    if (!ini->save(file)) {
        error(gui::tr_noop("Die Datei kann nicht gespeichert werden."));
        return false;
    }
    return true;
}

bool InstallPresenter::open() {
    const auto file = env_.files->open_file(
        {tr("Öffnen"), env_.own_folder.string(), tr("Konfigurationsdateien (*.ini)"), {}});
    if (!file) return false;
    return open_file(*file);
}

bool InstallPresenter::open_file(const std::filesystem::path& file) {
    std::error_code ec;
    const auto ini =
        std::filesystem::is_regular_file(file, ec) ? IniFile::load(file) : std::nullopt;
    if (!ini) {
        error(gui::tr_noop("Die Datei kann nicht gelesen werden."));
        return false;
    }
    const UnattendedConfig c = read_unattended(*ini);
    state_.version = c.version;
    set_status(c.active ? 1 : 0);
    state_.drives.fill(false);
    for (const std::string& entry : c.drive_entries) {
        // An empty value is part of every item's text; it names no drive.
        if (entry.empty()) continue;
        for (int i = 0; i < kDriveCount; ++i)
            if (drive_item(i).find(entry) != std::string::npos)
                state_.drives[static_cast<std::size_t>(i)] = true;
    }
    state_.new_password = c.new_access_password().utf8();
    state_.current_password = c.pc_password().utf8();
    state_.crypt = c.crypt;
    if (c.version > 1) state_.usb_level = c.usb_level;
    state_.reboot = c.reboot;
    state_.summary = c.summary;
    for (Node n : {Node::version, Node::status, Node::drives, Node::passwords, Node::misc})
        visit(n);
    if (c.version > 1) visit(Node::usb);
    changed();
    return true;
}

bool InstallPresenter::sign_in(const std::string& typed) {
    if (!env_.driver->PasswordMatches(Password::from_utf8(typed))) {
        error(gui::tr_noop("Fehler: Kennwort nicht korrekt!"));
        return false;
    }
    state_.new_password = typed;
    import_local_setup();
    return true;
}

void InstallPresenter::import_local_setup() {
    state_.version =
        version_from_installed(env_.registry ? InstalledVersion(*env_.registry) : std::string());
    bool any_protected = false;
    for (const std::string& drive : env_.driver->FixedDrives()) {
        const int index = drive[0] - 'C';
        if (index >= 0 && index < kDriveCount &&
            env_.driver->DriveGetSelectionText(drive) == gui::tr_noop("Geschützt"))
            state_.drives[static_cast<std::size_t>(index)] = true;
        if (env_.driver->DriveIsProtected(drive)) any_protected = true;
    }
    set_status(any_protected ? 1 : 0);
    if (state_.version > 1 && env_.usb) {
        if (auto level = usb_level_from_filter(env_.usb->UsbFilterText()))
            state_.usb_level = *level;
    }
    for (Node n : {Node::version, Node::status, Node::drives, Node::passwords}) visit(n);
    if (state_.version > 1) visit(Node::usb);
    changed();
    env_.dialogs->information(
        tr("Information"),
        tr("Daten wurden importiert. Sie können nun diese Einstellung verändern\n"
           "und als Vorlage speichern!"));
}

}  // namespace zv::installmanager
