#pragma once
// The console window's logic without widgets: start-up checks, sign-in, the station list
// (columns, widths, sorting, tints), the detail panel, the menus, tool bar, pop-ups and
// keys mapped onto the console core, and the password dialog. console/qt/ only wires it.
//
// Threads: everything here runs on the window thread. The core calls the ConsoleView side
// under its lock, from the window or the listener thread; those calls only copy what they
// were given and post it to the window thread through the `post` function.
#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "console/core/console.h"
#include "console/presenters/authentication_presenter.h"
#include "console/presenters/command_presenter.h"
#include "console/presenters/group_presenter.h"
#include "console/presenters/remote_actions.h"
#include "gui/dialogs.h"

namespace zv::console {

inline constexpr const char* kApplicationTitle = "zorvik ZvKonsole";
inline constexpr int kHintTimeoutMs = 10000;

// ---- start-up ----------------------------------------------------------------------------

enum class StartupOutcome { Run, AlreadyRunning, NotAdministrator, NoDatabase };

struct StartupChecks {
    std::function<bool()> only_instance;     // false: another copy holds the lock
    std::function<bool()> is_administrator;  // uid 0 or a member of the admin group
    std::function<bool()> open_database;
};

// Runs the checks in order and shows why the program must end.
StartupOutcome run_startup(const StartupChecks& checks, gui::Dialogs& dialogs);

// ---- sign-in -----------------------------------------------------------------------------

class SignInPresenter {
  public:
    SignInPresenter(Console& console, gui::Dialogs& dialogs) : console_(console), dialogs_(dialogs) {}
    // On opening: the field is emptied and the console password read afresh.
    void open();
    // "Anmelden" (or Enter): true when the typed text is the password; else the error is
    // shown and the field emptied.
    bool sign_in();
    std::string typed;

  private:
    Console& console_;
    gui::Dialogs& dialogs_;
    std::string password_;
};

// ---- the station list ------------------------------------------------------------------

enum class Column { Name, Status, Address, Mac, Version, Authenticated, LastSeen, Hint };
inline constexpr std::size_t kColumnCount = 8;

struct ColumnSpec {
    Column column;
    const char* title;
    const char* menu_text;  // its entry in "&Spalten"
    int shown_width;        // the width a toggle gives it
    int start_width;        // after start; 0 = hidden, -1 = the rest of the list's width
};
const std::array<ColumnSpec, kColumnCount>& column_specs();

enum class SortOrder { None, Ascending, Descending };
enum class ViewMode { List, Icons };

// Status pictures in index order (the index also breaks ties in sorting).
enum class StatusPicture { Protected = 0, Unprotected = 1, Unknown = 2 };
StatusPicture status_picture(std::int32_t protection_state);

// The list's comparison of two cells: dates, then runs of digits by value and other runs
// by a case-sensitive alphabetical order, then the picture index. Negative: a first.
int compare_cells(const std::string& a, const std::string& b, int picture_a = -1,
                  int picture_b = -1);
// "dd.mm.yyyy" with an optional " hh:mm[:ss]", as seconds since 1.1.1970; nullopt otherwise.
std::optional<std::int64_t> parse_short_date(const std::string& text);
// "dd.mm.yyyy hh:mm:ss" in local time; empty for the epoch (never seen).
std::string last_seen_text(std::chrono::system_clock::time_point t);

struct ListRow {
    std::string name;  // the computer name as the record holds it (the core's key)
    std::array<std::string, kColumnCount> cells;  // UTF-8
    StatusPicture picture = StatusPicture::Unknown;
    bool answered = false;  // a record came in the current session
    bool silent = false;    // tinted: no answer to three polls of this session
};

ListRow list_row_of(const StationEntry& entry);

class StationListModel {
  public:
    class Listener {
      public:
        virtual ~Listener() = default;
        // Each change of the rows comes as before_* (the rows still as they were) and after_*.
        virtual void before_reset() = 0;
        virtual void after_reset() = 0;
        virtual void before_insert(int row) = 0;
        virtual void after_insert() = 0;
        virtual void before_remove(int row) = 0;
        virtual void after_remove() = 0;
        virtual void row_changed(int row) = 0;
        virtual void columns_changed() = 0;
    };
    void set_listener(Listener* l) { listener_ = l; }

