#pragma once
// Framing of the enciphered records on the wire.
//
// Datagrams carry exactly one record, no header. A receiver takes the first record-size
// bytes; a shorter datagram cannot hold a record and is ignored (std::nullopt) rather
// than padded, so a truncated or stray datagram never turns into a command.
//
// Streams carry frames: a 4-byte signed big-endian length N, then N bytes.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace zv {

// The first N bytes of a datagram, or std::nullopt when it is shorter than N.
template <std::size_t N>
std::optional<std::array<std::uint8_t, N>> datagram_record(std::span<const std::uint8_t> datagram) {
    if (datagram.size() < N) return std::nullopt;
    std::array<std::uint8_t, N> out;
    for (std::size_t i = 0; i < N; ++i) out[i] = datagram[i];
    return out;
}

// A stream frame's payload as a record, only when it is exactly N bytes long.
template <std::size_t N>
std::optional<std::array<std::uint8_t, N>> frame_record(std::span<const std::uint8_t> payload) {
    if (payload.size() != N) return std::nullopt;
    return datagram_record<N>(payload);
}

inline constexpr std::size_t kFramePrefixSize = 4;

// Length prefix followed by the payload. The payload must fit a signed 32-bit length.
std::vector<std::uint8_t> encode_frame(std::span<const std::uint8_t> payload);

// Splits a byte stream fed in arbitrary chunks into frames. A length of 0 or less, or above
// the maximum given at construction, is refused: the decoder then stays failed and the
// connection should be dropped. It never holds more than the maximum payload plus the
// 4-byte prefix.
class StreamFrameDecoder {
  public:
    enum class Error { None, NonPositiveLength, TooLong };

    explicit StreamFrameDecoder(std::size_t max_payload);

    // Consumes bytes from the front of input until one frame completes or input is used up;
    // input is advanced past what was consumed. Returns the completed frame, if any.
    std::optional<std::vector<std::uint8_t>> next(std::span<const std::uint8_t>& input);

    // Every frame the chunk completes, in order; stops consuming at a refused length.
    std::vector<std::vector<std::uint8_t>> feed(std::span<const std::uint8_t> chunk);

    bool failed() const { return error_ != Error::None; }
    Error error() const { return error_; }
    // True between frames: no partial prefix or payload is held.
    bool at_boundary() const { return !failed() && prefix_filled_ == 0 && !in_payload_; }

  private:
    std::size_t max_payload_;
    std::array<std::uint8_t, kFramePrefixSize> prefix_{};
    std::size_t prefix_filled_ = 0;
    bool in_payload_ = false;
    std::size_t expected_ = 0;
    std::vector<std::uint8_t> payload_;
    Error error_ = Error::None;
};

}  // namespace zv
