#pragma once
// "zvctl registry": the station's registry values from a shell, so the packages and the lab
// write them through the one store code rather than knowing its tables.
//
//   zvctl [--root DIR] registry set [--keep] HIVE\KEY NAME TYPE VALUE
//   zvctl [--root DIR] registry get HIVE\KEY NAME
//
// HIVE is HKLM, HKCU or HKU (or their long names); TYPE is REG_SZ, REG_DWORD or REG_QWORD
// (numbers decimal or 0x-hex). --keep leaves a value that is already there alone, whatever
// its type. get prints the value alone: the text, or the number in decimal.
#include <string>
#include <vector>

#include "zvctl/zvctl.h"

namespace zv::zvctl {

// `args` starts after "registry".
Outcome registry_command(const std::vector<std::string>& args, const Context& context);

}  // namespace zv::zvctl