    // --- rows
    const std::vector<ListRow>& rows() const { return rows_; }
    int find(const std::string& name) const;
    void clear();
    void reset(std::vector<ListRow> rows);  // in the given order, then the current sort
    // Sets the row of that caption, adding it when missing. Returns its position.
    int update(ListRow row);
    void set_hint(const std::string& name, const std::string& hint);
    void remove(const std::vector<std::string>& names);
    // The number of status polls of this session; rows without an answer to three are silent.
    void set_polls(unsigned polls);

    // --- columns
    void set_start_widths(int list_width);
    void toggle_column(Column c);
    bool shown(Column c) const { return shown_[index(c)]; }
    int width(Column c) const { return width_[index(c)]; }

    // --- sorting
    void sort_by(Column c);
    SortOrder sort_order(Column c) const { return sort_[index(c)]; }
    std::optional<Column> sorted_column() const;

    static std::size_t index(Column c) { return static_cast<std::size_t>(c); }

  private:
    bool before(const ListRow& a, const ListRow& b) const;
    void apply_sort();
    void reindex();
    bool silent(const ListRow& r) const { return !r.answered && polls_ >= 3; }

    std::vector<ListRow> rows_;
    std::unordered_map<std::string, std::size_t> index_;
    std::array<bool, kColumnCount> shown_{};
    std::array<int, kColumnCount> width_{};
    std::array<SortOrder, kColumnCount> sort_{};
    unsigned polls_ = 0;
    Listener* listener_ = nullptr;
};

// ---- the detail panel --------------------------------------------------------------------

enum class DetailPicture { DriveMode1, DriveMode2, DriveUnprotected, Usb };

struct DetailLine {
    std::string caption;
    DetailPicture picture;
};

struct DetailPanel {
    std::vector<DetailLine> lines;
    std::optional<bool> pc_protected;  // nullopt: both pictures hidden
    std::string text;
    bool empty() const { return lines.empty() && !pc_protected && text.empty(); }
};

DetailPanel detail_panel_of(const TStatusRecord& record);

enum class DetailPopup { None, Drive, Usb };

// ---- menus, tool bar, keys -----------------------------------------------------------------

enum class Command {
    Quit, ViewList, ViewIcons, Refresh, ToggleColumn,
    ProtectionOn, ProtectionOff, Commit, WakeOnLan, Restart, PowerOff, WindowsUpdate, NewPassword,
    AddGroup, DeleteGroup, RenameGroup, GroupUp, GroupDown,
    ConsolePassword, RemoteUpdate, OpenScheduler, FetchLog, Info,
    DeleteStations, MarkAll, ProtectDrive, UnprotectDrive, UsbLevel,
};

struct MenuEntry {
    std::string text;  // empty: a separator
    Command command = Command::Quit;
    int argument = 0;  // the column of ToggleColumn, the level of UsbLevel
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

// What the presenter asks of its window: dialogs of its own and view switches.
class WindowHost {
  public:
    virtual ~WindowHost() = default;
    virtual void close_window() = 0;
    virtual void show_view_mode(ViewMode mode) = 0;
    virtual void unmark_all() = 0;
    virtual void mark_all() = 0;
    virtual void open_add_group() = 0;
    virtual void open_rename_group(const std::string& old_name) = 0;
    virtual void open_new_password() = 0;      // "zorvik Kennwort ändern"
    virtual void open_console_password() = 0;  // "Kennwort verwalten"
    virtual void open_info() = 0;
    // "Authentifizieren": the typed text on "Ok", nothing on "Abbrechen".
    virtual std::optional<std::string> ask_authentication() = 0;
    // The model's rows or columns changed: refresh what the model does not say itself.
    virtual void groups_changed() = 0;
    virtual void detail_changed() = 0;
    virtual void menus_changed() = 0;
};

// ---- "Kennwort verwalten" --------------------------------------------------------------

class ConsolePasswordDialog {
  public:
    enum class Field { Old, New, Confirmation };
    ConsolePasswordDialog(Console& console, gui::Dialogs& dialogs) : console_(console), dialogs_(dialogs) {}
    void open();
    // Enter in `field`: the next field, or "Speichern" from the last. True when it closes.
    bool enter(Field field);
    // "Speichern": true when stored and the dialog closes.
    bool save();

