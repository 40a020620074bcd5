// Every service queue handler with any message: byte 0 picks the queue, byte 1 says whether
// the sender is an administrator (bit 0) and what the answer queue replies (bit 1); the rest
// is the message. The volumes answer every request with success and zeros. Answers are
// empty or one byte 0/1; what goes out has the record's exact size.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "control/dfunc.h"
#include "platform/control_client.h"
#include "service/context.h"
#include "service/queue_handlers.h"
#include "testing/recording_power.h"

namespace {

using namespace zv;

class AnsweringVolumes : public platform::VolumeControl {
  public:
    platform::ControlResult call(std::string_view, const platform::ControlRequest& r) override {
        platform::ControlResult result;
        result.outcome = platform::ControlOutcome::Answered;
        result.status = STATUS_SUCCESS;
        result.information = r.output_size;
        result.output.assign(r.output_size, 0);
        return result;
    }
};

void check(bool holds) {
    if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const std::span<const std::uint8_t> message(data + 2, size - 2);
    const bool admin = data[1] & 1;
    const std::uint8_t reply = (data[1] & 2) ? 1 : 0;

    static AnsweringVolumes volumes;
    static platform::RecordingPower power;
    DriverEnvironment env;
    env.volumes = &volumes;
    env.power = &power;
    env.drives = DriveSource{[] { return std::uint32_t{0b1100}; },
                             [](const std::string&) { return kDriveFixed; }};
    DriverCalls driver(ProgramKind::Service, std::move(env));
    service::DebugLog log({}, [](std::string_view) {});
    const platform::StationPaths paths{"/nonexistent", "/nonexistent/run"};
    service::ServiceContext ctx{
        paths, platform::Registry(paths.registry_db()), driver, log, {}, "zorvik", {}, {}};
    std::vector<std::vector<std::uint8_t>> sent;
    ctx.send_queue = [&](std::string_view queue, std::span<const std::uint8_t> m) {
        check(std::string(queue) == kTrayStatusQueue && m.size() == TrayStatusRecord::kSize);
        sent.emplace_back(m.begin(), m.end());
    };
    service::ServiceQueues queues(
        ctx,
        [&](std::string_view, std::span<const std::uint8_t> m,
            std::size_t answer_size) -> std::optional<std::vector<std::uint8_t>> {
            check(m.size() == StatusAnswerRecord::kSize && answer_size == 1);
            sent.emplace_back(m.begin(), m.end());
            return std::vector<std::uint8_t>{reply};
        },
        [admin](const platform::PeerCredentials&) { return admin; });

    const platform::PeerCredentials peer{1, admin ? 0u : 65534u, admin ? 0u : 65534u};
    std::vector<std::uint8_t> answer;
    switch (data[0] % 7) {
        case 0:
            answer = queues.on_tray_request(message, peer);
            check(sent.size() == 1);
            break;
        case 1:
            answer = queues.on_status_query(message, peer);
            break;
        case 2:
            answer = queues.on_status_query2(message, peer);
            break;
        case 3:
            answer = queues.on_power_text(message, peer);
            break;
        case 4:
            answer = queues.on_settings(message, peer);
            break;
        case 5:
            answer = queues.on_message(message, peer);
            break;
        default:
            answer = queues.on_job_reload(message, peer);
            break;
    }
    check(answer.empty() || (answer.size() == 1 && answer[0] <= 1));
    if (data[0] % 7 == 1 || data[0] % 7 == 2) {
        check(answer.size() == 1);
        check(sent.size() <= 1);
        if (message.size() < StatusQueryRecord::kSize) check(sent.empty() && answer[0] == 0);
    }
    if (data[0] % 7 == 4) {
        check(answer.size() == 1);
        if (!admin || message.size() < SettingsCommandRecord::kSize) check(answer[0] == 0);
    }
    return 0;
}
