// zvcmd: sends one command to the service of one or more PCs (or of this PC).
#include <cctype>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "cmdtool/cmdmain.h"
#include "cmdtool/installed_version.h"
#include "control/command_line.h"
#include "platform/paths.h"

int main(int argc, char** argv) {
    // Its own words and help stay as they are ("ZVCMD -?"); --help shows that help too.
    const zv::control::CommandLine command_line(zv::control::ProgramUsage{
        .name = "zvcmd",
        .synopsis = {zv::platform::msg_key("BEFEHL [ \\\\IP-ADRESSE | @HOSTLIST.TXT ] PW:PASSWORT"),
                     zv::platform::msg_key(
                         "--key DATEI --grant DATEI [--station-key SCHLÜSSELTEXT | --stations "
                         "DATEI] [--broadcast-key DATEI] BEFEHL ..."),
                     zv::platform::msg_key("--key DATEI --show-key"),
                     zv::platform::msg_key("--help | --version")}});
    zv::platform::init_messages();
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 1 && args[0] == "--version") {
        command_line.version(std::cout);
        return 0;
    }

    const auto overrides = zv::platform::take_path_args(args);
    if (!overrides) return command_line.usage_error(overrides.error(), std::cerr);
    // Secure mode: its key, its grant and the stations' keys, before the command.
    const auto key_options = zv::cmdtool::take_key_args(args);
    if (!key_options) return command_line.usage_error(key_options.error(), std::cerr);
    auto keys = zv::cmdtool::load_sealing_keys(*key_options);
    if (!keys) {
        std::cerr << "zvcmd: " << keys.error() << "\n";
        return 1;
    }
    if (key_options->show_key) {
        const auto& own = (*keys)->key.public_key();
        std::cout << zv::platform::msg("Schlüssel:") << " " << zv::secure::public_key_text(own)
                  << "\n"
                  << zv::platform::msg("Fingerabdruck:") << " " << zv::secure::fingerprint(own)
                  << "\n";
        return 0;
    }
    // A word with two dashes is none of the tool's: an option this program does not know.
    auto own_help = [](std::string a) {
        for (char& c : a) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return a == "--HELP" || a == "--?";
    };
    if (!args.empty() && args[0].starts_with("--") && !own_help(args[0]))
        return command_line.usage_error(zv::control::unknown_option(args[0]), std::cerr);
    const zv::platform::StationPaths paths = zv::platform::resolve_paths(*overrides);

    zv::cmdtool::Inputs inputs;
    inputs.version = [paths] { return zv::cmdtool::installed_version(paths); };
    auto sender = std::make_unique<zv::cmdtool::UdpSender>(
        zv::cmdtool::system_resolve, zv::cmdtool::command_line_port(std::getenv("ZVCMD_PORT")));
    zv::cmdtool::Tzvcmd tool(std::move(inputs), std::move(sender), std::move(*keys));
    return tool.run(args, std::cout);
}
