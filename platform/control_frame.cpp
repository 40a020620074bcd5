#include "platform/control_frame.h"

#include "base/bytes.h"

namespace zv::platform {

std::optional<RequestHeader> RequestHeader::decode(std::span<const std::uint8_t> b) {
    if (b.size() < kSize || load_le32(b.data()) != kMagic) return std::nullopt;
    std::uint32_t width = load_le32(b.data() + 16);
    if (width != 32 && width != 64) return std::nullopt;
    RequestHeader h;
    h.code = load_le32(b.data() + 4);
    h.input_length = load_le32(b.data() + 8);
    h.output_size = load_le32(b.data() + 12);
    h.width = static_cast<CallerWidth>(width);
    h.event_count = load_le32(b.data() + 20);
    return h;
}

bool RequestHeader::within_limits() const {
    return input_length <= kMaxControlInput && output_size <= kMaxControlOutput &&
           event_count <= kMaxControlEvents;
}

void RequestHeader::encode(std::uint8_t* out) const {
    store_le32(out, kMagic);
    store_le32(out + 4, code);
    store_le32(out + 8, input_length);
    store_le32(out + 12, output_size);
    store_le32(out + 16, static_cast<std::uint32_t>(width));
    store_le32(out + 20, event_count);
}

std::optional<AnswerHeader> AnswerHeader::decode(std::span<const std::uint8_t> b,
                                                 std::uint32_t max_output) {
    if (b.size() < kSize || load_le32(b.data()) != kMagic) return std::nullopt;
    AnswerHeader h;
    h.status = nt_status(load_le32(b.data() + 4));
    h.information = load_le32(b.data() + 8);
    h.output_length = load_le32(b.data() + 12);
    if (h.output_length > max_output || h.output_length > kMaxControlOutput) return std::nullopt;
    return h;
}

void AnswerHeader::encode(std::uint8_t* out) const {
    store_le32(out, kMagic);
    store_le32(out + 4, raw(status));
    store_le32(out + 8, information);
    store_le32(out + 12, output_length);
}

}  // namespace zv::platform
