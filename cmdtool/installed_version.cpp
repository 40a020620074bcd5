#include "cmdtool/installed_version.h"

#include <system_error>

#include "stores/registry.h"

namespace zv::cmdtool {

std::string installed_version(const platform::StationPaths& paths) {
    const auto db = paths.registry_db();
    std::error_code ec;
    if (!std::filesystem::is_regular_file(db, ec)) return {};
    const platform::Registry registry(db);
    return registry
        .read_string(platform::Hive::LocalMachine, "\\Software\\nlt-systems\\zorvik", "Version")
        .value_or(std::string());
}

}  // namespace zv::cmdtool
