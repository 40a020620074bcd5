#include "service/lifecycle.h"

#include <system_error>

#include "control/ufunc.h"

namespace zv::service {

namespace fs = std::filesystem;

LifecycleSettings LifecycleSettings::load(const platform::StationPaths& paths,
                                          const platform::Registry& registry,
                                          const platform::EnvLookup& env) {
    LifecycleSettings s;
    const auto folder =
        registry.read_string(platform::Hive::LocalMachine, kCurrentVersionKey, kWindowsFolderValue);
    s.windows_folder = folder && !folder->empty() ? fs::path(*folder) : paths.root / "windows";
    s.actions = platform::SystemActions::load(paths, env);
    return s;
}

void boot_status_housekeeping(const fs::path& windows_folder, DebugLog& log) {
    const fs::path current = windows_folder / "bootstat.dat";
    const fs::path previous = windows_folder / "bootstat.da_";
    std::error_code ec;
    if (!fs::exists(current, ec)) return;
    fs::remove(previous, ec);
    fs::rename(current, previous, ec);
    if (ec)
        log.error("Boot status file not renamed: " + ec.message());
    else
        log.info("Boot status file renamed to " + previous.string());
}

void refresh_boot_execute(DriverCalls& driver, DebugLog& log) {
    const auto mode = driver.DriveModeRecord("C:");
    if (!mode) {
        log.info("BootExecute left as it is: no mode of C:");
        return;
    }
    constexpr auto kOff = raw(ctl::ProtectionMode::Off), kOn = raw(ctl::ProtectionMode::On);
    if (mode->mode != kOff && mode->mode != kOn) {
        log.info("BootExecute left as it is: mode " + std::to_string(mode->mode) + " of C:");
        return;
    }
    const bool protect = mode->mode == kOn;
    if (driver.WriteBootExecute(protect))
        log.info(protect ? "BootExecute: boot program"
                         : "BootExecute: boot program and disk check");
    else
        log.error("BootExecute could not be written");
}

Lifecycle::Lifecycle(ServiceContext& ctx, LifecycleSettings settings, LifecycleHooks hooks)
    : ctx_(ctx), settings_(std::move(settings)), hooks_(std::move(hooks)) {}

Result<void, std::string> Lifecycle::start() {
    DebugLog& log = ctx_.log;
    log.info("Service start");

    // 1. The listeners; a service that cannot listen must say so and not run on.
    if (auto opened = hooks_.open_listeners(); !opened) {
        log.error("Listeners not opened: " + opened.error());
        return opened;
    }
    log.info("Listeners open");

    // 2. The install folder: the file-transfer root and the log's folder.
    const InstallFolder folder = ServiceInstallFolder(ctx_.paths, ctx_.registry);
    ctx_.install_folder = folder.path.string();
    ctx_.log.set_install_folder(folder.path);
    log.info("Install folder " + ctx_.install_folder +
             (folder.from_path_value ? " (\"Path\" of the product key)"
                                     : " (the default: no \"Path\" in the product key)"));

    // 3. Updates stay off while this system controls them.
    const auto control =
        ctx_.registry.read_dword(platform::Hive::LocalMachine, kProductKey, "wuacontrol");
    if (control && *control == 1)
        log.info("Update service off: " +
                 platform::run_system_action(settings_.actions,
                                             platform::SystemAction::DisableUpdateService));

    // 4. The boot status policy has no counterpart unless one is configured.
    log.info(
        "Boot status policy: " +
        platform::run_system_action(settings_.actions, platform::SystemAction::BootStatusPolicy));

    // 5. The companion service, while anything is protected; its result is not looked at.
    if (ctx_.driver.AnyDriveProtected())
        log.info("Companion service: " +
                 platform::run_system_action(settings_.actions,
                                             platform::SystemAction::StartCompanionService));

    // 6, 7.
    boot_status_housekeeping(settings_.windows_folder, log);
    refresh_boot_execute(ctx_.driver, log);

    // 8. The log lock has existed since the process started.
    // 9. The schedule object's queue; the jobs can still be run without it.
    if (auto queue = hooks_.open_job_queue(); !queue)
        log.error("Queue " + queue.error() + " not created");
    hooks_.start_jobs();
    log.info("Service running");
    return {};
}

void Lifecycle::stop() {
    DebugLog& log = ctx_.log;
    log.info("Service stop");
    boot_status_housekeeping(settings_.windows_folder, log);
    refresh_boot_execute(ctx_.driver, log);
    log.info("Stop notice to the console that polled last");
    hooks_.send_stop_notice();
    hooks_.stop_job_queue();
    hooks_.stop_jobs();
    hooks_.close_listeners();
    log.info("Service stopped");
}

void Lifecycle::shutdown() {
    ctx_.log.info("System shutdown");
    boot_status_housekeeping(settings_.windows_folder, ctx_.log);
}

}  // namespace zv::service
