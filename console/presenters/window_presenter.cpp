#include "console/presenters/window_presenter.h"

#include <algorithm>

#include "base/text.h"

namespace zv::console {

// ---- main window -------------------------------------------------------------------------

WindowPresenter::WindowPresenter(gui::Dialogs& dialogs, Post post)
    : dialogs_(dialogs), queue_(std::move(post)) {}

void WindowPresenter::attach(Console& console, RemoteActions* remote, WindowHost* host) {
    console_ = &console;
    remote_ = remote;
    host_ = host;
    group_actions_.emplace(console, dialogs_);
    commands_.emplace(console, dialogs_);
    authentication_.emplace(console, dialogs_);
    secure_.emplace(console, dialogs_);
}

bool WindowPresenter::show(int list_width, std::string* why) {
    model_.set_start_widths(list_width);
    const bool ok = console_->show(why);
    groups_ = console_->group_list();
    if (host_) host_->groups_changed();
    show_group();
    return ok;
}

void WindowPresenter::close() {
    if (console_) console_->close();
}

int WindowPresenter::current_group() const { return console_ ? console_->current_group() : 0; }

void WindowPresenter::show_group() {
    clear_detail();
    marked_.clear();
    current_name_ = console_->current_group_name();
    std::vector<ListRow> rows;
    for (const auto& e : console_->stations())
        if (e.group == current_name_) rows.push_back(list_row_of(e));
    model_.set_polls(console_->polls_this_session());
    model_.reset(std::move(rows));
}

void WindowPresenter::clear_detail() {
    detail_ = {};
    popup_ = DetailPopup::None;
    detail_caption_.clear();
    if (host_) host_->detail_changed();
}

void WindowPresenter::fill_detail(const StationEntry& e) {
    detail_ = detail_panel_of(e.record);
    popup_ = DetailPopup::None;
    detail_caption_.clear();
    if (host_) host_->detail_changed();
}

void WindowPresenter::apply_entry(const StationEntry& e) {
    // The user may have changed groups since the core sent this.
    if (e.group != current_name_) return;
    model_.update(list_row_of(e));
    if (e.name() == focused_) {
        if (e.record.protection_state != TStatusRecord::kGoingDown && e.record.authenticated)
            fill_detail(e);
        else
            clear_detail();
    }
}

void WindowPresenter::station_updated(const StationEntry& e) {
    enqueue([this, e] { apply_entry(e); });
}

void WindowPresenter::station_added(const StationEntry& e) {
    enqueue([this, e] { apply_entry(e); });
}

void WindowPresenter::row_hint(const std::string& name, const std::string& hint) {
    enqueue([this, name, hint] { model_.set_hint(name, hint); });
}

void WindowPresenter::rows_removed(const std::vector<std::string>& names) {
    enqueue([this, names] {
        model_.remove(names);
        for (const auto& n : names) marked_.erase(n);
        if (std::find(names.begin(), names.end(), focused_) != names.end()) {
            focused_.clear();
            clear_detail();
        }
    });
}

void WindowPresenter::station_list_cleared() {
    enqueue([this] {
        model_.clear();
        marked_.clear();
        clear_detail();
    });
}

void WindowPresenter::selection_cleared() {
    enqueue([this] {
        marked_.clear();
        clear_detail();
        if (host_) host_->unmark_all();
    });
}

void WindowPresenter::group_list_changed() {
    enqueue([this] {
        groups_ = console_->group_list();
        if (host_) host_->groups_changed();
        show_group();
    });
}

void WindowPresenter::poll_sent(unsigned round) {
    enqueue([this, round] { model_.set_polls(round); });
}

void WindowPresenter::group_clicked(int position) {
    console_->select_group(position);
    show_group();
}

void WindowPresenter::set_marked(std::vector<std::string> names) {
    marked_ = std::set<std::string>(names.begin(), names.end());
}

std::vector<std::string> WindowPresenter::marked() const {
    std::vector<std::string> out;
    if (marked_.empty()) return out;
    for (const auto& r : model_.rows())
        if (marked_.count(r.name)) out.push_back(r.name);
    return out;
}

ListSelection WindowPresenter::selection() const {
    ListSelection s;
    s.focused = focused_;
    s.marked = marked();
    for (const auto& r : model_.rows()) s.rows.push_back(r.name);
    return s;
}

bool WindowPresenter::row_clicked(const std::string& name) {
    clear_detail();
    focused_ = name;
    AuthenticateDialog prompt([this]() -> std::optional<std::string> {
        return host_ ? host_->ask_authentication() : std::nullopt;
    });
    const bool stopped = authentication_->row_selected(name, marked(), prompt);
    if (const auto e = console_->station(name);
        e && e->record.protection_state != TStatusRecord::kGoingDown && e->record.authenticated)
        fill_detail(*e);
    return stopped;
}

void WindowPresenter::detail_line_clicked(int index) {
    if (index < 0 || index >= static_cast<int>(detail_.lines.size())) return;
    const auto& line = detail_.lines[static_cast<std::size_t>(index)];
    popup_ = line.picture == DetailPicture::Usb ? DetailPopup::Usb : DetailPopup::Drive;
    detail_caption_ = line.caption;
}

bool WindowPresenter::drop_on_group(int position) {
    const auto m = marked();
    if (m.empty() || position < 0 || position >= static_cast<int>(groups_.size())) return false;
    // Dropping onto the group on show would only hide the rows until the next refresh.
    if (groups_[static_cast<std::size_t>(position)] == console_->current_group_name()) return false;
    return console_->move_stations(m, groups_[static_cast<std::size_t>(position)]);
}

void WindowPresenter::delete_key_in_stations() {
    const auto m = marked();
    if (!m.empty()) commands_->delete_stations(m);
}

void WindowPresenter::delete_key_in_groups() { group_actions_->delete_selected(); }

bool WindowPresenter::add_group(const std::string& name) { return group_actions_->add(name); }

bool WindowPresenter::rename_group(const std::string& new_name) {
    return group_actions_->rename_selected(new_name);
}

void WindowPresenter::run(Action action, const std::string& argument) {
    commands_->run(action, marked(), argument);
}

void WindowPresenter::trigger(Command command, int argument) {
    switch (command) {
        case Command::Quit:
            if (host_) host_->close_window();
            return;
        case Command::ViewList:
        case Command::ViewIcons:
            mode_ = command == Command::ViewList ? ViewMode::List : ViewMode::Icons;
            if (host_) {
                host_->show_view_mode(mode_);
                host_->menus_changed();
            }
            return;
        case Command::Refresh:
            model_.clear();
            clear_detail();
            console_->refresh();
            show_group();
            return;
        case Command::ToggleColumn:
            if (argument < 0 || argument >= static_cast<int>(kColumnCount)) return;
            model_.toggle_column(static_cast<Column>(argument));
            if (host_) host_->menus_changed();
            return;
        case Command::ProtectionOn:
            return run(Action::ProtectionOn);
        case Command::ProtectionOff:
            return run(Action::ProtectionOff);
        case Command::Commit:
            return run(Action::Commit);
        case Command::Restart:
            return run(Action::Restart);
        case Command::PowerOff:
            return run(Action::PowerOff);
        case Command::WindowsUpdate:
            return run(Action::WindowsUpdate);
        case Command::NewPassword:
            if (commands_->run(Action::NewPassword, marked()) && host_) host_->open_new_password();
            return;
        case Command::WakeOnLan:
            commands_->wake(marked());
            return;
        case Command::AddGroup:
            if (host_) host_->open_add_group();
            return;
        case Command::DeleteGroup:
            group_actions_->delete_selected();
            return;
        case Command::RenameGroup:
            if (group_actions_->may_rename_selected() && host_)
                host_->open_rename_group(console_->current_group_name());
            return;
        case Command::GroupUp:
            group_actions_->move_selected(Direction::Up);
            return;
        case Command::GroupDown:
            group_actions_->move_selected(Direction::Down);
            return;
        case Command::ConsolePassword:
            if (host_) host_->open_console_password();
            return;
        case Command::RemoteUpdate:
            if (remote_) remote_->remote_update(selection());
            return;
        case Command::OpenScheduler:
            if (remote_) remote_->open_scheduler(selection());
            return;
        case Command::FetchLog:
            if (remote_) remote_->fetch_log(selection());
            return;
        case Command::Info:
            if (host_) host_->open_info();
            return;
        case Command::DeleteStations:
            delete_key_in_stations();
            return;
        case Command::MarkAll:
            if (host_) host_->mark_all();
            return;
        case Command::ProtectDrive:
        case Command::UnprotectDrive:
            if (popup_ != DetailPopup::Drive) return;
            return run(
                command == Command::ProtectDrive ? Action::ProtectDrive : Action::UnprotectDrive,
                detail_caption_);
        case Command::Enrolments:
            secure_->review_pending();
            break;
        case Command::SecureMode:
            secure_->move_to_secure(marked());
            break;
        case Command::UsbLevel:
            if (argument < 0 || argument > 3) return;
            return run(Action::UsbLevel, std::to_string(argument));
    }
}

// ---- menus: the builders, with this window's view and columns ------------------------------

std::vector<Menu> WindowPresenter::main_menu() const { return menus::main_menu(mode_, model_); }
std::vector<ToolGroup> WindowPresenter::tool_bar() const { return menus::tool_bar(); }
std::vector<MenuEntry> WindowPresenter::group_popup() const { return menus::group_popup(); }
std::vector<MenuEntry> WindowPresenter::station_popup() const { return menus::station_popup(); }
std::vector<MenuEntry> WindowPresenter::detail_popup_entries() const {
    return menus::detail_popup(popup_);
}

}  // namespace zv::console
