#pragma once
// The texts zvcmd prints: help blocks, messages and result lines (ASCII as shown on every
// console), German, looked up in the catalog when printed.
#include <string>
#include <string_view>
#include <vector>

#include "platform/messages.h"

namespace zv::cmdtool {

inline constexpr std::string_view kMsgUnknownCommand = platform::msg_key("Befehl nicht gefunden");
inline constexpr std::string_view kMsgFileNotFound = platform::msg_key("Datei nicht gefunden.");
inline constexpr std::string_view kMsgNoPassword =
    platform::msg_key("Fehler: Kein Kennwort angegeben!");
inline constexpr std::string_view kMsgNoLevel = platform::msg_key("Levelparameter fehlt!");
inline constexpr std::string_view kMsgBadPasswordArgs =
    platform::msg_key("Kennwortparameter fehlerhaft.");
inline constexpr std::string_view kMsgHostNotFound =
    platform::msg_key("Fehler: Rechner nicht gefunden.");
inline constexpr std::string_view kMsgEncipheredPassword =
    platform::msg_key("Das verschluesselte Kennwort lautet: ");
inline constexpr std::string_view kMsgDecipheredAgain =
    platform::msg_key("Wieder entschluesselt: ");

// The general help; its first line ends with the installed version.
std::vector<std::string> general_help(std::string_view version);

// The help of one command, chosen by the upper-case first argument; empty for words
// that have none.
std::vector<std::string> command_help(std::string_view upper_first_argument);

// "Befehl [WORD] ausgefuehrt" and "Befehl [WORD] fuer HOST ausgefuehrt".
std::string done_line(std::string_view word);
std::string done_line_for(std::string_view word, std::string_view host);

}  // namespace zv::cmdtool
