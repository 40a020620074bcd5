// nltzvsrv: the station's service. Runs in the foreground (systemd Type=notify) until
// SIGTERM or SIGINT; SIGPWR means the machine goes down and only tidies the boot status.
//   nltzvsrv [--root DIR] [--run DIR] [--job-clock-offset SECONDS]
//   nltzvsrv install|uninstall [--root DIR] [--run DIR] [--unit-dir DIR] [--no-system]
#include <asio/io_context.hpp>
#include <asio/signal_set.hpp>

#include <charconv>
#include <chrono>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "common/keys.h"
#include "control/command_line.h"
#include "control/dfunc.h"
#include "control/ufunc.h"
#include "platform/accounts.h"
#include "platform/control_client.h"
#include "platform/interactive.h"
#include "platform/local_queues.h"
#include "platform/messages.h"
#include "platform/paths.h"
#include "platform/power.h"
#include "platform/service_host.h"
#include "policy/autologon.h"
#include "policy/credentials.h"
#include "policy/update_agent.h"
#include "service/command_server.h"
#include "service/context.h"
#include "service/debug_log.h"
#include "service/install.h"
#include "service/job_runner.h"
#include "service/job_store.h"
#include "service/lifecycle.h"
#include "service/metrics_refresher.h"
#include "service/network.h"
#include "service/queue_handlers.h"
#include "service/secure_files.h"
#include "service/secure_station.h"
#include "service/update_runner.h"
#include "stores/registry.h"

namespace {

namespace fs = std::filesystem;
using namespace zv;
using namespace zv::service;

fs::path own_program(const char* argv0) {
    std::error_code ec;
    auto self = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) return self;
    return fs::absolute(argv0, ec);
}

// "--job-clock-offset SECONDS": the job runner's clock runs that far ahead (or behind) of the
// system clock. Only whoever starts the service sets it; tests use it to set a station's time.
std::optional<std::chrono::seconds> take_clock_offset(std::vector<std::string>& args) {
    for (std::size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] != "--job-clock-offset") continue;
        long long v = 0;
        const std::string& text = args[i + 1];
        const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
        if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
        args.erase(args.begin() + static_cast<std::ptrdiff_t>(i),
                   args.begin() + static_cast<std::ptrdiff_t>(i) + 2);
        return std::chrono::seconds(v);
    }
    return std::chrono::seconds(0);
}

