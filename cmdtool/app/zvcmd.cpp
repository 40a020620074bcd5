// zvcmd: sends one command to the service of one or more PCs (or of this PC).
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "cmdtool/cmdmain.h"
#include "cmdtool/installed_version.h"
#include "platform/paths.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);

    const auto overrides = zv::platform::take_path_args(args);
    if (!overrides) {
        std::cout << overrides.error() << '\n';
        return 0;
    }
    const zv::platform::StationPaths paths = zv::platform::resolve_paths(*overrides);

    zv::cmdtool::Inputs inputs;
    inputs.version = [paths] { return zv::cmdtool::installed_version(paths); };
    auto sender = std::make_unique<zv::cmdtool::UdpSender>(
        zv::cmdtool::system_resolve, zv::cmdtool::command_line_port(std::getenv("ZVCMD_PORT")));
    zv::cmdtool::Tzvcmd tool(std::move(inputs), std::move(sender));
    return tool.run(args, std::cout);
}
