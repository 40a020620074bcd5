#pragma once
// The texts zvcmd prints: help blocks, messages and result lines (ASCII as shown on every
// console).
#include <string>
#include <string_view>
#include <vector>

namespace zv::cmdtool {

inline constexpr std::string_view kMsgUnknownCommand = "Befehl nicht gefunden";
inline constexpr std::string_view kMsgFileNotFound = "Datei nicht gefunden.";
inline constexpr std::string_view kMsgNoPassword = "Fehler: Kein Kennwort angegeben!";
inline constexpr std::string_view kMsgNoLevel = "Levelparameter fehlt!";
inline constexpr std::string_view kMsgBadPasswordArgs = "Kennwortparameter fehlerhaft.";
inline constexpr std::string_view kMsgHostNotFound = "Fehler: Rechner nicht gefunden.";
inline constexpr std::string_view kMsgEncipheredPassword = "Das verschluesselte Kennwort lautet: ";
inline constexpr std::string_view kMsgDecipheredAgain = "Wieder entschluesselt: ";

// The general help; its first line ends with the installed version.
std::vector<std::string> general_help(std::string_view version);

// The help of one command, chosen by the upper-case first argument; empty for words
// that have none.
std::vector<std::string> command_help(std::string_view upper_first_argument);

// "Befehl [WORD] ausgefuehrt" and "Befehl [WORD] fuer HOST ausgefuehrt".
std::string done_line(std::string_view word);
std::string done_line_for(std::string_view word, std::string_view host);

}  // namespace zv::cmdtool
