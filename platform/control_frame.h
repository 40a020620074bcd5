#pragma once
// The frames of a volume's control socket and their limits. Every number is little-endian.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "base/nt_status.h"

namespace zv::platform {

inline constexpr std::uint32_t kMaxControlInput = 64 * 1024;
inline constexpr std::uint32_t kMaxControlOutput = 64 * 1024;
inline constexpr std::uint32_t kMaxControlEvents = 4;

// Request frame: magic "ZVCQ", code, input length, output size, caller width (32/64),
// event count, then one u64 client handle per event, then the input bytes. The event
// descriptors travel as SCM_RIGHTS with the header.
struct RequestHeader {
    static constexpr std::size_t kSize = 24;
    static constexpr std::uint32_t kMagic = 0x5A564351;
    std::uint32_t code = 0;
    std::uint32_t input_length = 0;
    std::uint32_t output_size = 0;
    CallerWidth width = CallerWidth::Bits32;
    std::uint32_t event_count = 0;
    // Nullopt for a short buffer, a wrong magic or an unknown width: the stream is lost.
    static std::optional<RequestHeader> decode(std::span<const std::uint8_t> b);
    // Lengths over their limits are answered with an invalid parameter, never read.
    bool within_limits() const;
    void encode(std::uint8_t* out) const;
};

// Answer frame: magic "ZVCA", status, bytes returned, output length, then the output.
// Bytes returned is what the volume reports and may exceed the output (a cut name).
struct AnswerHeader {
    static constexpr std::size_t kSize = 16;
    static constexpr std::uint32_t kMagic = 0x5A564341;
    NtStatus status = STATUS_SUCCESS;
    std::uint32_t information = 0;
    std::uint32_t output_length = 0;
    // Nullopt for a short buffer, a wrong magic or an output longer than max_output.
    static std::optional<AnswerHeader> decode(std::span<const std::uint8_t> b,
                                              std::uint32_t max_output);
    void encode(std::uint8_t* out) const;
};

}  // namespace zv::platform