int run_service(std::vector<std::string> args) {
    DebugLog log({});
    const control::CommandLine command_line(service_usage());
    const auto clock_offset = take_clock_offset(args);
    if (!clock_offset)
        return command_line.usage_error(
            platform::msg("--job-clock-offset braucht eine Zahl von Sekunden"), std::cerr);
    const auto overrides = platform::take_path_args(args);
    if (!overrides) return command_line.usage_error(overrides.error(), std::cerr);
    if (!args.empty())
        return command_line.usage_error(
            args.front().starts_with("-")
                ? control::unknown_option(args.front())
                : platform::msgf("Unbekannter Befehl: {0}", {args.front()}),
            std::cerr);
    const platform::StationPaths paths = platform::resolve_paths(*overrides);
    const platform::Registry registry = platform::station_registry(paths);
    // The log (and its lock) exists before anything can be handled.
    log.set_install_folder(ServiceInstallFolder(paths, registry).path);
    log.info("nltzvsrv, root " + paths.root.string() + ", run " + paths.run.string());

    platform::SocketVolumeControl volumes(paths);
    platform::CommandPower power(platform::PowerCommands::load(paths));
    DriverCalls driver(ProgramKind::Service,
                       station_environment(paths, &volumes, &registry, &power));

    ServiceContext ctx{paths, registry, driver, log, {}, platform::kAdminGroup, {}, {}};
    ctx.send_queue = [paths](std::string_view queue, std::span<const std::uint8_t> message) {
        (void)platform::queue_send(paths, queue, message);
    };

    // The queues live from process start to process end, whatever the service does.
    // Sockets root:zorvik 0660; a station without the group (never installed) gets them
    // for root alone.
    platform::QueueServerOptions queue_options;
    queue_options.group = ctx.admin_group;
    ServiceQueues queues(ctx, station_queue_ask(paths), local_admin_check(ctx.admin_group));
    if (auto opened = queues.open_process_queues(queue_options); !opened) {
        log.error("Queue " + opened.error() + " not created");
        return 1;
    }

    // The schedule object: the job list, its runner and the update run.
    const LifecycleSettings settings = LifecycleSettings::load(paths, registry);
    JobStore jobs(registry, log,
                  [&] { return ServiceInstallFolder(paths, registry).path.string(); });
    SystemJobClock job_clock(*clock_offset);
    const TzZone zone;
    platform::SessionStart starter(platform::InteractiveSettings::load(paths));
    JobRunnerSettings job_settings;
    job_settings.autologon = platform::AutologonSettings::load(paths);
    std::unique_ptr<JobRunner> runner;
    if (auto made = JobRunner::create(JobRunnerDeps{
            ctx, jobs, job_clock, zone, starter,
            [](const std::string& user) { return platform::user_runs_process("zvstat", user); },
            platform::pam_credential_checker(platform::CredentialSettings::load(paths)),
            job_settings}))
        runner = std::move(*made);
    else
        log.error("Event " + made.error() + " not created");
    platform::AptAgent update_agent;
    UpdateRunner updates(ctx, update_agent, default_update_settings(settings.actions, log));

    ctx.maintenance.import_and_reload_jobs = [&] {
        return jobs.import_upload() && runner && runner->reload();
    };
    ctx.maintenance.export_jobs = [&] {
        if (auto failed = jobs.export_list()) {
            log.error("ExportJobs " + *failed);
            return false;
        }
        return true;
    };
    ctx.maintenance.run_updates = [&](const std::function<void(const std::string&)>* answer) {
        updates.run(answer);
    };
    ctx.maintenance.reload_jobs = [&] {
        if (runner) runner->reload();
    };

    asio::io_context io;
    CommandServer server(ctx);
    // Secure mode's state: made on the first start, damaged state stops the start.
    auto secure_station =
        SecureStation::open(SecureStation::folder_of(paths.root), ctx.admin_group, log);
    if (!secure_station) {
        log.error("secure state: " + secure_station.error());
        queues.stop_all();
        return 1;
    }
    server.set_secure(secure_station->get());
    std::unique_ptr<NetworkEndpoints> endpoints;
    std::unique_ptr<FileEndpoints> file_endpoints;
    // The file endpoints follow the station's mode; the channel needs its key and a site.
    StationSecurity security;
    SecureStation* const secure_state = secure_station->get();
    security.mode = [secure_state] { return secure_state->mode(); };
    security.keys = [secure_state]() -> std::optional<platform::StationKeys> {
        const auto trust = secure_state->trust();
        if (trust.empty()) return std::nullopt;
        return platform::StationKeys{secure_state->key_pair(),
                                     trust.at(static_cast<std::int64_t>(std::time(nullptr)))};
    };
    ctx.maintenance.pushed_file_trusted =
        pushed_file_check(ServiceInstallFolder(paths, registry).path, security, log);

    LifecycleHooks hooks;
    hooks.open_listeners = [&]() -> Result<void, std::string> {
        auto opened = NetworkEndpoints::open(io, server, log, NetworkEndpoints::Options{});
        if (!opened) return Unexpected(opened.error());
        endpoints = std::move(*opened);
        // The file endpoints by the station's mode, their root the install folder.
        FileEndpoints::Options files;
        files.ftp_user = key(KeyName::FtpUser);
        files.ftp_password = key(KeyName::FtpPassword);
        auto files_opened = FileEndpoints::open(io, ServiceInstallFolder(paths, registry).path,
                                                security, log, std::move(files));
        if (!files_opened) return Unexpected(files_opened.error());
        file_endpoints = std::move(*files_opened);
        return {};
    };
    hooks.send_stop_notice = [&] { server.send_stop_notice(); };
    hooks.close_listeners = [&] {
        if (endpoints) endpoints->close();
        if (file_endpoints) file_endpoints->close();
    };
    hooks.open_job_queue = [&] { return queues.open_job_queue(queue_options); };
    hooks.stop_job_queue = [&] { queues.stop_job_queue(); };
    hooks.start_jobs = [&] {
        if (runner) runner->start_job_thread();
    };
    hooks.stop_jobs = [&] {
        if (runner) runner->stop();
    };

    // Caught from here on: a stop that arrives while starting runs once the loop runs.
    asio::signal_set signals(io, SIGTERM, SIGINT, SIGPWR);
    Lifecycle lifecycle(ctx, settings, std::move(hooks));
    if (auto started = lifecycle.start(); !started) {
        queues.stop_all();
        return 1;
    }
    platform::service_notify("READY=1");

    // For the monitoring: FOLDER/zorvik.prom, as ROOT/metrics.conf says.
    platform::SocketVolumeControl metric_volumes(paths);
    MetricsRefresher metrics(metric_volumes, station_drives(paths),
                             MetricsSettings::load(paths.root / "metrics.conf"));
    metrics.start();

    std::function<void(const std::error_code&, int)> on_signal = [&](const std::error_code& ec,
                                                                     int signal) {
        if (ec) return;
        if (signal == SIGPWR) {
            lifecycle.shutdown();
            signals.async_wait(on_signal);
            return;
        }
        metrics.stop();
        lifecycle.stop();
        platform::service_notify("STOPPING=1");
        endpoints.reset();
        file_endpoints.reset();
        io.stop();
    };
    signals.async_wait(on_signal);
    io.run();
    queues.stop_all();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (const auto answered = control::CommandLine(service_usage()).start(argc, argv, std::cout))
        return *answered;
    std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && (args.front() == "install" || args.front() == "uninstall")) {
        const bool install = args.front() == "install";
        DebugLog log({});
        args.erase(args.begin());
        return install_command(install, std::move(args), own_program(argv[0]), log);
    }
    return run_service(std::move(args));
}
