#include "console/presenters/window_presenter.h"

#include <algorithm>
#include <cctype>
#include <ctime>

#include "base/text.h"

namespace zv::console {

namespace {

const char* const kTitle = kApplicationTitle;

gui::Message error_box(const std::string& caption, const std::string& text, bool system_modal) {
    return {gui::Icon::error, caption, text, gui::Buttons::ok, gui::Answer::ok, system_modal};
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Alphabetical with case as the last word: a < A < b < B, as the list control orders text.
int alpha_compare(const std::string& a, const std::string& b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const auto ca = static_cast<unsigned char>(a[i]);
        const auto cb = static_cast<unsigned char>(b[i]);
        const int la = std::tolower(ca), lb = std::tolower(cb);
        if (la != lb) return la < lb ? -1 : 1;
    }
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    for (std::size_t i = 0; i < n; ++i)
        if (a[i] != b[i]) return std::islower(static_cast<unsigned char>(a[i])) ? -1 : 1;
    return 0;
}

// Digit runs of any length by value: leading zeros dropped, then length, then digits.
int number_compare(const std::string& a, const std::string& b) {
    const auto strip = [](const std::string& s) {
        const auto p = s.find_first_not_of('0');
        return p == std::string::npos ? std::string() : s.substr(p);
    };
    const std::string x = strip(a), y = strip(b);
    if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
    const int c = x.compare(y);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

std::vector<std::string> runs_of(const std::string& s) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < s.size();) {
        std::size_t j = i;
        const bool digit = is_digit(s[i]);
        while (j < s.size() && is_digit(s[j]) == digit) ++j;
        out.push_back(s.substr(i, j - i));
        i = j;
    }
    return out;
}

// Days since 1.1.1970 of a proleptic Gregorian date.
std::int64_t days_from_civil(int y, unsigned m, unsigned d) {
    y -= m <= 2;
    const int era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return static_cast<std::int64_t>(era) * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// Reads 1 to `max` digits at `p`.
std::optional<int> read_number(const std::string& s, std::size_t& p, std::size_t min, std::size_t max) {
    std::size_t n = 0;
    int v = 0;
    while (p < s.size() && n < max && is_digit(s[p])) {
        v = v * 10 + (s[p] - '0');
        ++p;
        ++n;
    }
    if (n < min) return std::nullopt;
    return v;
}

bool expect(const std::string& s, std::size_t& p, char c) {
    if (p >= s.size() || s[p] != c) return false;
    ++p;
    return true;
}

const std::array<ColumnSpec, kColumnCount> kColumns{{
    {Column::Name, "Rechnername", "&Rechnernamen", 120, 120},
    {Column::Status, "Status", "&Status", 90, 90},
    {Column::Address, "IP-Adresse", "&IP-Adresse", 110, 110},
    {Column::Mac, "MAC-Adresse", "&MAC-Adresse", 160, 0},
    {Column::Version, "Version", "&Version", 80, 90},
    {Column::Authenticated, "Authentifiziert", "&Authentifiziert", 120, 100},
    {Column::LastSeen, "zuletzt gesehen", "&zuletzt gesehen", 140, 0},
    {Column::Hint, "Hinweis", "&Hinweis", 100, -1},
}};

MenuEntry entry(const char* text, Command c, int argument = 0) {
    MenuEntry e;
    e.text = text;
    e.command = c;
    e.argument = argument;
    return e;
}
MenuEntry separator() { return MenuEntry{}; }

}  // namespace

// ---- start-up ----------------------------------------------------------------------------

StartupOutcome run_startup(const StartupChecks& checks, gui::Dialogs& dialogs) {
    if (!checks.only_instance()) {
        dialogs.show(error_box(kTitle, "Anwendung wurde bereitsgestartet...!", false));
        return StartupOutcome::AlreadyRunning;
    }
    if (!checks.is_administrator()) {
        dialogs.show(error_box(kTitle,
                               "Sie verfügen nicht über genügend Rechte. Melden Sie sich bitte als "
                               "Administrator an.",
                               false));
        return StartupOutcome::NotAdministrator;
    }
    if (!checks.open_database()) return StartupOutcome::NoDatabase;
    return StartupOutcome::Run;
}

void SignInPresenter::open() {
    typed.clear();
    password_ = console_.stored_console_password();
}

bool SignInPresenter::sign_in() {
    if (typed == password_) {
        console_.signed_in(typed);
        return true;
    }
    dialogs_.show(error_box(kTitle, "Kennwort ungültig!", false));
    typed.clear();
    return false;
}

// ---- comparison --------------------------------------------------------------------------

std::optional<std::int64_t> parse_short_date(const std::string& text) {
    std::size_t p = 0;
    const auto d = read_number(text, p, 1, 2);
    if (!d || !expect(text, p, '.')) return std::nullopt;
    const auto m = read_number(text, p, 1, 2);
    if (!m || !expect(text, p, '.')) return std::nullopt;
    const auto y = read_number(text, p, 4, 4);
    if (!y || *m < 1 || *m > 12 || *d < 1) return std::nullopt;
    static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (*y % 4 == 0 && *y % 100 != 0) || *y % 400 == 0;
    if (*d > kDays[*m - 1] || (*m == 2 && *d == 29 && !leap)) return std::nullopt;
    std::int64_t seconds = days_from_civil(*y, static_cast<unsigned>(*m), static_cast<unsigned>(*d)) * 86400;
    if (p == text.size()) return seconds;
    if (!expect(text, p, ' ')) return std::nullopt;
    const auto hh = read_number(text, p, 1, 2);
    if (!hh || !expect(text, p, ':')) return std::nullopt;
    const auto mm = read_number(text, p, 2, 2);
    if (!mm) return std::nullopt;
    int ss = 0;
    if (p < text.size()) {
        if (!expect(text, p, ':')) return std::nullopt;
        const auto s = read_number(text, p, 2, 2);
        if (!s) return std::nullopt;
        ss = *s;
    }
    if (p != text.size() || *hh > 23 || *mm > 59 || ss > 59) return std::nullopt;
    return seconds + *hh * 3600 + *mm * 60 + ss;
}

std::string last_seen_text(std::chrono::system_clock::time_point t) {
    if (t == std::chrono::system_clock::time_point{}) return {};
    const std::time_t tt = std::chrono::system_clock::to_time_t(t);
    std::tm tm{};
    localtime_r(&tt, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%d.%m.%Y %H:%M:%S", &tm);
    return buf;
}

int compare_cells(const std::string& a, const std::string& b, int picture_a, int picture_b) {
    if (a == b) return 0;
    int result = 0;
    const auto da = parse_short_date(a), db = parse_short_date(b);
    if (da && db) {
        result = *da < *db ? -1 : *da > *db ? 1 : 0;
    } else {
        const auto ra = runs_of(a), rb = runs_of(b);
        const std::size_t n = std::min(ra.size(), rb.size());
        for (std::size_t i = 0; i < n && result == 0; ++i) {
            const bool digits = is_digit(ra[i][0]) && is_digit(rb[i][0]);
            result = digits ? number_compare(ra[i], rb[i]) : alpha_compare(ra[i], rb[i]);
        }
        // A text that is the start of the other sorts first ("PC" before "PC1").
        if (result == 0 && ra.size() != rb.size()) result = ra.size() < rb.size() ? -1 : 1;
    }
    if (result == 0 && picture_a != picture_b) result = picture_a < picture_b ? -1 : 1;
    return result;
}

// ---- rows --------------------------------------------------------------------------------

const std::array<ColumnSpec, kColumnCount>& column_specs() { return kColumns; }

StatusPicture status_picture(std::int32_t state) {
    if (state == 1) return StatusPicture::Protected;
    if (state == 0) return StatusPicture::Unprotected;
    return StatusPicture::Unknown;
}

ListRow list_row_of(const StationEntry& e) {
    ListRow r;
    const auto& rec = e.record;
    r.name = rec.computer_name;
    auto cell = [&](Column c) -> std::string& { return r.cells[StationListModel::index(c)]; };
    cell(Column::Name) = ansi_to_utf8(rec.computer_name);
    cell(Column::Status) = rec.protection_state == 1   ? "Aktiviert"
                           : rec.protection_state == 0 ? "Deaktiviert"
                                                       : "unbekannt";
    cell(Column::Address) = ansi_to_utf8(rec.station_address);
    cell(Column::Mac) = ansi_to_utf8(rec.mac_address);
    cell(Column::Version) = version_column(ansi_to_utf8(rec.product_version));
    cell(Column::Authenticated) = rec.authenticated ? "Ja" : "Nein";
    cell(Column::LastSeen) = last_seen_text(e.last_seen);
    cell(Column::Hint) = ansi_to_utf8(rec.message);
    r.picture = status_picture(rec.protection_state);
    r.answered = e.answered;
    return r;
}

int StationListModel::find(const std::string& name) const {
    auto it = index_.find(name);
    return it == index_.end() ? -1 : static_cast<int>(it->second);
}

void StationListModel::reindex() {
    index_.clear();
    for (std::size_t i = 0; i < rows_.size(); ++i) index_[rows_[i].name] = i;
}

void StationListModel::clear() { reset({}); }

void StationListModel::reset(std::vector<ListRow> rows) {
    if (listener_) listener_->before_reset();
    rows_ = std::move(rows);
    for (auto& r : rows_) r.silent = silent(r);
    if (sorted_column()) std::stable_sort(rows_.begin(), rows_.end(), [this](const auto& a, const auto& b) {
            return before(a, b);
        });
    reindex();
    if (listener_) listener_->after_reset();
}

int StationListModel::update(ListRow row) {
    row.silent = silent(row);
    if (const int i = find(row.name); i >= 0) {
        rows_[static_cast<std::size_t>(i)] = std::move(row);
        if (listener_) listener_->row_changed(i);
        return i;
    }
    // New rows go where the current order puts them; unsorted lists grow at the end.
    auto at = rows_.end();
    if (sorted_column())
        at = std::upper_bound(rows_.begin(), rows_.end(), row,
                              [this](const auto& a, const auto& b) { return before(a, b); });
    const auto pos = static_cast<std::size_t>(at - rows_.begin());
    const bool append = pos == rows_.size();
    if (listener_) listener_->before_insert(static_cast<int>(pos));
    rows_.insert(at, std::move(row));
    if (append) index_[rows_.back().name] = pos;
    else reindex();
    if (listener_) listener_->after_insert();
    return static_cast<int>(pos);
}

void StationListModel::set_hint(const std::string& name, const std::string& hint) {
    const int i = find(name);
    if (i < 0) return;
    rows_[static_cast<std::size_t>(i)].cells[index(Column::Hint)] = hint;
    if (listener_) listener_->row_changed(i);
}

void StationListModel::remove(const std::vector<std::string>& names) {
    for (const auto& n : names) {
        const int i = find(n);
        if (i < 0) continue;
        if (listener_) listener_->before_remove(i);
        rows_.erase(rows_.begin() + i);
        reindex();
        if (listener_) listener_->after_remove();
    }
}

void StationListModel::set_polls(unsigned polls) {
    polls_ = polls;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const bool s = silent(rows_[i]);
        if (s == rows_[i].silent) continue;
        rows_[i].silent = s;
        if (listener_) listener_->row_changed(static_cast<int>(i));
    }
}

void StationListModel::set_start_widths(int list_width) {
    int used = 0;
    for (const auto& c : kColumns)
        if (c.start_width > 0) used += c.start_width;
    for (const auto& c : kColumns) {
        const auto i = index(c.column);
        int w = c.start_width;
        if (w < 0) w = std::max(c.shown_width, list_width - used - 5);
        shown_[i] = w > 0;
        width_[i] = w;
    }
    if (listener_) listener_->columns_changed();
}

void StationListModel::toggle_column(Column c) {
    const auto i = index(c);
    shown_[i] = !shown_[i];
    width_[i] = shown_[i] ? kColumns[i].shown_width : 0;
    if (listener_) listener_->columns_changed();
}

std::optional<Column> StationListModel::sorted_column() const {
    for (std::size_t i = 0; i < kColumnCount; ++i)
        if (sort_[i] != SortOrder::None) return static_cast<Column>(i);
    return std::nullopt;
}

bool StationListModel::before(const ListRow& a, const ListRow& b) const {
    const auto c = sorted_column();
    if (!c) return false;
    const auto i = index(*c);
    const bool first = *c == Column::Name;
    const int r = compare_cells(a.cells[i], b.cells[i], first ? static_cast<int>(a.picture) : -1,
                                first ? static_cast<int>(b.picture) : -1);
    return sort_[i] == SortOrder::Descending ? r > 0 : r < 0;
}

void StationListModel::sort_by(Column c) {
    const auto i = index(c);
    const SortOrder next = sort_[i] == SortOrder::Ascending ? SortOrder::Descending : SortOrder::Ascending;
    sort_.fill(SortOrder::None);
    sort_[i] = next;
    if (listener_) listener_->before_reset();
    std::stable_sort(rows_.begin(), rows_.end(), [this](const auto& a, const auto& b) { return before(a, b); });
    reindex();
    if (listener_) {
        listener_->after_reset();
        listener_->columns_changed();
    }
}

// ---- detail panel ------------------------------------------------------------------------

DetailPanel detail_panel_of(const TStatusRecord& record) {
    DetailPanel d;
    const std::string list = ansi_to_utf8(record.drive_list);
    std::size_t start = 0;
    while (start < list.size()) {
        auto end = list.find(';', start);
        if (end == std::string::npos) end = list.size();
        // Only pieces with a drive: an empty piece (";;" or the trailing one) is no drive,
        // and a list without the closing ";" keeps its last drive.
        const std::string piece = list.substr(start, end - start);
        start = end + 1;
        if (piece.empty()) continue;
        DetailLine line;
        line.caption = piece.size() >= 3 ? piece.substr(0, 2) + piece.substr(3) : piece;
        const char mode = piece.size() >= 3 ? piece[2] : '0';
        line.picture = mode == '1'   ? DetailPicture::DriveMode1
                       : mode == '2' ? DetailPicture::DriveMode2
                                     : DetailPicture::DriveUnprotected;
        d.lines.push_back(std::move(line));
    }
    DetailLine usb;
    usb.picture = DetailPicture::Usb;
    if (record.usb_level >= 0 && record.usb_level <= 3) usb.caption = "Level-" + std::to_string(record.usb_level);
    d.lines.push_back(std::move(usb));
    if (record.protection_state == 1) {
        d.pc_protected = true;
        d.text = "PC ist geschützt";
    } else if (record.protection_state == 0) {
        d.pc_protected = false;
        d.text = "PC ist ungeschützt";
    }
    return d;
}

// ---- password dialog ---------------------------------------------------------------------

void ConsolePasswordDialog::open() {
    old_password.clear();
    new_password.clear();
    confirmation.clear();
    focus = Field::Old;
}

bool ConsolePasswordDialog::enter(Field field) {
    switch (field) {
        case Field::Old: focus = Field::New; return false;
        case Field::New: focus = Field::Confirmation; return false;
        case Field::Confirmation: return save();
    }
    return false;
}

bool ConsolePasswordDialog::save() {
    if (new_password.empty() || confirmation.empty()) {
        dialogs_.show(error_box("Fehler",
                                "Kennwortinformationen sind nicht vollständig.\nBitte füllen Sie "
                                "alle Felder aus.",
                                true));
        return false;
    }
    if (new_password == confirmation) {
        if (old_password == console_.session_password()) {
            if (!console_.change_console_password(new_password)) return false;
            new_password.clear();
            confirmation.clear();
            return true;
        }
        dialogs_.show(error_box("Fehler", "Bitte geben Sie das korrekte alte Kennwort ein.", true));
        old_password.clear();
        focus = Field::Old;
        return false;
    }
    new_password.clear();
    confirmation.clear();
    focus = Field::New;
    dialogs_.show(error_box("Fehler", "Kennwörter stimmen nicht überein.\nBitte wiederholen Sie die Eingabe!",
                            true));
    return false;
}

// ---- main window -------------------------------------------------------------------------

WindowPresenter::WindowPresenter(gui::Dialogs& dialogs, Post post)
    : dialogs_(dialogs), post_(std::move(post)) {}

void WindowPresenter::attach(Console& console, RemoteActions* remote, WindowHost* host) {
    console_ = &console;
    remote_ = remote;
    host_ = host;
    group_actions_.emplace(console, dialogs_);
    commands_.emplace(console, dialogs_);
    authentication_.emplace(console, dialogs_);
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
        if (e.record.protection_state != TStatusRecord::kGoingDown && e.record.authenticated) fill_detail(e);
        else clear_detail();
    }
}

