#pragma once
// The "Version" column of a station and the builds that may receive a command.
#include <string>

namespace zv::console {

// The build number of a "Version" column text: characters 7 to 9 as a decimal number, 0
// when they are not one.
int version_build(const std::string& version_column);
// The "Version" column: the text when it holds "Build-", else "Build-" + text.
std::string version_column(const std::string& product_version);
bool passes_commit_gate(const std::string& product_version);  // builds 223..999
bool passes_update_gate(const std::string& product_version);  // builds 500..999

}  // namespace zv::console
