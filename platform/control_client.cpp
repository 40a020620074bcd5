#include "platform/control_client.h"

#include <algorithm>

#include "base/bytes.h"
#include "platform/control_frame.h"
#include "platform/unix_socket.h"

namespace zv::platform {

std::optional<char> drive_letter(std::string_view drive) {
    if (drive.starts_with("\\\\.\\")) drive.remove_prefix(4);
    if (drive.size() == 2 && drive[1] == ':') drive.remove_suffix(1);
    if (drive.size() != 1) return std::nullopt;
    char c = drive[0];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c < 'A' || c > 'Z') return std::nullopt;
    return c;
}

ControlResult SocketVolumeControl::call(std::string_view drive, const ControlRequest& request) {
    auto letter = drive_letter(drive);
    if (!letter) return ControlResult{};
    return call_socket(*paths_.volume_socket(*letter), request, timeout_);
}

std::unique_ptr<HostWatch> SocketVolumeControl::watch_host(std::string_view drive) {
    auto letter = drive_letter(drive);
    if (!letter) return nullptr;
    return watch_socket_host(*paths_.volume_socket(*letter));
}

ControlResult SocketVolumeControl::call_socket(const std::filesystem::path& socket_path,
                                               const ControlRequest& request,
                                               std::chrono::milliseconds answer_timeout) {
    ControlResult result;  // invalid handle until connected
    auto fd = unix_connect(socket_path);
    if (!fd) return result;

    result.outcome = ControlOutcome::Answered;
    bool null_event =
        std::find(request.events.begin(), request.events.end(), nullptr) != request.events.end();
    if (request.input.size() > kMaxControlInput || request.output_size > kMaxControlOutput ||
        request.events.size() > kMaxControlEvents || null_event) {
        result.status = STATUS_INVALID_PARAMETER;
        return result;
    }

    RequestHeader h;
    h.code = request.code;
    h.input_length = static_cast<std::uint32_t>(request.input.size());
    h.output_size = request.output_size;
    h.width = request.width;
    h.event_count = static_cast<std::uint32_t>(request.events.size());
    std::vector<std::uint8_t> frame(RequestHeader::kSize + 8 * request.events.size());
    h.encode(frame.data());
    std::vector<int> fds;
    for (std::size_t i = 0; i < request.events.size(); ++i) {
        store_le64(frame.data() + RequestHeader::kSize + 8 * i, request.events[i]->handle());
        fds.push_back(request.events[i]->fd());
    }
    frame.insert(frame.end(), request.input.begin(), request.input.end());

    result.outcome = ControlOutcome::Transport;
    result.status = STATUS_UNSUCCESSFUL;
    const Deadline deadline = deadline_after(answer_timeout);
    if (!send_all(fd->get(), frame, fds, deadline)) return result;

    std::uint8_t head[AnswerHeader::kSize];
    if (!recv_exact(fd->get(), head, deadline)) return result;
    auto a = AnswerHeader::decode(head, request.output_size);
    if (!a) return result;
    std::vector<std::uint8_t> out(a->output_length);
    if (!recv_exact(fd->get(), out, deadline)) return result;
    result.outcome = ControlOutcome::Answered;
    result.status = a->status;
    result.information = a->information;
    result.output = std::move(out);
    return result;
}

}  // namespace zv::platform
