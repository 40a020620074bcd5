#pragma once
// The console window's logic without widgets: the menus, tool bar, pop-ups and keys mapped
// onto the presenters of the core, the station list and the detail panel kept current.
// console/qt/ only wires it.
//
// Threads: everything here runs on the window thread. The core calls the ConsoleView side
// under its lock, from the window or the listener thread; those calls only copy what they
// were given and post it to the window thread through the `post` function.
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "console/core/console.h"
#include "console/presenters/authentication_presenter.h"
#include "console/presenters/command_presenter.h"
#include "console/presenters/console_password_presenter.h"
#include "console/presenters/detail_panel.h"
#include "console/presenters/group_presenter.h"
#include "console/presenters/post_queue.h"
#include "console/presenters/remote_actions.h"
#include "console/presenters/secure_presenter.h"
#include "console/presenters/sign_in_presenter.h"
#include "console/presenters/station_list.h"
#include "console/presenters/window_menus.h"
#include "gui/dialogs.h"

namespace zv::console {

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

// ---- the main window ----------------------------------------------------------------------

class WindowPresenter : public ConsoleView {
  public:
    using Post = PostQueue::Post;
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
    // The core's calls reach the window thread through the queue.
    void enqueue(std::function<void()> f) { queue_.enqueue(std::move(f)); }

    gui::Dialogs& dialogs_;
    PostQueue queue_;
    std::string current_name_;  // the group on show, as the window thread last showed it
    Console* console_ = nullptr;
    RemoteActions* remote_ = nullptr;
    WindowHost* host_ = nullptr;
    std::optional<GroupPresenter> group_actions_;
    std::optional<CommandPresenter> commands_;
    std::optional<AuthenticationPresenter> authentication_;
    std::optional<SecurePresenter> secure_;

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
