#include "service/install.h"

#include <iostream>
#include <system_error>

#include "platform/accounts.h"

namespace zv::service {

namespace fs = std::filesystem;

std::string unit_word(std::string_view word) {
    std::string escaped;
    bool quote = word.empty();
    for (char c : word) {
        if (c == ' ' || c == '\t' || c == '"' || c == '\'' || c == '\\' || c == ';') quote = true;
        if (c == '"' || c == '\\') escaped.push_back('\\');
        escaped.push_back(c);
    }
    return quote ? "\"" + escaped + "\"" : escaped;
}

platform::UnitFile service_unit(const fs::path& program, const platform::PathOverrides& folders) {
    platform::UnitFile unit;
    unit.name = kServiceUnit;
    unit.description = kServiceDisplayName;
    std::string exec = unit_word(program.string());
    if (folders.root) exec += " --root " + unit_word(folders.root->string());
    if (folders.run) exec += " --run " + unit_word(folders.run->string());
    unit.exec_start = exec;
    unit.type = "notify";
    unit.restart = "on-failure";
    return unit;
}

Result<void, std::string> install_service(const InstallOptions& options,
                                          const platform::Registry& registry, DebugLog& log) {
    if (!options.program.is_absolute())
        return Unexpected("the program path is not absolute: " + options.program.string());
    if (options.system) {
        if (!platform::ensure_group(options.admin_group))
            return Unexpected("group " + options.admin_group + " could not be created");
        log.info("Group " + options.admin_group + " exists");
    } else {
        log.info("Group " + options.admin_group + " and systemctl left alone (--no-system)");
    }
    const auto unit = service_unit(options.program, options.folders);
    if (!platform::install_unit(unit, options.unit_dir, options.system))
        return Unexpected("unit " + (options.unit_dir / unit.name).string() + " not written");
    log.info("Unit " + (options.unit_dir / unit.name).string() + " written");
    if (!registry.write_string(platform::Hive::LocalMachine, kServiceKey, "Description",
                               kServiceDescription))
        return Unexpected(std::string("registry value Description not written"));
    log.info("Service installed");
    return {};
}

Result<void, std::string> uninstall_service(const InstallOptions& options,
                                            const platform::Registry& registry, DebugLog& log) {
    if (!platform::uninstall_unit(kServiceUnit, options.unit_dir, options.system))
        return Unexpected("unit " + (options.unit_dir / kServiceUnit).string() + " not removed");
    log.info("Unit " + (options.unit_dir / kServiceUnit).string() + " removed");
    const auto removed = registry.delete_tree(platform::Hive::LocalMachine, kServiceKey);
    if (!removed && removed.error() != platform::RegistryError::Missing)
        return Unexpected(std::string("registry key of the service not removed"));
    log.info("Service uninstalled");
    return {};
}

const control::ProgramUsage& service_usage() {
    static const control::ProgramUsage u{
        "nltzvsrv",
        {platform::msg_key("[--root ORDNER] [--run ORDNER] [--job-clock-offset SEKUNDEN]"),
         platform::msg_key(
             "install|uninstall [--root ORDNER] [--run ORDNER] [--unit-dir ORDNER] [--no-system]")},
        platform::msg_key("der Dienst jedes geschützten PCs"),
        {platform::msg_key(
             "Ohne Befehl läuft der Dienst im Vordergrund, bis SIGTERM oder SIGINT ihn beendet."),
         platform::msg_key(
             "install schreibt die systemd-Unit nltdserver.service, uninstall entfernt sie;"),
         platform::msg_key("--no-system lässt die Gruppe und systemctl aus.")},
        {"--root", "--run", "--job-clock-offset", "--unit-dir"}};
    return u;
}

int install_command(bool install, std::vector<std::string> args, const fs::path& program,
                    DebugLog& log) {
    const control::CommandLine command_line(service_usage());
    auto folders = platform::take_path_args(args);
    if (!folders) return command_line.usage_error(folders.error(), std::cerr);
    InstallOptions options;
    options.program = program;
    std::error_code ec;
    if (folders->root) folders->root = fs::absolute(*folders->root, ec);
    if (folders->run) folders->run = fs::absolute(*folders->run, ec);
    options.folders = *folders;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--no-system") {
            options.system = false;
        } else if (args[i] == "--unit-dir" && i + 1 < args.size()) {
            options.unit_dir = fs::absolute(args[++i], ec);
        } else {
            return command_line.usage_error(args[i] == "--unit-dir"
                                                ? control::missing_value(args[i])
                                                : control::unknown_option(args[i]),
                                            std::cerr);
        }
    }
    const auto paths = platform::resolve_paths(*folders);
    const auto registry = platform::station_registry(paths);
    const auto done = install ? install_service(options, registry, log)
                              : uninstall_service(options, registry, log);
    if (!done) {
        log.error(done.error());
        return 1;
    }
    return 0;
}

}  // namespace zv::service
