#include "common/framing.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "base/bytes.h"

namespace zv {

std::vector<std::uint8_t> encode_frame(std::span<const std::uint8_t> payload) {
    const auto n = std::min<std::size_t>(payload.size(), std::numeric_limits<std::int32_t>::max());
    std::vector<std::uint8_t> out(kFramePrefixSize + n);
    store_be32(out.data(), static_cast<std::uint32_t>(n));
    std::copy_n(payload.begin(), n, out.begin() + kFramePrefixSize);
    return out;
}

StreamFrameDecoder::StreamFrameDecoder(std::size_t max_payload) : max_payload_(max_payload) {}

std::optional<std::vector<std::uint8_t>> StreamFrameDecoder::next(
    std::span<const std::uint8_t>& input) {
    while (!failed() && !input.empty()) {
        if (!in_payload_) {
            const std::size_t take = std::min(kFramePrefixSize - prefix_filled_, input.size());
            std::copy_n(input.begin(), take, prefix_.begin() + prefix_filled_);
            prefix_filled_ += take;
            input = input.subspan(take);
            if (prefix_filled_ < kFramePrefixSize) return std::nullopt;
            prefix_filled_ = 0;
            const auto length = static_cast<std::int32_t>(load_be32(prefix_.data()));
            if (length <= 0) {
                error_ = Error::NonPositiveLength;
                return std::nullopt;
            }
            if (static_cast<std::uint64_t>(length) > max_payload_) {
                error_ = Error::TooLong;
                return std::nullopt;
            }
            expected_ = static_cast<std::size_t>(length);
            in_payload_ = true;
            payload_.clear();
            payload_.reserve(expected_);
        }
        const std::size_t take = std::min(expected_ - payload_.size(), input.size());
        payload_.insert(payload_.end(), input.begin(),
                        input.begin() + static_cast<std::ptrdiff_t>(take));
        input = input.subspan(take);
        if (payload_.size() == expected_) {
            in_payload_ = false;
            std::vector<std::uint8_t> frame;
            frame.swap(payload_);
            return frame;
        }
    }
    return std::nullopt;
}

std::vector<std::vector<std::uint8_t>> StreamFrameDecoder::feed(
    std::span<const std::uint8_t> chunk) {
    std::vector<std::vector<std::uint8_t>> frames;
    while (!chunk.empty() && !failed()) {
        if (auto frame = next(chunk)) frames.push_back(std::move(*frame));
    }
    return frames;
}

}  // namespace zv
