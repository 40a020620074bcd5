#pragma once
// Bounded reading and plain appending of the secure records' fields. A reader never reads
// past its input: every take fails once the bytes run out, and stays failed.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.h"

namespace zv::secure {

class WireReader {
  public:
    explicit WireReader(ConstBytes in) : in_(in) {}

    bool ok() const { return ok_; }
    bool at_end() const { return ok_ && pos_ == in_.size(); }
    std::size_t position() const { return pos_; }

    ConstBytes take(std::size_t n);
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

  private:
    std::vector<std::uint8_t> out_;
};

}  // namespace zv::secure
