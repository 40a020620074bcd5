// A received datagram as the service and the console read it: framed, deciphered with the
// record key, decoded; the decoded record must encode and decode to itself.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "common/framing.h"
#include "common/records.h"

namespace {

template <typename Record>
void check(std::span<const std::uint8_t> datagram, zv::KeyName key_name) {
    auto bytes = zv::datagram_record<Record::kSize>(datagram);
    if (!bytes) return;
    const Record plain = Record::decode(*bytes);
    if (!(Record::decode(plain.encode()) == plain)) std::abort();
    zv::decipher_record(*bytes, key_name);
    const Record deciphered = Record::decode(*bytes);
    if (!(Record::decode(deciphered.encode()) == deciphered)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const std::uint8_t> in(data, size);
    check<zv::TCmdRecord>(in, zv::kCmdRecordKey);
    check<zv::TCmdLineRecord>(in, zv::kCmdLineRecordKey);
    check<zv::TStatusRecord>(in, zv::kStatusRecordKey);
    return 0;
}
