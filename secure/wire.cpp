#include "secure/wire.h"

#include <algorithm>
#include <cstring>

namespace zv::secure {

ConstBytes WireReader::take(std::size_t n) {
    if (!ok_ || in_.size() - pos_ < n) {
        ok_ = false;
        return {};
    }
    const ConstBytes out = in_.subspan(pos_, n);
    pos_ += n;
    return out;
}

bool WireReader::magic(ConstBytes expected) {
    const ConstBytes m = take(expected.size());
    return ok_ && std::equal(m.begin(), m.end(), expected.begin(), expected.end());
}

std::uint8_t WireReader::u8() {
    const ConstBytes b = take(1);
    return b.empty() ? 0 : b[0];
}

std::uint16_t WireReader::u16() {
    const ConstBytes b = take(2);
    return b.empty() ? 0 : load_le16(b.data());
}

std::uint64_t WireReader::u64() {
    const ConstBytes b = take(8);
    return b.empty() ? 0 : load_le64(b.data());
}

std::string WireReader::text() {
    const std::size_t n = u8();
    const ConstBytes b = take(n);
    return std::string(b.begin(), b.end());
}

// Grown then copied: GCC 12's bounds check misreads vector::insert from a small array.
void WireWriter::bytes(ConstBytes b) {
    if (b.empty()) return;
    const std::size_t at = out_.size();
    out_.resize(at + b.size());
    std::memcpy(out_.data() + at, b.data(), b.size());
}

std::vector<std::uint8_t> WireWriter::signed_by(const KeyPair& signer) {
    const Signature s = signer.sign(out_);
    bytes(s);
    return std::move(out_);
}

std::optional<SignedBody> read_signature(WireReader& r) {
    SignedBody b;
    b.size = r.position();
    copy_to(b.signature, r.take(kSignatureBytes));
    if (!r.at_end()) return std::nullopt;
    return b;
}

void WireWriter::u16(std::uint16_t v) {
    std::uint8_t b[2];
    store_le16(b, v);
    bytes(b);
}

void WireWriter::u64(std::uint64_t v) {
    std::uint8_t b[8];
    store_le64(b, v);
    bytes(b);
}

void WireWriter::text(std::string_view s) {
    const std::size_t n = std::min<std::size_t>(s.size(), 255);
    u8(static_cast<std::uint8_t>(n));
    bytes(text_bytes(s.substr(0, n)));
}

}  // namespace zv::secure
