#include "console/presenters/window_menus.h"
#include "gui/translate.h"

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

    MenuEntry list = entry(gui::tr_noop("&Liste"), Command::ViewList);
    list.checkable = true;
    list.checked = mode == ViewMode::List;
    MenuEntry icons = entry(gui::tr_noop("&Icons"), Command::ViewIcons);
    icons.checkable = true;
    icons.checked = mode == ViewMode::Icons;
    MenuEntry columns = entry(gui::tr_noop("&Spalten"), Command::ToggleColumn);
    for (const auto& c : column_specs()) {
        MenuEntry t = entry(c.menu_text, Command::ToggleColumn, static_cast<int>(c.column));
        t.checkable = true;
        t.checked = model.shown(c.column);
        columns.submenu.push_back(std::move(t));
    }
    menus.push_back(
        {gui::tr_noop("&Ansicht"),
         {list, icons, entry(gui::tr_noop("&Aktualisieren"), Command::Refresh), columns}});

    menus.push_back({gui::tr_noop("&Befehle"),
                     {entry(gui::tr_noop("zorvik &aktivieren"), Command::ProtectionOn),
                      entry(gui::tr_noop("zorvik &deaktivieren"), Command::ProtectionOff),
                      entry(gui::tr_noop("zorvik Änderungen ü&bernehmen"), Command::Commit),
                      separator(), entry(gui::tr_noop("&Wake on LAN"), Command::WakeOnLan),
                      entry(gui::tr_noop("R&echner neustarten"), Command::Restart),
                      entry(gui::tr_noop("&Rechner ausschalten"), Command::PowerOff), separator(),
                      entry(gui::tr_noop("Wi&ndows Update"), Command::WindowsUpdate), separator(),
                      entry(gui::tr_noop("Neues zorvik &Kennwort"), Command::NewPassword)}});

    MenuEntry up = entry(gui::tr_noop("Gruppe nach &oben"), Command::GroupUp);
    up.visible = false;
    MenuEntry down = entry(gui::tr_noop("Gruppe nach u&nten"), Command::GroupDown);
    down.visible = false;
    menus.push_back({gui::tr_noop("&Gruppen"),
                     {entry(gui::tr_noop("&Gruppe hinzufügen"), Command::AddGroup),
                      entry(gui::tr_noop("G&ruppe löschen"), Command::DeleteGroup),
                      entry(gui::tr_noop("Gr&uppe umbenennen"), Command::RenameGroup), up, down}});

    MenuEntry update = entry(gui::tr_noop("&zorvik Remoteupdate"), Command::RemoteUpdate);
    update.shortcut = "Ctrl+U";
    MenuEntry scheduler = entry(gui::tr_noop("&Zeitplaner öffnen..."), Command::OpenScheduler);
    scheduler.visible = false;
    MenuEntry log = entry(gui::tr_noop("Dienst&protokoll holen"), Command::FetchLog);
    log.shortcut = "Ctrl+L";
    log.visible = false;
    menus.push_back(
        {gui::tr_noop("&System"),
         {entry(gui::tr_noop("&ZvCons Kennwort"), Command::ConsolePassword), update, scheduler, log,
          separator(), entry(gui::tr_noop("&Anmeldungen..."), Command::Enrolments),
          entry(gui::tr_noop("Sicheren &Modus einschalten"), Command::SecureMode)}});
    menus.push_back({"?", {entry("&Info", Command::Info)}});
    return menus;
}

std::vector<ToolGroup> tool_bar() {
    return {{"zorvik",
             {entry("Aktivieren", Command::ProtectionOn),
              entry("Deaktivieren", Command::ProtectionOff), entry("Übernehmen", Command::Commit)}},
            {gui::tr_noop("Arbeitsplatz"),
             {entry(gui::tr_noop("Neustarten"), Command::Restart),
              entry("Herunterfahren", Command::PowerOff),
              entry(gui::tr_noop("Wake On Lan"), Command::WakeOnLan)}}};
}

std::vector<MenuEntry> group_popup() {
    return {entry(gui::tr_noop("Gruppe hinzufügen"), Command::AddGroup),
            entry(gui::tr_noop("Gruppe löschen"), Command::DeleteGroup),
            entry(gui::tr_noop("Gruppe umbenennen"), Command::RenameGroup)};
}

std::vector<MenuEntry> station_popup() {
    MenuEntry del = entry(gui::tr_noop("Rechner löschen"), Command::DeleteStations);
    del.shortcut = "Del";
    return {entry(gui::tr_noop("zorvik aktivieren"), Command::ProtectionOn),
            entry(gui::tr_noop("zorvik deaktivieren"), Command::ProtectionOff),
            entry(gui::tr_noop("zorvik Änderungen übernehmen"), Command::Commit),
            separator(),
            entry(gui::tr_noop("Rechner neustarten"), Command::Restart),
            entry(gui::tr_noop("Rechner ausschalten"), Command::PowerOff),
            separator(),
            del,
            separator(),
            entry("Windows Update", Command::WindowsUpdate),
            separator(),
            entry(gui::tr_noop("Neues zorvik Kennwort"), Command::NewPassword),
            separator(),
            entry(gui::tr_noop("Wake on LAN"), Command::WakeOnLan),
            entry(gui::tr_noop("Zeitplaner öffnen..."), Command::OpenScheduler)};
}

std::vector<MenuEntry> detail_popup(DetailPopup popup) {
    switch (popup) {
        case DetailPopup::None:
            return {};
        case DetailPopup::Drive:
            return {entry(gui::tr_noop("Laufwerk schützen"), Command::ProtectDrive),
                    entry(gui::tr_noop("Laufwerk nicht schützen"), Command::UnprotectDrive)};
        case DetailPopup::Usb: {
            MenuEntry usb = entry(gui::tr_noop("USB-Schutzlevel"), Command::UsbLevel);
            for (int level = 0; level <= 3; ++level)
                usb.submenu.push_back(entry(
                    gui::fill_in(gui::translate("zvcons", "Level-%1"), {std::to_string(level)})
                        .c_str(),
                    Command::UsbLevel, level));
            return {usb};
        }
    }
    return {};
}

}  // namespace zv::console::menus
