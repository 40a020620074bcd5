#include "console/core/core_state.h"

namespace zv::console {

void CoreState::report(const SqlError& e) const {
    if (database_error) database_error(e);
}

void CoreState::report_async(const SqlError& e) const {
    if (debug) debug("Datenbankfehler: " + e.message);
}

std::optional<std::int64_t> CoreState::group_id_locked(const std::string& name) {
    if (!db) return std::nullopt;
    auto row = db->group_by_name(name);
    if (!row || !*row) return std::nullopt;
    return (*row)->id;
}

}  // namespace zv::console
