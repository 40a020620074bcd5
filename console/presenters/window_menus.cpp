#include "console/presenters/window_menus.h"

namespace zv::console::menus {

namespace {

MenuEntry entry(const char* text, Command c, int argument = 0) {
    MenuEntry e;
    e.text = text;
    e.command = c;
    e.argument = argument;
    return e;
}
MenuEntry separator() { return MenuEntry{}; }

}  // namespace

std::vector<Menu> main_menu(ViewMode mode, const StationListModel& model) {
    std::vector<Menu> menus;
    menus.push_back({"&Datei", {entry("&Beenden", Command::Quit)}});

    MenuEntry list = entry("&Liste", Command::ViewList);
    list.checkable = true;
    list.checked = mode == ViewMode::List;
    MenuEntry icons = entry("&Icons", Command::ViewIcons);
    icons.checkable = true;
    icons.checked = mode == ViewMode::Icons;
    MenuEntry columns = entry("&Spalten", Command::ToggleColumn);
    for (const auto& c : column_specs()) {
        MenuEntry t = entry(c.menu_text, Command::ToggleColumn, static_cast<int>(c.column));
        t.checkable = true;
        t.checked = model.shown(c.column);
        columns.submenu.push_back(std::move(t));
    }
    menus.push_back(
        {"&Ansicht", {list, icons, entry("&Aktualisieren", Command::Refresh), columns}});

    menus.push_back(
        {"&Befehle",
         {entry("zorvik &aktivieren", Command::ProtectionOn),
          entry("zorvik &deaktivieren", Command::ProtectionOff),
          entry("zorvik Änderungen ü&bernehmen", Command::Commit), separator(),
          entry("&Wake on LAN", Command::WakeOnLan), entry("R&echner neustarten", Command::Restart),
          entry("&Rechner ausschalten", Command::PowerOff), separator(),
          entry("Wi&ndows Update", Command::WindowsUpdate), separator(),
          entry("Neues zorvik &Kennwort", Command::NewPassword)}});

    MenuEntry up = entry("Gruppe nach &oben", Command::GroupUp);
    up.visible = false;
    MenuEntry down = entry("Gruppe nach u&nten", Command::GroupDown);
    down.visible = false;
    menus.push_back({"&Gruppen",
                     {entry("&Gruppe hinzufügen", Command::AddGroup),
                      entry("G&ruppe löschen", Command::DeleteGroup),
                      entry("Gr&uppe umbenennen", Command::RenameGroup), up, down}});

    MenuEntry update = entry("&zorvik Remoteupdate", Command::RemoteUpdate);
    update.shortcut = "Ctrl+U";
    MenuEntry scheduler = entry("&Zeitplaner öffnen...", Command::OpenScheduler);
    scheduler.visible = false;
    MenuEntry log = entry("Dienst&protokoll holen", Command::FetchLog);
    log.shortcut = "Ctrl+L";
    log.visible = false;
    menus.push_back({"&System",
                     {entry("&ZvCons Kennwort", Command::ConsolePassword), update, scheduler, log,
                      separator(), entry("&Anmeldungen...", Command::Enrolments),
                      entry("Sicheren &Modus einschalten", Command::SecureMode)}});
    menus.push_back({"?", {entry("&Info", Command::Info)}});
    return menus;
}

std::vector<ToolGroup> tool_bar() {
    return {{"zorvik",
             {entry("Aktivieren", Command::ProtectionOn),
              entry("Deaktivieren", Command::ProtectionOff), entry("Übernehmen", Command::Commit)}},
            {"Arbeitsplatz",
             {entry("Neustarten", Command::Restart), entry("Herunterfahren", Command::PowerOff),
              entry("Wake On Lan", Command::WakeOnLan)}}};
}

std::vector<MenuEntry> group_popup() {
    return {entry("Gruppe hinzufügen", Command::AddGroup),
            entry("Gruppe löschen", Command::DeleteGroup),
            entry("Gruppe umbenennen", Command::RenameGroup)};
}

std::vector<MenuEntry> station_popup() {
    MenuEntry del = entry("Rechner löschen", Command::DeleteStations);
    del.shortcut = "Del";
    return {entry("zorvik aktivieren", Command::ProtectionOn),
            entry("zorvik deaktivieren", Command::ProtectionOff),
            entry("zorvik Änderungen übernehmen", Command::Commit),
            separator(),
            entry("Rechner neustarten", Command::Restart),
            entry("Rechner ausschalten", Command::PowerOff),
            separator(),
            del,
            separator(),
            entry("Windows Update", Command::WindowsUpdate),
            separator(),
            entry("Neues zorvik Kennwort", Command::NewPassword),
            separator(),
            entry("Wake on LAN", Command::WakeOnLan),
            entry("Zeitplaner öffnen...", Command::OpenScheduler)};
}

std::vector<MenuEntry> detail_popup(DetailPopup popup) {
    switch (popup) {
        case DetailPopup::None:
            return {};
        case DetailPopup::Drive:
            return {entry("Laufwerk schützen", Command::ProtectDrive),
                    entry("Laufwerk nicht schützen", Command::UnprotectDrive)};
        case DetailPopup::Usb: {
            MenuEntry usb = entry("USB-Schutzlevel", Command::UsbLevel);
            for (int level = 0; level <= 3; ++level)
                usb.submenu.push_back(
                    entry(("Level-" + std::to_string(level)).c_str(), Command::UsbLevel, level));
            return {usb};
        }
    }
    return {};
}

}  // namespace zv::console::menus
