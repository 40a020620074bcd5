#pragma once
// The station list without widgets: its columns and widths, its rows and their tints, and
// their order by the list's comparison of cells.
#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "console/core/console.h"

namespace zv::console {

// ---- the station list ------------------------------------------------------------------

enum class Column {
    Name,
    Status,
    Address,
    Mac,
    Version,
    Authenticated,
    LastSeen,
    Mode,
    Fingerprint,
    Hint
};
inline constexpr std::size_t kColumnCount = 10;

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

}  // namespace zv::console
