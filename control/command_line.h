#pragma once
// What every program of the system does with its command line before its own work: the
// language of its texts, --help (stdout, exit 0), --version, and usage errors (stderr,
// exit 64, as sysexits' EX_USAGE), all in one style.
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/messages.h"

namespace zv::control {

inline constexpr int kExitUsage = 64;

// The build's version, the one of the project.
const char* program_version();

struct ProgramUsage {
    const char* name;                          // as it is called: "zvctl"
    std::vector<const char*> synopsis{};       // German, each one way to call it, without the name
    const char* summary = nullptr;             // German, one line on what the program does
    std::vector<const char*> details{};        // German, printed after the synopsis by --help
    std::vector<std::string> value_options{};  // options that take the next word as their value
    // Only a first argument --help/--version counts (a program with a syntax of its own).
    bool first_only = false;
    const char* domain = platform::kMessageDomain;
};

class CommandLine {
  public:
    explicit CommandLine(ProgramUsage usage) : usage_(std::move(usage)) {}

    // Chooses the language, then answers --help, -h or --version among the options before
    // the first word that is no option. An exit code when answered, else nullopt.
    std::optional<int> start(int argc, char** argv, std::ostream& out) const;
    // The same without choosing the language (for tests of a program's logic).
    std::optional<int> answer(const std::vector<std::string>& args, std::ostream& out) const;

    void help(std::ostream& out) const;
    void version(std::ostream& out) const;
    // "NAME: WHY" and the synopsis; kExitUsage.
    int usage_error(std::string_view why, std::ostream& err) const;
    // The synopsis lines, "Aufruf: NAME ..." and "       NAME ...".
    std::vector<std::string> synopsis() const;

    const ProgramUsage& usage() const { return usage_; }

  private:
    ProgramUsage usage_;
};

// What is wrong with `args` when they may hold nothing but `value_options`, each with its
// value ("--opt V" or "--opt=V"), and `flags`; nullopt when nothing is.
std::optional<std::string> only_options(const std::vector<std::string>& args,
                                        const std::vector<std::string>& value_options,
                                        const std::vector<std::string>& flags = {});

// The message for an option the program does not know, and for one that lacks its value.
std::string unknown_option(std::string_view option);
std::string missing_value(std::string_view option);

}  // namespace zv::control
