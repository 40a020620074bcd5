#include "console/presenters/station_list.h"

#include <algorithm>
#include <cctype>
#include <ctime>

#include "base/datetime.h"
#include "base/text.h"
#include "gui/translate.h"

namespace zv::console {

namespace {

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

// Reads 1 to `max` digits at `p`.
std::optional<int> read_number(const std::string& s, std::size_t& p, std::size_t min,
                               std::size_t max) {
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
    {Column::Name, gui::tr_noop("Rechnername"), gui::tr_noop("&Rechnernamen"), 120, 120},
    {Column::Status, "Status", gui::tr_noop("&Status"), 90, 90},
    {Column::Address, gui::tr_noop("IP-Adresse"), gui::tr_noop("&IP-Adresse"), 110, 110},
    {Column::Mac, gui::tr_noop("MAC-Adresse"), gui::tr_noop("&MAC-Adresse"), 160, 0},
    {Column::Version, "Version", gui::tr_noop("&Version"), 80, 90},
    {Column::Authenticated, gui::tr_noop("Authentifiziert"), gui::tr_noop("&Authentifiziert"), 120,
     100},
    {Column::LastSeen, gui::tr_noop("zuletzt gesehen"), gui::tr_noop("&zuletzt gesehen"), 140, 0},
    {Column::Mode, gui::tr_noop("Modus"), gui::tr_noop("M&odus"), 70, 0},
    {Column::Fingerprint, gui::tr_noop("Fingerabdruck"), gui::tr_noop("&Fingerabdruck"), 220, 0},
    {Column::Hint, "Hinweis", gui::tr_noop("&Hinweis"), 100, -1},
}};

}  // namespace

// ---- comparison --------------------------------------------------------------------------

std::optional<std::int64_t> parse_short_date(const std::string& text) {
    std::size_t p = 0;
    const auto d = read_number(text, p, 1, 2);
    if (!d || !expect(text, p, '.')) return std::nullopt;
    const auto m = read_number(text, p, 1, 2);
    if (!m || !expect(text, p, '.')) return std::nullopt;
    const auto y = read_number(text, p, 4, 4);
    if (!y || *m < 1 || *m > 12 || *d < 1) return std::nullopt;
    if (*d > days_in_month(*y, *m)) return std::nullopt;
    std::int64_t seconds = unix_days_from_civil(*y, *m, *d) * 86400;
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
    cell(Column::Status) = rec.protection_state == 1   ? gui::tr_noop("Aktiviert")
                           : rec.protection_state == 0 ? gui::tr_noop("Deaktiviert")
                                                       : gui::tr_noop("unbekannt");
    cell(Column::Address) = ansi_to_utf8(rec.station_address);
    cell(Column::Mac) = ansi_to_utf8(rec.mac_address);
    cell(Column::Version) = version_column(ansi_to_utf8(rec.product_version));
    cell(Column::Authenticated) = rec.authenticated ? gui::tr_noop("Ja") : gui::tr_noop("Nein");
    cell(Column::LastSeen) = last_seen_text(e.last_seen);
    cell(Column::Mode) = e.key ? secure::mode_text(e.mode) : "";
    cell(Column::Fingerprint) = e.fingerprint();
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
    if (sorted_column())
        std::stable_sort(rows_.begin(), rows_.end(),
                         [this](const auto& a, const auto& b) { return before(a, b); });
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
    if (append)
        index_[rows_.back().name] = pos;
    else
        reindex();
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
    const SortOrder next =
        sort_[i] == SortOrder::Ascending ? SortOrder::Descending : SortOrder::Ascending;
    sort_.fill(SortOrder::None);
    sort_[i] = next;
    if (listener_) listener_->before_reset();
    std::stable_sort(rows_.begin(), rows_.end(),
                     [this](const auto& a, const auto& b) { return before(a, b); });
    reindex();
    if (listener_) {
        listener_->after_reset();
        listener_->columns_changed();
    }
}

}  // namespace zv::console
