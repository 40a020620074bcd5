#pragma once
// The console window's menus, tool bar and pop-ups as data: the texts, the commands they
// trigger, their shortcuts and which are checked or hidden. The widgets build from these.
#include <string>
#include <vector>

#include "console/presenters/detail_panel.h"
#include "console/presenters/station_list.h"

namespace zv::console {

enum class Command {
    Quit,
    ViewList,
    ViewIcons,
    Refresh,
    ToggleColumn,
    ProtectionOn,
    ProtectionOff,
    Commit,
    WakeOnLan,
    Restart,
    PowerOff,
    WindowsUpdate,
    NewPassword,
    AddGroup,
    DeleteGroup,
    RenameGroup,
    GroupUp,
    GroupDown,
    ConsolePassword,
    RemoteUpdate,
    OpenScheduler,
    FetchLog,
    Info,
    DeleteStations,
    MarkAll,
    ProtectDrive,
    UnprotectDrive,
    UsbLevel,
    Enrolments,
    SecureMode,
};

struct MenuEntry {
    std::string text;  // empty: a separator
    Command command = Command::Quit;
    int argument = 0;      // the column of ToggleColumn, the level of UsbLevel
    std::string shortcut;  // "Ctrl+U"
    bool checkable = false;
    bool checked = false;
    bool visible = true;
    std::vector<MenuEntry> submenu;  // non-empty: a submenu titled `text`
    bool separator() const { return text.empty(); }
};

struct Menu {
    std::string title;
    std::vector<MenuEntry> entries;
};

struct ToolGroup {
    std::string title;
    std::vector<MenuEntry> buttons;  // `text` is the button's caption and hint
};

namespace menus {

// "Ansicht" checks the view mode and the shown columns.
std::vector<Menu> main_menu(ViewMode mode, const StationListModel& model);
std::vector<ToolGroup> tool_bar();
std::vector<MenuEntry> group_popup();
std::vector<MenuEntry> station_popup();
// The pop-up of the detail panel's line last clicked.
std::vector<MenuEntry> detail_popup(DetailPopup popup);

}  // namespace menus

}  // namespace zv::console
