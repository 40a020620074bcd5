// zvctl: the driver calls of one volume from a shell.
#include <iostream>
#include <string>
#include <vector>

#include "platform/control_client.h"
#include "platform/paths.h"
#include "stores/registry.h"
#include "zvctl/zvctl.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    const auto overrides = zv::platform::take_path_args(args);
    if (!overrides) {
        const auto out = zv::zvctl::usage("--root und --run brauchen einen Ordner");
        for (const auto& line : out.lines) std::cout << line << '\n';
        return out.exit_code;
    }
    const zv::platform::StationPaths paths = zv::platform::resolve_paths(*overrides);
    zv::platform::SocketVolumeControl volumes(paths);
    const zv::platform::Registry registry = zv::platform::station_registry(paths);

    zv::zvctl::Context context;
    context.volumes = &volumes;
    context.registry = &registry;
    context.root = paths.root;
    context.drives = zv::station_drives(paths);
    const auto out = zv::zvctl::run(args, context);
    for (const auto& line : out.lines) std::cout << line << '\n';
    return out.exit_code;
}
