#pragma once
// "zvctl secure": the station's secure mode as the service sees it: the mode, the station's
// own key, the site keys it trusts (with their end) and whether it is enrolled. It reads
// ROOT/secure through the service's own reader and changes nothing.
//
//   zvctl [--root DIR] secure
//
//   Modus: mixed
//   Stationsschlüssel: 3f2a 91c0 ...
//   Site-Schlüssel: 77de 01ab ... unbefristet
//   Site-Schlüssel: 9c0e 4410 ... bis 2027-03-01 12:00
//   Angemeldet: ja
#include <string>
#include <vector>

#include "zvctl/zvctl.h"

namespace zv::zvctl {

// `args` starts after "secure".
Outcome secure_command(const std::vector<std::string>& args, const Context& context);

}  // namespace zv::zvctl
