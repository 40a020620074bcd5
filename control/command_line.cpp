#include "control/command_line.h"

#ifndef ZV_VERSION
#error "ZV_VERSION comes from the build"
#endif

namespace zv::control {

using platform::msg;

const char* program_version() { return ZV_VERSION; }

std::optional<int> CommandLine::start(int argc, char** argv, std::ostream& out) const {
    platform::init_messages(usage_.domain);
    return answer(std::vector<std::string>(argv + 1, argv + argc), out);
}

std::optional<int> CommandLine::answer(const std::vector<std::string>& args,
                                       std::ostream& out) const {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            help(out);
            return 0;
        }
        if (a == "--version") {
            version(out);
            return 0;
        }
        if (usage_.first_only || a == "--" || !a.starts_with("-")) break;
        for (const auto& v : usage_.value_options)
            if (a == v) {
                ++i;
                break;
            }
    }
    return std::nullopt;
}

std::vector<std::string> CommandLine::synopsis() const {
    std::vector<std::string> lines;
    const std::string first = msg("Aufruf:");
    for (std::size_t i = 0; i < usage_.synopsis.size(); ++i) {
        const std::string lead = i == 0 ? first : std::string(first.size(), ' ');
        lines.push_back(lead + " " + usage_.name + " " + msg(usage_.synopsis[i]));
    }
    return lines;
}

void CommandLine::help(std::ostream& out) const {
    if (usage_.summary) out << usage_.name << " - " << msg(usage_.summary) << "\n\n";
    for (const auto& l : synopsis()) out << l << '\n';
    if (!usage_.details.empty()) out << '\n';
    for (const char* d : usage_.details) out << msg(d) << '\n';
    out << '\n'
        << "  -h, --help     " << msg("diese Hilfe zeigen und beenden") << '\n'
        << "      --version  " << msg("die Version zeigen und beenden") << '\n';
}

void CommandLine::version(std::ostream& out) const {
    out << usage_.name << ' ' << program_version() << '\n';
}

int CommandLine::usage_error(std::string_view why, std::ostream& err) const {
    if (!why.empty()) err << usage_.name << ": " << why << '\n';
    for (const auto& l : synopsis()) err << l << '\n';
    err << platform::msgf("Mehr mit \"{0} --help\".", {usage_.name}) << '\n';
    return kExitUsage;
}

std::optional<std::string> only_options(const std::vector<std::string>& args,
                                        const std::vector<std::string>& value_options,
                                        const std::vector<std::string>& flags) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // After "--" every word is an argument, and these programs take none.
        if (a == "--") {
            if (i + 1 < args.size())
                return platform::msgf("unerwartetes Argument {0}", {args[i + 1]});
            break;
        }
        bool known = false;
        for (const auto& f : flags) known = known || a == f;
        for (const auto& v : value_options) {
            if (a.starts_with(v + "=") && a.size() > v.size() + 1) known = true;
            if (a == v + "=") return missing_value(v);
            if (a != v) continue;
            if (i + 1 >= args.size()) return missing_value(a);
            ++i;
            known = true;
        }
        if (known) continue;
        if (a.starts_with("-") && a.size() > 1) return unknown_option(a);
        return platform::msgf("unerwartetes Argument {0}", {a});
    }
    return std::nullopt;
}

std::string unknown_option(std::string_view option) {
    return platform::msgf("unbekannte Option {0}", {option});
}

std::string missing_value(std::string_view option) {
    return platform::msgf("{0} braucht einen Wert", {option});
}

}  // namespace zv::control
