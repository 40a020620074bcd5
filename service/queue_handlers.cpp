#include "service/queue_handlers.h"

#include "common/password.h"
#include "platform/accounts.h"

namespace zv::service {

namespace {

const ServiceQueues::Answer kNoAnswer{};
ServiceQueues::Answer answer_byte(bool set) { return {static_cast<std::uint8_t>(set ? 1 : 0)}; }

std::string peer_text(const platform::PeerCredentials& peer) {
    return "uid " + std::to_string(peer.uid) + ", pid " + std::to_string(peer.pid);
}

}  // namespace

// A status answer record with the queue it goes to; the record keeps every field between
// queries, so each queue has its own and its own lock.
struct ServiceQueues::AnswerQueue {
    explicit AnswerQueue(const char* target_queue) : target(target_queue) {}
    const char* target;
    std::mutex mutex;
    StatusAnswerRecord record;
};

QueueAsk station_queue_ask(const platform::StationPaths& paths) {
    return [paths](std::string_view queue, std::span<const std::uint8_t> message,
                   std::size_t answer_size) -> std::optional<std::vector<std::uint8_t>> {
        auto answer = platform::queue_send(paths, queue, message, answer_size);
        if (!answer) return std::nullopt;
        return std::move(*answer);
    };
}

AdminCheck local_admin_check(std::string group) {
    return [group = std::move(group)](const platform::PeerCredentials& peer) {
        return platform::is_local_admin(peer.uid, peer.gid, group);
    };
}

ServiceQueues::ServiceQueues(ServiceContext& ctx, QueueAsk ask, AdminCheck is_admin)
    : ctx_(ctx),
      ask_(std::move(ask)),
      is_admin_(std::move(is_admin)),
      zvkset_(std::make_unique<AnswerQueue>(kStatusAnswerQueue)),
      cnq1_(std::make_unique<AnswerQueue>(kStatusAnswerQueue2)) {}

ServiceQueues::~ServiceQueues() { stop_all(); }

bool ServiceQueues::admin(const Peer& peer, std::string_view what) {
    if (is_admin_ && is_admin_(peer)) return true;
    ctx_.log.error(std::string("Queue: ")
                       .append(what)
                       .append(" refused, sender is no local administrator (")
                       .append(peer_text(peer))
                       .append(")"));
    return false;
}

ServiceQueues::Answer ServiceQueues::on_tray_request(Message, const Peer&) {
    std::lock_guard lock(tray_mutex_);
    DriverCalls& d = ctx_.driver;
    tray_.driver_version = d.DriverVersionText();
    const auto drives = d.FixedDrives();
    bool any = false;
    std::size_t slot = 0;
    for (const auto& drive : drives) {
        if (slot == TrayStatusRecord::kDriveSlots) break;
        const bool on = d.DriveIsProtected(drive);
        any = any || on;
        tray_.drive_slots[slot++] = drive + (on ? " Aktiviert" : " Deaktiviert");
    }
    tray_.overall_status = any ? "Aktiviert" : "Deaktiviert";
    tray_.drive_count = static_cast<std::int32_t>(slot);
    const auto bytes = tray_.encode();
    if (ctx_.send_queue) ctx_.send_queue(kTrayStatusQueue, bytes);
    return kNoAnswer;
}

ServiceQueues::Answer ServiceQueues::status_query(AnswerQueue& target, Message message) {
    const auto query = StatusQueryRecord::decode(message);
    if (!query) {
        ctx_.log.error("Queue: status query of " + std::to_string(message.size()) +
                       " bytes is too short, ignored");
        return answer_byte(false);
    }
    std::lock_guard lock(target.mutex);
    DriverCalls& d = ctx_.driver;
    StatusAnswerRecord& r = target.record;
    const std::string& word = query->query_word;
    if (word == "pass") {
        r.password_digest = d.DigestHex();
    } else if (word == "lws") {
        r.drive_protected = d.DriveIsProtected(query->drive) ? 1 : 0;
    } else if (word == "protect") {
        r.selection = d.DriveGetSelectionText(query->drive);
    } else if (word == "version") {
        r.version = d.DriverVersionText();
    } else {
        ctx_.log.info("Queue: unknown status query \"" + word + "\"");
        return answer_byte(false);
    }
    const auto bytes = r.encode();
    const auto answer = ask_ ? ask_(target.target, bytes, 1) : std::nullopt;
    return answer_byte(answer && !answer->empty() && (*answer)[0] != 0);
}

ServiceQueues::Answer ServiceQueues::on_status_query(Message message, const Peer&) {
    return status_query(*zvkset_, message);
}

ServiceQueues::Answer ServiceQueues::on_status_query2(Message message, const Peer&) {
    return status_query(*cnq1_, message);
}

ServiceQueues::Answer ServiceQueues::on_power_text(Message message, const Peer& peer) {
    std::lock_guard lock(power_mutex_);
    if (queue_message_text(message) != "00") return kNoAnswer;
    if (!admin(peer, "restart without protection")) return kNoAnswer;
    ctx_.log.info("Queue: protection off for every drive, restart");
    DriverCalls& d = ctx_.driver;
    for (const auto& drive : d.FixedDrives()) d.SetProtection(drive, false);
    d.ShutdownWindows(6);
    return kNoAnswer;
}

ServiceQueues::Answer ServiceQueues::on_settings(Message message, const Peer& peer) {
    std::lock_guard lock(settings_mutex_);
    const auto record = SettingsCommandRecord::decode(message);
    if (!record) {
        ctx_.log.error("Queue: settings command of " + std::to_string(message.size()) +
                       " bytes is too short, ignored");
        return answer_byte(false);
    }
    const std::string& word = record->command;
    static constexpr const char* kKnown[] = {"passwort", "status", "counter", "protect",
                                             "unprotect"};
    bool known = false;
    for (const char* k : kKnown) known = known || word == k;
    if (!known) {
        ctx_.log.info("Queue: unknown settings command \"" + word + "\"");
        return answer_byte(false);
    }
    if (!admin(peer, "settings command \"" + word + "\"")) return answer_byte(false);
    settings_ = *record;

    DriverCalls& d = ctx_.driver;
    ctx_.log.info("Queue: settings command \"" + word + "\"");
    if (word == "passwort") {
        d.SetPassword(Password::from_windows1252(settings_.password));
    } else if (word == "status") {
        const bool protect = settings_.protect_flag != 0;
        for (const auto& drive : d.FixedDrives()) {
            if (d.DriveGetSelectionText(drive) == "2") d.SetProtection(drive, protect);
        }
        if (settings_.restart_flag != 0) d.ShutdownWindows(2);
    } else if (word == "counter") {
        // The count goes to the driver as its 32 bits, as the record carries them.
        const auto count = static_cast<std::uint32_t>(settings_.restart_count);
        for (const auto& drive : d.FixedDrives()) d.UnprotectForRestarts(drive, count);
    } else {
        d.DriveSetSelection(settings_.drive, word == "protect");
    }
    return answer_byte(true);
}

ServiceQueues::Answer ServiceQueues::on_message(Message message, const Peer&) {
    std::lock_guard lock(message_mutex_);
    message_ = queue_message_text(message);
    return kNoAnswer;
}

ServiceQueues::Answer ServiceQueues::on_job_reload(Message, const Peer&) {
    std::lock_guard lock(job_mutex_);
    ctx_.log.info("Queue: reload the jobs");
    if (ctx_.maintenance.reload_jobs) ctx_.maintenance.reload_jobs();
    return kNoAnswer;
}

std::string ServiceQueues::kept_message() const {
    std::lock_guard lock(message_mutex_);
    return message_;
}

Result<std::unique_ptr<platform::QueueServer>, std::string> ServiceQueues::serve(
    const char* name, Answer (ServiceQueues::*handler)(Message, const Peer&),
    const platform::QueueServerOptions& options) {
    auto server = platform::QueueServer::create(
        ctx_.paths, name,
        [this, handler](Message message, const Peer& peer) {
            return (this->*handler)(message, peer);
        },
        options);
    if (!server) return Unexpected(std::string(name));
    return std::move(*server);
}

Result<void, std::string> ServiceQueues::open_process_queues(
    const platform::QueueServerOptions& options) {
    struct Entry {
        const char* name;
        Answer (ServiceQueues::*handler)(Message, const Peer&);
    } const entries[] = {
        {kMessageQueue, &ServiceQueues::on_message},
        {kSettingsQueue, &ServiceQueues::on_settings},
        {kStatusQueryQueue, &ServiceQueues::on_status_query},
        {kStatusQueryQueue2, &ServiceQueues::on_status_query2},
        {kPowerTextQueue, &ServiceQueues::on_power_text},
        {kTrayRequestQueue, &ServiceQueues::on_tray_request},
    };
    std::vector<std::unique_ptr<platform::QueueServer>> servers;
    for (const auto& e : entries) {
        auto server = serve(e.name, e.handler, options);
        if (!server) {
            for (auto& s : servers) s->stop();
            return Unexpected(server.error());
        }
        servers.push_back(std::move(*server));
    }
    std::lock_guard lock(servers_mutex_);
    for (auto& s : servers) process_servers_.push_back(std::move(s));
    return {};
}

Result<void, std::string> ServiceQueues::open_job_queue(
    const platform::QueueServerOptions& options) {
    auto server = serve(kJobReloadQueue, &ServiceQueues::on_job_reload, options);
    if (!server) return Unexpected(server.error());
    std::lock_guard lock(servers_mutex_);
    if (job_server_) job_server_->stop();
    job_server_ = std::move(*server);
    return {};
}

void ServiceQueues::stop_job_queue() {
    std::unique_ptr<platform::QueueServer> server;
    {
        std::lock_guard lock(servers_mutex_);
        server = std::move(job_server_);
    }
    if (server) server->stop();
}

void ServiceQueues::stop_all() {
    stop_job_queue();
    std::vector<std::unique_ptr<platform::QueueServer>> servers;
    {
        std::lock_guard lock(servers_mutex_);
        servers.swap(process_servers_);
    }
    for (auto& s : servers) s->stop();
}

}  // namespace zv::service
