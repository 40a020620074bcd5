#pragma once
// Bounded reading and plain appending of the secure records' fields. A reader never reads
// past its input: every take fails once the bytes run out, and stays failed.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.h"
#include "secure/identity.h"

namespace zv::secure {

class WireReader {
  public:
    explicit WireReader(ConstBytes in) : in_(in) {}

    bool ok() const { return ok_; }
    bool at_end() const { return ok_ && pos_ == in_.size(); }
    std::size_t position() const { return pos_; }

    ConstBytes take(std::size_t n);
    // Takes as many bytes as `expected` holds: whether they are those.
    bool magic(ConstBytes expected);
    std::uint8_t u8();
    std::uint16_t u16();
    std::uint64_t u64();
    // One length byte, then that many bytes of UTF-8.
    std::string text();

  private:
    ConstBytes in_;
    std::size_t pos_ = 0;
    bool ok_ = true;
};

class WireWriter {
  public:
    void bytes(ConstBytes b);
    void u8(std::uint8_t v) { out_.push_back(v); }
    void u16(std::uint16_t v);
    void u64(std::uint64_t v);
    // Cut to 255 bytes: names and command words are short.
    void text(std::string_view s);

    std::size_t size() const { return out_.size(); }
    std::vector<std::uint8_t>& out() { return out_; }
    // Closes a signed record with `signer`'s signature over all written so far and hands
    // the whole record out.
    std::vector<std::uint8_t> signed_by(const KeyPair& signer);

  private:
    std::vector<std::uint8_t> out_;
};

// The signature that closes a signed record: over every byte before it.
struct SignedBody {
    std::size_t size = 0;
    Signature signature{};

    bool signed_by(const PublicKey& signer, ConstBytes record) const {
        return verify(signer, record.first(size), signature);
    }
};

// Reads that closing signature; nothing may follow it.
std::optional<SignedBody> read_signature(WireReader& r);

// A field taken from a reader into its array; a failed take leaves the array as it is.
template <std::size_t N>
void copy_to(std::array<std::uint8_t, N>& to, ConstBytes from) {
    std::copy_n(from.begin(), std::min(from.size(), N), to.begin());
}

}  // namespace zv::secure
