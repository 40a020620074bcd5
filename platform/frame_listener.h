#pragma once
// A TCP listener for one length-prefixed frame per connection: a 4-byte big-endian length
// that must equal the listener's frame size, then the frame. Each connection reads under a
// deadline; a complete frame goes, with the peer's address, to a callback on the listener's
// own thread. A wrong length, an early end or a stall drops the connection unread.
// (A listener may take other lengths up to a bound as well; its handler tells them apart.)
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

namespace zv::platform {

class FrameListener {
  public:
    struct Options {
        std::string address = "0.0.0.0";
        std::uint16_t port = 0;
        int backlog =
            4096;  // a room answers a poll at once: a short queue drops SYNs, costing 1 s each
        int transfer_timeout_ms = 10000;  // a peer that stalls loses its connection
        // Other lengths from 1 to this many bytes are read and handed on too (0: none), for
        // peers that speak a second, longer form on the same port.
        std::size_t other_frames_up_to = 0;
    };
    using Handler =
        std::function<void(std::span<const std::uint8_t> frame, const std::string& peer)>;

    // Binds and listens; nullptr (with why) when the port cannot be had.
    static std::unique_ptr<FrameListener> start(const Options& options, std::size_t frame_size,
                                                Handler handler, std::string* why);
    ~FrameListener();
    void stop();
    std::uint16_t port() const;

    struct Impl;

  private:
    explicit FrameListener(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace zv::platform
