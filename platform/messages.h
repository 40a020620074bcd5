#pragma once
// User texts of the command-line programs in the language of the environment. The German
// text is the source and the lookup key (a gettext catalog per language); German is what
// a program speaks when no catalog is chosen or a text has no translation.
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/paths.h"

namespace zv::platform {

// The text domain of the station and desktop programs; the console's programs carry their
// own file of the same catalog, so each package can ship it.
inline constexpr const char* kMessageDomain = "zorvik";
inline constexpr const char* kConsoleMessageDomain = "zorvik-console";

// The language list gettext should follow, chosen from the environment as gettext does
// (LC_ALL, else LC_MESSAGES, else LANG; LANGUAGE before them unless that says C or POSIX);
// empty when the messages stay German (nothing set, C, POSIX, de_*).
std::string message_languages(const EnvLookup& env = process_env);

// Chooses the catalog once, at program start before any thread: from ZORVIK_LOCALEDIR when
// set, else the system's locale folder. Works even when the locale asked for is not
// generated on this machine.
void init_messages(const char* domain = kMessageDomain);

const char* msg(const char* german);

// Marks a German text for the catalog where it is defined as a constant; msg() looks it up
// where it is shown.
constexpr const char* msg_key(const char* german) { return german; }

// msg(german) with "{0}", "{1}"... replaced by the arguments, so a translation may put
// them in its own order.
std::string msgf(const char* german, std::initializer_list<std::string_view> args);

}  // namespace zv::platform
