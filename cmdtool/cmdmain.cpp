#include "cmdtool/cmdmain.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "base/text.h"
#include "cmdtool/msg.h"
#include "common/keys.h"
#include "common/password.h"
#include "common/text_cipher.h"
#include "platform/messages.h"

namespace zv::cmdtool {

namespace {

constexpr std::string_view kHostPrefix = "\\\\";

std::string upper(std::string_view s) {
    std::string u(s);
    for (char& c : u) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return u;
}

bool starts_with_nocase(std::string_view s, std::string_view upper_prefix) {
    return s.size() >= upper_prefix.size() &&
           upper(s.substr(0, upper_prefix.size())) == upper_prefix;
}

struct CommandWord {
    std::string_view word;
    std::uint32_t code;
};

constexpr CommandWord kCommandWords[] = {
    {"REBOOT", TCmdLineRecord::kRestart},
    {"RB", TCmdLineRecord::kRestart},
    {"SHUTDOWN", TCmdLineRecord::kShutDown},
    {"SD", TCmdLineRecord::kShutDown},
    {"ZVON", TCmdLineRecord::kProtectionOn},
    {"ZVOFF", TCmdLineRecord::kProtectionOff},
    {"SETUSB", TCmdLineRecord::kUsbLevel},
    {"WUA", TCmdLineRecord::kWindowsUpdate},
    {"PWENC", kPasswordEncipher},
};

std::optional<std::uint32_t> command_code_of(std::string_view upper_arg) {
    for (const auto& w : kCommandWords) {
        if (w.word == upper_arg) return w.code;
    }
    return std::nullopt;
}

// The word the result lines name.
std::string_view result_word(std::uint32_t code) {
    switch (code) {
        case TCmdLineRecord::kRestart:
            return "REBOOT";
        case TCmdLineRecord::kShutDown:
            return "SHUTDOWN";
        case TCmdLineRecord::kProtectionOn:
            return "ZVON";
        case TCmdLineRecord::kProtectionOff:
            return "ZVOFF";
        case TCmdLineRecord::kUsbLevel:
            return "SETUSB";
        default:
            return "WUA";
    }
}

// "-?" asks for the general help only when it is the sole argument; in the second pass,
// which picks the command's own help, it counts wherever it stands.
bool is_help_switch(std::string_view upper_arg, bool sole_argument) {
    return upper_arg == "--?" || upper_arg == "-HELP" || upper_arg == "--HELP" ||
           (upper_arg == "-?" && sole_argument);
}

void append(std::vector<std::string>& lines, std::vector<std::string> more) {
    lines.insert(lines.end(), std::make_move_iterator(more.begin()),
                 std::make_move_iterator(more.end()));
}

}  // namespace

std::optional<std::vector<std::string>> read_host_file(const std::string& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    if (in.bad()) return std::nullopt;
    return lines;
}

Plan plan_command(const std::vector<std::string>& given, const Inputs& inputs) {
    Plan plan;
    auto version = [&] { return inputs.version ? inputs.version() : std::string(); };
    if (given.empty()) {
        plan.lines = general_help(version());
        return plan;
    }
    // The argument list ends with one empty argument.
    std::vector<std::string> args = given;
    args.emplace_back();
    const bool sole = given.size() == 1;

    // First pass: the command word (a later one wins); the first argument must be one.
    std::uint32_t code = kNoCommand;
    for (const std::string& arg : args) {
        const std::string u = upper(arg);
        if (auto c = command_code_of(u)) code = *c;
        if (is_help_switch(u, sole)) append(plan.lines, general_help(version()));
        if (code == kNoCommand) {
            plan.lines.emplace_back(platform::msg(kMsgUnknownCommand.data()));
            return plan;
        }
    }

    // Second pass: any help switch shows the help of the first argument's command.
    for (const std::string& arg : args) {
        if (is_help_switch(upper(arg), true)) {
            append(plan.lines, command_help(upper(args.front())));
            return plan;
        }
    }

    std::vector<std::string> destinations;
    for (const std::string& arg : given) {
        if (arg.find('@') == std::string::npos) continue;
        std::string file = arg.substr(1);
        file.erase(std::remove(file.begin(), file.end(), '"'), file.end());
        const auto lines = inputs.host_file ? inputs.host_file(file) : std::nullopt;
        if (!lines) {
            plan.lines.emplace_back(platform::msg(kMsgFileNotFound.data()));
            continue;
        }
        for (const std::string& line : *lines) {
            destinations.push_back(line.starts_with(kHostPrefix) ? line
                                                                 : std::string(kHostPrefix) + line);
        }
    }

    bool no_reboot = false;
    if (code == TCmdLineRecord::kProtectionOn || code == TCmdLineRecord::kProtectionOff) {
        no_reboot = std::any_of(given.begin(), given.end(),
                                [](const std::string& a) { return upper(a) == "/NOREBOOT"; });
    }

    std::string password;  // ANSI, as the record carries it
    if (code != kPasswordEncipher) {
        const std::string* pw = nullptr;
        for (const std::string& arg : given) {
            if (starts_with_nocase(arg, "PW:")) pw = &arg;
        }
        if (pw == nullptr) {
            plan.lines.emplace_back(platform::msg(kMsgNoPassword.data()));
            return plan;
        }
        const std::string text = pw->substr(3);
        const bool nocrypt = std::any_of(
            given.begin(), given.end(), [](const std::string& a) { return upper(a) == "NOCRYPT"; });
        // Typed plainly it is UTF-8; the stored form deciphers to Windows-1252 bytes already.
        password = nocrypt ? Password::from_utf8(text).windows1252()
                           : decipher_text(text, key(KeyName::StoredPassword));
    }

    for (const std::string& arg : given) {
        if (arg.starts_with(kHostPrefix)) destinations.push_back(arg);
    }

    std::string parameter;
    switch (code) {
        case TCmdLineRecord::kProtectionOn:
        case TCmdLineRecord::kProtectionOff:
            if (no_reboot) parameter = TCmdLineRecord::kNoReboot;
            break;
        case TCmdLineRecord::kUsbLevel: {
            const std::string* level = nullptr;
            for (const std::string& arg : given) {
                if (starts_with_nocase(arg, "L:") && arg.size() > 2 && arg[2] >= '0' &&
                    arg[2] <= '3') {
                    level = &arg;
                }
            }
            if (level == nullptr) {
                plan.lines.emplace_back(platform::msg(kMsgNoLevel.data()));
                return plan;
            }
            parameter = utf8_to_ansi(std::string_view(*level).substr(2));
            break;
        }
        case kPasswordEncipher: {
            if (given.size() != 2) {
                plan.lines.emplace_back(platform::msg(kMsgBadPasswordArgs.data()));
                return plan;
            }
            const std::string& stored_key = key(KeyName::StoredPassword);
            const std::string text = encipher_text(utf8_to_ansi(given[1]), stored_key);
            plan.lines.push_back(std::string(platform::msg(kMsgEncipheredPassword.data())) + text);
            plan.lines.push_back(std::string(platform::msg(kMsgDecipheredAgain.data())) +
                                 ansi_to_utf8(decipher_text(text, stored_key)));
            return plan;
        }
        default:
            break;
    }

    TCmdLineRecord record;
    record.command_code = code;
    record.parameter = parameter;
    record.password = password;
    const std::string_view word = result_word(code);
    if (destinations.empty()) {
        plan.deliveries.push_back(Delivery{"localhost", done_line(word), record});
    } else {
        for (const std::string& d : destinations) {
            std::string host = d.substr(kHostPrefix.size());
            std::string line = done_line_for(word, host);
            plan.deliveries.push_back(Delivery{std::move(host), std::move(line), record});
        }
    }
    return plan;
}

Tzvcmd::Tzvcmd(Inputs inputs, std::unique_ptr<DatagramSender> sender,
               std::optional<SealingKeys> keys)
    : inputs_(std::move(inputs)), sender_(std::move(sender)), keys_(std::move(keys)) {}

int Tzvcmd::run(const std::vector<std::string>& args, std::ostream& out) {
    const Plan plan = plan_command(args, inputs_);
    for (const std::string& line : plan.lines) out << line << '\n';
    for (const Delivery& d : plan.deliveries) {
        std::vector<std::uint8_t> bytes;
        if (keys_)
            if (auto sealed = seal_command_line(*keys_, d.host, d.record, counter_))
                bytes = std::move(*sealed);
        if (bytes.empty()) {
            const auto plain = d.record.encode();
            bytes.assign(plain.begin(), plain.end());
            encipher_record(bytes, kCmdLineRecordKey);
        }
        const bool sent = sender_ && sender_->send(d.host, bytes);
        out << (sent ? d.success_line : std::string(platform::msg(kMsgHostNotFound.data())))
            << '\n';
    }
    out.flush();
    return 0;
}

std::uint16_t command_line_port(const char* env_value) {
    if (env_value != nullptr) {
        const std::string_view s(env_value);
        unsigned value = 0;
        const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
        if (ec == std::errc() && end == s.data() + s.size() && value >= 1 && value <= 65535) {
            return static_cast<std::uint16_t>(value);
        }
    }
    return kCommandLinePort;
}

}  // namespace zv::cmdtool
