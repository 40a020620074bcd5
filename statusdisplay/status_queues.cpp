#include "statusdisplay/status_queues.h"

#include <cstring>

#include "base/text.h"
#include "platform/process.h"

namespace zv::statusdisplay {

using namespace std::chrono_literals;

bool trusted_sender(const platform::PeerCredentials& peer, uid_t own_uid) {
    return peer.uid == 0 || peer.uid == own_uid;
}

std::optional<TrayStatusRecord> read_status_message(std::span<const std::uint8_t> message) {
    auto record = TrayStatusRecord::decode(message);
    if (!record) return std::nullopt;
    record->driver_version = ansi_to_utf8(record->driver_version);
    record->overall_status = ansi_to_utf8(record->overall_status);
    for (auto& slot : record->drive_slots) slot = ansi_to_utf8(slot);
    return record;
}

std::string read_notice_message(std::span<const std::uint8_t> message) {
    return ansi_to_utf8(queue_message_text(message));
}

StatusQueues::StatusQueues(const platform::StationPaths& paths, StatusPresenter& presenter,
                           Post post, LogLine log, uid_t own_uid) {
    auto refuse = [log](const char* queue, const platform::PeerCredentials& peer) {
        if (log)
            log(std::string("queue \"") + queue + "\": message of uid " + std::to_string(peer.uid) +
                " ignored");
    };
    auto make = [&](const char* name, platform::QueueHandler handler) {
        auto server = platform::QueueServer::create(
            paths, name, std::move(handler), {.max_threads = 4, .max_waiting = 64, .group = {}});
        if (server)
            servers_.push_back(std::move(*server));
        else if (log)
            log(std::string("queue \"") + name + "\" cannot be served");
    };
    // The handlers only decode and hand over: the window thread owns every state.
    make(kTrayStatusQueue,
         [&presenter, post, refuse, log, own_uid](std::span<const std::uint8_t> message,
                                                  const platform::PeerCredentials& peer) {
             if (!trusted_sender(peer, own_uid)) {
                 refuse(kTrayStatusQueue, peer);
                 return std::vector<std::uint8_t>{};
             }
             auto record = read_status_message(message);
             if (!record) {
                 if (log)
                     log("status record of " + std::to_string(message.size()) + " bytes ignored");
                 return std::vector<std::uint8_t>{};
             }
             post([&presenter, r = std::move(*record)] { presenter.status_record(r); });
             return std::vector<std::uint8_t>{};
         });
    make(kTrayNoticeQueue,
         [&presenter, post, refuse, own_uid](std::span<const std::uint8_t> message,
                                             const platform::PeerCredentials& peer) {
             if (!trusted_sender(peer, own_uid)) {
                 refuse(kTrayNoticeQueue, peer);
                 return std::vector<std::uint8_t>{};
             }
             post([&presenter, text = read_notice_message(message)] { presenter.notice(text); });
             return std::vector<std::uint8_t>{};
         });
}

StatusQueues::~StatusQueues() { stop(); }

void StatusQueues::stop() {
    for (auto& s : servers_) s->stop();
}

RealStationLink::RealStationLink(platform::StationPaths paths, LogLine log)
    : paths_(std::move(paths)), log_(std::move(log)) {}

bool RealStationLink::service_running() {
    for (const auto& p : platform::list_processes())
        if (p.name.find("nltzvsrv") != std::string::npos) return true;
    return false;
}

void RealStationLink::request_status() {
    // The service answers on "statq2" while this send waits; our handler only hands the
    // record over, so the wait is short. The limit keeps a hung service from freezing us.
    // No answer is awaited, and a service that is not listening yet is asked next tick.
    (void)platform::queue_send(paths_, kTrayRequestQueue, platform::queue_text("zvk"), 0, 2s);
}

bool RealStationLink::start_program(const std::filesystem::path& program,
                                    const std::filesystem::path& folder) {
    auto pid = platform::spawn_detached({program.string()}, folder);
    if (!pid && log_)
        log_("cannot start " + program.string() + ": " + std::strerror(pid.error().error));
    return pid.has_value();
}

}  // namespace zv::statusdisplay
