#include "console/core/station_version.h"

namespace zv::console {

int version_build(const std::string& column) {
    if (column.size() <= 6) return 0;
    const std::string digits = column.substr(6, 3);
    int value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return 0;
        value = value * 10 + (c - '0');
    }
    return value;
}

std::string version_column(const std::string& product_version) {
    if (product_version.find("Build-") != std::string::npos) return product_version;
    return "Build-" + product_version;
}

bool passes_commit_gate(const std::string& v) {
    const int b = version_build(version_column(v));
    return b >= 223 && b <= 999;
}

bool passes_update_gate(const std::string& v) {
    const int b = version_build(version_column(v));
    return b >= 500 && b <= 999;
}

}  // namespace zv::console
