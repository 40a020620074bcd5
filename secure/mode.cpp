#include "secure/mode.h"

#include "common/command_words.h"

namespace zv::secure {

std::optional<Mode> parse_mode(std::string_view text) {
    if (text == "legacy") return Mode::legacy;
    if (text == "mixed") return Mode::mixed;
    if (text == "secure") return Mode::secure;
    return std::nullopt;
}

const char* mode_text(Mode m) {
    switch (m) {
        case Mode::legacy:
            return "legacy";
        case Mode::mixed:
            return "mixed";
        case Mode::secure:
            return "secure";
    }
    return "legacy";
}

bool legacy_command_allowed(Mode m, std::string_view command_word) {
    switch (m) {
        case Mode::legacy:
            return true;
        case Mode::mixed:
            return command_word == command::kSendConf || command_word == command::kRefresh ||
                   command_word == command::kStopTimer;
        case Mode::secure:
            return false;
    }
    return false;
}

bool legacy_command_line_allowed(Mode m) { return m == Mode::legacy; }

}  // namespace zv::secure
