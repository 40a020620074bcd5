#pragma once
// User texts of the command-line programs in the language of the environment. The German
// text is the source and the lookup key; until the catalogs exist it is returned as it is.

namespace zv::platform {

inline const char* msg(const char* german) { return german; }

}  // namespace zv::platform
