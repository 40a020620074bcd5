#pragma once
// How far a station still listens to the records of the original format: `legacy` takes
// them all (the default, for peers that speak only that format), `mixed` only the harmless
// polls, `secure` none.
#include <optional>
#include <string_view>

namespace zv::secure {

enum class Mode { legacy, mixed, secure };

std::optional<Mode> parse_mode(std::string_view text);
const char* mode_text(Mode m);

// A console command word in the original format, judged by the station's mode.
bool legacy_command_allowed(Mode m, std::string_view command_word);
// The command-line records of the original format change the station: legacy only.
bool legacy_command_line_allowed(Mode m);

}  // namespace zv::secure