void WindowPresenter::enqueue(std::function<void()> f) {
    std::lock_guard g(pending_lock_);
    pending_.push_back(std::move(f));
    if (flush_posted_) return;
    flush_posted_ = true;
    post_([this] { flush(); });
}

void WindowPresenter::flush() {
    // A poll answered by a whole room arrives at once: take it in slices of a few ms.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(5);
    for (;;) {
        std::function<void()> next;
        {
            std::lock_guard g(pending_lock_);
            if (pending_.empty()) {
                flush_posted_ = false;
                return;
            }
            next = std::move(pending_.front());
            pending_.pop_front();
        }
        next();
        if (std::chrono::steady_clock::now() >= until) break;
    }
    post_([this] { flush(); });  // more is waiting: after the window's own events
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
        case Command::ProtectionOn: return run(Action::ProtectionOn);
        case Command::ProtectionOff: return run(Action::ProtectionOff);
        case Command::Commit: return run(Action::Commit);
        case Command::Restart: return run(Action::Restart);
        case Command::PowerOff: return run(Action::PowerOff);
        case Command::WindowsUpdate: return run(Action::WindowsUpdate);
        case Command::NewPassword:
            if (commands_->run(Action::NewPassword, marked()) && host_) host_->open_new_password();
            return;
        case Command::WakeOnLan: commands_->wake(marked()); return;
        case Command::AddGroup:
            if (host_) host_->open_add_group();
            return;
        case Command::DeleteGroup: group_actions_->delete_selected(); return;
        case Command::RenameGroup:
            if (group_actions_->may_rename_selected() && host_)
                host_->open_rename_group(console_->current_group_name());
            return;
        case Command::GroupUp: group_actions_->move_selected(Direction::Up); return;
        case Command::GroupDown: group_actions_->move_selected(Direction::Down); return;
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
        case Command::DeleteStations: delete_key_in_stations(); return;
        case Command::MarkAll:
            if (host_) host_->mark_all();
            return;
        case Command::ProtectDrive:
        case Command::UnprotectDrive:
            if (popup_ != DetailPopup::Drive) return;
            return run(command == Command::ProtectDrive ? Action::ProtectDrive : Action::UnprotectDrive,
                       detail_caption_);
        case Command::UsbLevel:
            if (argument < 0 || argument > 3) return;
            return run(Action::UsbLevel, std::to_string(argument));
    }
}

