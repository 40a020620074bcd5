#pragma once
// The station side of the status display: its own queues "statq2" and "statq3", whose
// messages go to the window thread through `post`, and the real StationLink (process
// list, "srvq3", starting a program).
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/queue_records.h"
#include "platform/local_queues.h"
#include "platform/paths.h"
#include "statusdisplay/status_presenter.h"

namespace zv::statusdisplay {

// Runs a call on the window thread (queued; never waits for it).
using Post = std::function<void(std::function<void()>)>;
using LogLine = std::function<void(const std::string&)>;

// Who may write our queues: the service (root) and programs of our own user, such as the
// Manager we started. Others on the machine could otherwise show "protected" on a PC that
// is not.
bool trusted_sender(const platform::PeerCredentials& peer, uid_t own_uid);

// What a "statq2" message means: the record with its texts as UTF-8, or nullopt for a
// message shorter than the record.
std::optional<TrayStatusRecord> read_status_message(std::span<const std::uint8_t> message);
// What a "statq3" message means: its text up to the terminating zero.
std::string read_notice_message(std::span<const std::uint8_t> message);

class StatusQueues {
  public:
    // Creates "statq2" and "statq3". A queue that cannot be created is logged and left
    // out; the display then simply never hears on it.
    StatusQueues(const platform::StationPaths& paths, StatusPresenter& presenter, Post post,
                 LogLine log, uid_t own_uid);
    ~StatusQueues();
    StatusQueues(const StatusQueues&) = delete;
    StatusQueues& operator=(const StatusQueues&) = delete;

    // Both queues are served.
    bool serving() const { return servers_.size() == 2; }
    void stop();

  private:
    std::vector<std::unique_ptr<platform::QueueServer>> servers_;
};

// The real station: /proc, the service's queue, spawn_detached.
class RealStationLink : public StationLink {
  public:
    explicit RealStationLink(platform::StationPaths paths, LogLine log = {});
    bool service_running() override;
    void request_status() override;
    bool start_program(const std::filesystem::path& program,
                       const std::filesystem::path& folder) override;

  private:
    platform::StationPaths paths_;
    LogLine log_;
};

}  // namespace zv::statusdisplay
