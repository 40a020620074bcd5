#include "console/core/network.h"

#include <array>

#include "base/bytes.h"
#include "secure/sealed_record.h"

namespace zv::console {

namespace {

void apply_frame(std::span<const std::uint8_t> payload, const std::string& peer,
                 const StatusHandler& handler) {
    auto record =
        decode_enciphered<TStatusRecord>(payload.first<TStatusRecord::kSize>(), kStatusRecordKey);
    // Answers go where the PC connected from, not to what it reports (address translation).
    record.station_address = peer.substr(0, 15);
    handler(std::move(record));
}

}  // namespace

TransferResult decode_status_transfer(std::span<const std::uint8_t> bytes, const std::string& peer,
                                      const StatusHandler& handler) {
    if (bytes.size() < 4) return TransferResult::Broken;
    const auto n = load_be32(bytes.data());
    if (n != TStatusRecord::kSize) return TransferResult::BadLength;
    if (bytes.size() < 4 + TStatusRecord::kSize) return TransferResult::Broken;
    apply_frame(bytes.subspan(4), peer, handler);
    return TransferResult::Applied;
}

TransferResult read_status_transfer(int fd, const std::string& peer, const StatusHandler& handler,
                                    int timeout_ms) {
    std::array<std::uint8_t, 4 + TStatusRecord::kSize> buf;
    const std::span<std::uint8_t> all(buf);
    if (!platform::receive_exactly(fd, all.first(4), timeout_ms)) return TransferResult::Broken;
    if (load_be32(buf.data()) != TStatusRecord::kSize) return TransferResult::BadLength;
    if (!platform::receive_exactly(fd, all.subspan(4), timeout_ms)) return TransferResult::Broken;
    return decode_status_transfer(buf, peer, handler);
}

std::unique_ptr<StatusListener> StatusListener::start(const Options& options, StatusHandler handler,
                                                      std::string* why) {
    platform::FrameListener::Options frame_options = options;
    if (options.sealed) frame_options.other_frames_up_to = kMaxSealedFrame;
    auto frames = platform::FrameListener::start(
        frame_options, TStatusRecord::kSize,
        [handler = std::move(handler), sealed = options.sealed](std::span<const std::uint8_t> frame,
                                                                const std::string& peer) {
            const bool sealed_form = sealed && secure::looks_sealed(frame);
            if (frame.size() == TStatusRecord::kSize && !sealed_form)
                apply_frame(frame, peer, handler);
            else if (sealed)
                sealed(frame, peer);
        },
        why);
    if (!frames) return nullptr;
    return std::unique_ptr<StatusListener>(new StatusListener(std::move(frames)));
}

}  // namespace zv::console
