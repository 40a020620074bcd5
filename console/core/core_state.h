#pragma once
// What the core's parts share: the one console lock, the station database it guards, the
// view its changes go to, and the one error path.
//
// Locking: `lock` guards `db` and every part's state (station table, groups, known digests,
// session). Members named `..._locked` here and in the parts expect it held; the others take
// it themselves. View callbacks run with it held; the error handler runs without it.
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "console/core/console_view.h"
#include "console/core/station_db.h"

namespace zv::console {

template <class T>
std::optional<SqlError> error_of(const SqlResult<T>& r) {
    if (r) return std::nullopt;
    return r.error();
}

class CoreState {
  public:
    explicit CoreState(ConsoleView* view, std::function<void(const std::string&)> debug)
        : view(view ? view : &no_view_), debug(std::move(debug)) {}
    CoreState(const CoreState&) = delete;
    CoreState& operator=(const CoreState&) = delete;

    mutable std::mutex lock;
    std::optional<StationDatabase> db;
    ConsoleView* const view;
    // A database step the user waited for failed (the window shows it).
    std::function<void(const SqlError&)> database_error;
    const std::function<void(const std::string&)> debug;

    // The one error path: `step` runs under the lock and returns its database error, if any,
    // which goes to the error handler once the lock is released. True when there was none.
    template <class Step>
    bool locked(Step&& step) {
        std::optional<SqlError> failed;
        {
            std::lock_guard g(lock);
            failed = step();
        }
        if (!failed) return true;
        report(*failed);
        return false;
    }
    void report(const SqlError& e) const;
    // A failure no one waited for (the listener's thread, closing): the debug channel only.
    void report_async(const SqlError& e) const;
    std::optional<std::int64_t> group_id_locked(const std::string& name);

  private:
    ConsoleView no_view_;
};

}  // namespace zv::console
