#pragma once
// The service's local queues: "srvq3", "zvkgetset", "srvq1", "srvq2", "zvkconf", "zvkmsg"
// (created at process start, served until process end) and "zvtaskq1" (served while the
// service runs). Each handler takes one message at a time: a queue's handler may be called
// on several transport threads, and the records it keeps are shared between them.
//
// Handlers never fail towards the sender. A record shorter than its layout is refused with
// a log line and changes nothing (answer byte 0); a longer one is read by its leading bytes.
// What changes protection, the password or power is for local administrators only (root or
// the admin group); others are refused with a log line and nothing done.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "common/queue_records.h"
#include "platform/local_queues.h"
#include "service/context.h"

namespace zv::service {

// Sends a message and waits for the answer of `answer_size` bytes; nullopt when the send
// failed (nobody serves the queue).
using QueueAsk = std::function<std::optional<std::vector<std::uint8_t>>(
    std::string_view queue, std::span<const std::uint8_t> message, std::size_t answer_size)>;

// platform::queue_send on the station's queues, no time limit.
QueueAsk station_queue_ask(const platform::StationPaths& paths);

// Who may change protection, password and power: uid 0 or a member of `group`.
using AdminCheck = std::function<bool(const platform::PeerCredentials& peer)>;
AdminCheck local_admin_check(std::string group);

class ServiceQueues {
  public:
    using Answer = std::vector<std::uint8_t>;
    using Message = std::span<const std::uint8_t>;
    using Peer = platform::PeerCredentials;

    ServiceQueues(ServiceContext& ctx, QueueAsk ask, AdminCheck is_admin);
    ~ServiceQueues();
    ServiceQueues(const ServiceQueues&) = delete;
    ServiceQueues& operator=(const ServiceQueues&) = delete;

    // "srvq3": the tray status record to "statq2". No answer.
    Answer on_tray_request(Message message, const Peer& peer);
    // "zvkgetset": one field of the status answer record; the record to "zvkset".
    Answer on_status_query(Message message, const Peer& peer);
    // "srvq1": the same with its own record, to "cnq1".
    Answer on_status_query2(Message message, const Peer& peer);
    // "srvq2": "00" unprotects every fixed drive and restarts at once. No answer.
    Answer on_power_text(Message message, const Peer& peer);
    // "zvkconf": a settings command; answer byte 1 for a known word that was carried out.
    Answer on_settings(Message message, const Peer& peer);
    // "zvkmsg": the text is kept. No answer.
    Answer on_message(Message message, const Peer& peer);
    // "zvtaskq1": reload the jobs; the content is not looked at. No answer.
    Answer on_job_reload(Message message, const Peer& peer);

    // The last "zvkmsg" text.
    std::string kept_message() const;

    // The queues of the process, with these handlers: every one is served (or none, the
    // error names the queue that failed). Sockets get `options.group`, mode 0660.
    Result<void, std::string> open_process_queues(const platform::QueueServerOptions& options);
    // "zvtaskq1", at service start; stop_job_queue at service stop.
    Result<void, std::string> open_job_queue(const platform::QueueServerOptions& options);
    void stop_job_queue();
    // Stops every queue (process end). Idempotent.
    void stop_all();

  private:
    struct AnswerQueue;
    Answer status_query(AnswerQueue& target, Message message);
    bool admin(const Peer& peer, std::string_view what);
    Result<std::unique_ptr<platform::QueueServer>, std::string> serve(
        const char* name, Answer (ServiceQueues::*handler)(Message, const Peer&),
        const platform::QueueServerOptions& options);

    ServiceContext& ctx_;
    QueueAsk ask_;
    AdminCheck is_admin_;

    std::mutex tray_mutex_;
    TrayStatusRecord tray_;  // slots past the drive count keep what they held
    std::unique_ptr<AnswerQueue> zvkset_;
    std::unique_ptr<AnswerQueue> cnq1_;
    std::mutex power_mutex_;
    std::mutex settings_mutex_;
    SettingsCommandRecord settings_;
    mutable std::mutex message_mutex_;
    std::string message_;
    std::mutex job_mutex_;

    std::mutex servers_mutex_;
    std::vector<std::unique_ptr<platform::QueueServer>> process_servers_;
    std::unique_ptr<platform::QueueServer> job_server_;
};

}  // namespace zv::service