// ---- menus -------------------------------------------------------------------------------

std::vector<Menu> WindowPresenter::main_menu() const {
    std::vector<Menu> menus;
    menus.push_back({"&Datei", {entry("&Beenden", Command::Quit)}});

    MenuEntry list = entry("&Liste", Command::ViewList);
    list.checkable = true;
    list.checked = mode_ == ViewMode::List;
    MenuEntry icons = entry("&Icons", Command::ViewIcons);
    icons.checkable = true;
    icons.checked = mode_ == ViewMode::Icons;
    MenuEntry columns = entry("&Spalten", Command::ToggleColumn);
    for (const auto& c : kColumns) {
        MenuEntry t = entry(c.menu_text, Command::ToggleColumn, static_cast<int>(c.column));
        t.checkable = true;
        t.checked = model_.shown(c.column);
        columns.submenu.push_back(std::move(t));
    }
    menus.push_back({"&Ansicht", {list, icons, entry("&Aktualisieren", Command::Refresh), columns}});

    menus.push_back({"&Befehle",
                     {entry("zorvik &aktivieren", Command::ProtectionOn),
                      entry("zorvik &deaktivieren", Command::ProtectionOff),
                      entry("zorvik Änderungen ü&bernehmen", Command::Commit), separator(),
                      entry("&Wake on LAN", Command::WakeOnLan),
                      entry("R&echner neustarten", Command::Restart),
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
    menus.push_back({"&System", {entry("&ZvCons Kennwort", Command::ConsolePassword), update, scheduler, log}});
    menus.push_back({"?", {entry("&Info", Command::Info)}});
    return menus;
}

std::vector<ToolGroup> WindowPresenter::tool_bar() const {
    return {{"zorvik",
             {entry("Aktivieren", Command::ProtectionOn), entry("Deaktivieren", Command::ProtectionOff),
              entry("Übernehmen", Command::Commit)}},
            {"Arbeitsplatz",
             {entry("Neustarten", Command::Restart), entry("Herunterfahren", Command::PowerOff),
              entry("Wake On Lan", Command::WakeOnLan)}}};
}

std::vector<MenuEntry> WindowPresenter::group_popup() const {
    return {entry("Gruppe hinzufügen", Command::AddGroup), entry("Gruppe löschen", Command::DeleteGroup),
            entry("Gruppe umbenennen", Command::RenameGroup)};
}

std::vector<MenuEntry> WindowPresenter::station_popup() const {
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

std::vector<MenuEntry> WindowPresenter::detail_popup_entries() const {
    switch (popup_) {
        case DetailPopup::None: return {};
        case DetailPopup::Drive:
            return {entry("Laufwerk schützen", Command::ProtectDrive),
                    entry("Laufwerk nicht schützen", Command::UnprotectDrive)};
        case DetailPopup::Usb: {
            MenuEntry usb = entry("USB-Schutzlevel", Command::UsbLevel);
            for (int level = 0; level <= 3; ++level)
                usb.submenu.push_back(entry(("Level-" + std::to_string(level)).c_str(), Command::UsbLevel, level));
            return {usb};
        }
    }
    return {};
}

}  // namespace zv::console
