// zvctl: the driver calls of one volume from a shell.
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "platform/control_client.h"
#include "platform/paths.h"
#include "stores/registry.h"
#include "zvctl/zvctl.h"

namespace {

// Usage errors go to stderr, everything else to stdout.
int print(const zv::zvctl::Outcome& out) {
    std::ostream& to = out.exit_code == zv::zvctl::kExitUsage ? std::cerr : std::cout;
    for (const auto& line : out.lines) to << line << '\n';
    return out.exit_code;
}

}  // namespace

int main(int argc, char** argv) {
    const zv::control::CommandLine command_line(zv::zvctl::program_usage());
    if (const auto answered = command_line.start(argc, argv, std::cout)) return *answered;
    std::vector<std::string> args(argv + 1, argv + argc);
    const auto overrides = zv::platform::take_path_args(args);
    if (!overrides)
        return print(zv::zvctl::usage(zv::platform::msg("--root und --run brauchen einen Ordner")));
    const zv::platform::StationPaths paths = zv::platform::resolve_paths(*overrides);
    zv::platform::SocketVolumeControl volumes(paths);
    const zv::platform::Registry registry = zv::platform::station_registry(paths);

    zv::zvctl::Context context;
    context.volumes = &volumes;
    context.registry = &registry;
    context.drives = zv::station_drives(paths);
    // Progress only where someone watches: stderr on a terminal, stdout keeps the results.
    if (::isatty(STDERR_FILENO))
        context.progress = [](std::string_view text) {
            std::cerr << text;
            std::cerr.flush();
        };
    return print(zv::zvctl::run(args, context));
}
