#pragma once
// The product version of this station, for the help header.
#include <string>

#include "platform/paths.h"

namespace zv::cmdtool {

// Value "Version" of HKEY_LOCAL_MACHINE "\Software\nlt-systems\zorvik" in the station's
// registry store; empty when there is no store or no such value. Never creates the store.
std::string installed_version(const platform::StationPaths& paths);

}  // namespace zv::cmdtool
