// Frames and records arriving on a volume's control socket: headers decode only with the
// right magic and width, every limit check holds, and each record decodes without reading
// past the bytes it was given and encodes back to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "base/bytes.h"
#include "driver/control_codes.h"
#include "platform/control_frame.h"

using namespace zv;
using zv::platform::AnswerHeader;
using zv::platform::RequestHeader;

template <typename R>
static void round_trip(std::span<const std::uint8_t> b) {
    auto r = R::decode(b);
    if (b.size() < R::kSize) {
        if (r) std::abort();
        return;
    }
    if (!r) std::abort();
    std::vector<std::uint8_t> out(R::kSize);
    if (!r->encode(out) || std::memcmp(out.data(), b.data(), R::kSize) != 0) std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Copies of exactly the length, so an over-read hits the sanitizer.
    std::vector<std::uint8_t> bytes(data, data + size);
    std::span<const std::uint8_t> b(bytes);

    if (auto h = RequestHeader::decode(b)) {
        if (size < RequestHeader::kSize) std::abort();
        std::uint8_t again[RequestHeader::kSize];
        h->encode(again);
        if (std::memcmp(again, b.data(), RequestHeader::kSize) != 0) std::abort();
        if (h->within_limits() && (h->input_length > zv::platform::kMaxControlInput ||
                                   h->output_size > zv::platform::kMaxControlOutput ||
                                   h->event_count > zv::platform::kMaxControlEvents))
            std::abort();
    }
    if (size >= 4) {
        std::uint32_t max_output = load_le32(b.data());
        if (auto a = AnswerHeader::decode(b.subspan(4), max_output)) {
            if (a->output_length > max_output || a->output_length > zv::platform::kMaxControlOutput)
                std::abort();
        }
    }

    round_trip<ctl::U32Record>(b);
    round_trip<ctl::U64Record>(b);
    round_trip<ctl::LastErrorRecord>(b);
    round_trip<ctl::ClusterUsageRecord>(b);
    round_trip<ctl::ModeRecord>(b);
    round_trip<ctl::DigestRecord>(b);
    round_trip<ctl::SpareValueRecord>(b);
    for (auto w : {CallerWidth::Bits32, CallerWidth::Bits64}) {
        auto s = ctl::SubscribeRecord::decode(b, w);
        if ((s != std::nullopt) != (size >= ctl::SubscribeRecord::size_for(w))) std::abort();
        if (s) {
            std::vector<std::uint8_t> out(ctl::SubscribeRecord::size_for(w));
            if (!s->encode(out, w) || std::memcmp(out.data(), b.data(), out.size()) != 0)
                std::abort();
        }
    }
    return 0;
}