    std::string old_password, new_password, confirmation;
    Field focus = Field::Old;

  private:
    Console& console_;
    gui::Dialogs& dialogs_;
};

// ---- the main window ----------------------------------------------------------------------

class WindowPresenter : public ConsoleView {
  public:
    using Post = std::function<void(std::function<void()>)>;
    // `post` runs a function later on the window thread.
    WindowPresenter(gui::Dialogs& dialogs, Post post);
    // Before show(): the core (made with this presenter as its view) and the file side.
    void attach(Console& console, RemoteActions* remote, WindowHost* host);

    // Showing the main window once after sign-in. False (with why) when the listener failed.
    bool show(int list_width, std::string* why);
    void close();

    StationListModel& model() { return model_; }
    const std::vector<std::string>& groups() const { return groups_; }
    int current_group() const;
    const DetailPanel& detail() const { return detail_; }
    DetailPopup detail_popup() const { return popup_; }
    ViewMode view_mode() const { return mode_; }
    const std::string& focused() const { return focused_; }

    std::vector<Menu> main_menu() const;
    std::vector<ToolGroup> tool_bar() const;
    std::vector<MenuEntry> group_popup() const;
    std::vector<MenuEntry> station_popup() const;
    std::vector<MenuEntry> detail_popup_entries() const;

    // --- what the user does
    void trigger(Command command, int argument = 0);
    void group_clicked(int position);
    // A row became selected (clicked). True when the drag of this click is stopped.
    bool row_clicked(const std::string& name);
    void set_marked(std::vector<std::string> names);
    void detail_line_clicked(int index);
    // Marked rows dropped onto the group list entry at `position`.
    bool drop_on_group(int position);
    // Delete in the station list / in the group list.
    void delete_key_in_stations();
    void delete_key_in_groups();
    void header_clicked(Column c) { model_.sort_by(c); }

    // The add- and rename-group dialogs: false keeps them open.
    bool add_group(const std::string& name);
    bool rename_group(const std::string& new_name);

    ListSelection selection() const;
    std::vector<std::string> marked() const;

    // --- ConsoleView
    void station_updated(const StationEntry& e) override;
    void station_added(const StationEntry& e) override;
    void row_hint(const std::string& name, const std::string& hint) override;
    void rows_removed(const std::vector<std::string>& names) override;
    void station_list_cleared() override;
    void selection_cleared() override;
    void group_list_changed() override;
    void poll_sent(unsigned round) override;

  private:
    void show_group();
    void apply_entry(const StationEntry& e);
    void clear_detail();
    void fill_detail(const StationEntry& e);
    void run(Action action, const std::string& argument = {});
    // The core's calls queue here and reach the window thread as one flush at a time, which
    // works for a few milliseconds and then lets the window breathe before the next.
    void enqueue(std::function<void()> f);
    void flush();

    gui::Dialogs& dialogs_;
    Post post_;
    std::mutex pending_lock_;
    std::deque<std::function<void()>> pending_;
    bool flush_posted_ = false;
    std::string current_name_;  // the group on show, as the window thread last showed it
    Console* console_ = nullptr;
    RemoteActions* remote_ = nullptr;
    WindowHost* host_ = nullptr;
    std::optional<GroupPresenter> group_actions_;
    std::optional<CommandPresenter> commands_;
    std::optional<AuthenticationPresenter> authentication_;

    StationListModel model_;
    std::vector<std::string> groups_;
    std::set<std::string> marked_;
    std::string focused_;
    DetailPanel detail_;
    DetailPopup popup_ = DetailPopup::None;
    std::string detail_caption_;  // the line last clicked in the detail panel
    ViewMode mode_ = ViewMode::List;
};

}  // namespace zv::console
