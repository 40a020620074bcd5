#pragma once
// zvctl status [--json] [DRIVE]: one line per running volume (letter, state, mode, how
// full its overlay is), or the same as JSON in the shape control/volume_status.h gives.
#include <string>
#include <vector>

#include "control/volume_status.h"
#include "zvctl/zvctl.h"

namespace zv::zvctl {

// The line of one volume: "C: 1 Geschützt, Modus 1, Änderungen 42 Cluster (4 % belegt)".
std::string status_line(const VolumeStatus& volume);

// `args` after "status".
Outcome status_command(const std::vector<std::string>& args, const Context& context);

}  // namespace zv::zvctl
