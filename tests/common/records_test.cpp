// Short strings, the network records and their framing.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "base/bytes.h"
#include "base/text.h"
#include "common/framing.h"
#include "common/records.h"
#include "common/short_string.h"

namespace zv {
namespace {

std::vector<std::uint8_t> bytes_of(std::span<const std::uint8_t> s) { return {s.begin(), s.end()}; }

TEST(ShortString, CutZeroFillAndLengthByteAboveMax) {
    std::array<std::uint8_t, 6> slot;
    slot.fill(0xEE);
    put_short_string(slot, "abcdefgh");
    EXPECT_EQ(bytes_of(slot), (std::vector<std::uint8_t>{5, 'a', 'b', 'c', 'd', 'e'}));
    EXPECT_EQ(get_short_string(slot), "abcde");

    slot.fill(0xEE);
    put_short_string(slot, "ab");
    EXPECT_EQ(bytes_of(slot), (std::vector<std::uint8_t>{2, 'a', 'b', 0, 0, 0}));

    const std::array<std::uint8_t, 6> junk_after = {2, 'x', 'y', 'z', 'z', 'z'};
    EXPECT_EQ(get_short_string(junk_after), "xy");
    const std::array<std::uint8_t, 6> too_long = {200, 'x', 'y', 'z', 'w', 'v'};
    EXPECT_EQ(get_short_string(too_long), "xyzwv");
    EXPECT_EQ(get_short_string(std::span<const std::uint8_t>{}), "");

    std::array<std::uint8_t, 300> wide{};
    put_short_string(wide, std::string(400, 'q'));
    EXPECT_EQ(wide[0], 255);
    EXPECT_EQ(get_short_string(wide), std::string(255, 'q'));
}

TEST(TCmdRecord, LayoutAndRoundTrip) {
    TCmdRecord r{"192.168.100.250", 0x01020304, "sendconf", "nix"};
    const auto b = r.encode();
    EXPECT_EQ(b[0], 15);
    EXPECT_EQ(std::string(b.begin() + 1, b.begin() + 16), "192.168.100.250");
    EXPECT_EQ(b[16], 0x04);
    EXPECT_EQ(b[19], 0x01);
    EXPECT_EQ(b[20], 8);
    EXPECT_EQ(std::string(b.begin() + 21, b.begin() + 29), "sendconf");
    EXPECT_EQ(b[276], 3);
    EXPECT_EQ(std::string(b.begin() + 277, b.begin() + 280), "nix");
    EXPECT_EQ(TCmdRecord::decode(b), r);
}

TEST(TCmdRecord, TooLongFieldsAreCutToTheirSlot) {
    TCmdRecord r{"1234567890123456789", 7, std::string(300, 'c'), std::string(300, 'p')};
    const auto d = TCmdRecord::decode(r.encode());
    EXPECT_EQ(d.reply_address, "123456789012345");
    EXPECT_EQ(d.command, std::string(255, 'c'));
    EXPECT_EQ(d.parameter, std::string(255, 'p'));
}

TEST(TCmdRecord, UmlautTravelsAsOneAnsiByte) {
    TCmdRecord r{"10.0.0.1", 1, "98", utf8_to_ansi("C:\\Programme\\Äpfel.exe")};
    const auto b = r.encode();
    EXPECT_EQ(b[276], 22);
    EXPECT_EQ(b[276 + 1 + 13], 0xC4);
    EXPECT_EQ(ansi_to_utf8(TCmdRecord::decode(b).parameter), "C:\\Programme\\Äpfel.exe");
}

TEST(TCmdRecord, EncipherRoundTripKeepsTheClearTail) {
    TCmdRecord r{"10.1.2.3", 999, "05", std::string(255, 'k')};
    auto b = r.encode();
    const auto plain = b;
    encipher_record(b, kCmdRecordKey);
    EXPECT_NE(b, plain);
    EXPECT_TRUE(std::equal(b.begin() + 528, b.end(), plain.begin() + 528));
    decipher_record(b, kCmdRecordKey);
    EXPECT_EQ(b, plain);
    EXPECT_EQ(TCmdRecord::decode(b), r);
}

TEST(Records, WireHelpersEncipherAndDecipher) {
    const TCmdRecord r{"10.0.0.1", 5, "99", ""};
    const auto wire = encode_enciphered(r, kCmdRecordKey);
    auto manual = r.encode();
    encipher_record(manual, kCmdRecordKey);
    EXPECT_EQ(wire, manual);
    EXPECT_EQ(decode_enciphered<TCmdRecord>(wire, kCmdRecordKey), r);
    // Read with the wrong key the command word is garbage, never the real one.
    EXPECT_NE(decode_enciphered<TCmdRecord>(wire, kCmdLineRecordKey).command, "99");
}

TEST(TCmdLineRecord, LayoutAndRoundTrip) {
    TCmdLineRecord r{TCmdLineRecord::kProtectionOn, "NOREBOOT", "geheim"};
    auto b = r.encode();
    EXPECT_TRUE(std::all_of(b.begin(), b.begin() + 16, [](auto x) { return x == 0; }));
    EXPECT_EQ(load_le32(b.data() + 16), 2u);
    EXPECT_EQ(b[20], 8);
    EXPECT_EQ(b[276], 6);
    EXPECT_EQ(std::string(b.begin() + 277, b.begin() + 283), "geheim");
    encipher_record(b, kCmdLineRecordKey);
    decipher_record(b, kCmdLineRecordKey);
    EXPECT_EQ(TCmdLineRecord::decode(b), r);
}

TStatusRecord sample_status() {
    TStatusRecord s;
    s.session_id = 4711;
    s.computer_name = "PC-RAUM-12";
    s.station_address = "10.0.0.12";
    s.console_address = "10.0.0.1";
    s.mac_address = "00-1a-2b-3c-4d-5e";
    s.room = "Raum 12";
    s.product_version = "3.1.0";
    for (std::size_t i = 0; i < s.reserved.size(); ++i)
        s.reserved[i] = static_cast<std::uint8_t>(i);
    s.unused_671 = {0xA1};
    s.protection_state = TStatusRecord::kGoingDown;
    s.drive_list = "C:2;D:1;";
    s.password_digest = "D41D8CD98F00B204E9800998ECF8427E";
    s.unused_766 = {0xB1, 0xB2};
    s.usb_level = -1;
    s.message = utf8_to_ansi("Änderungen wurden übernommen.");
    s.authenticated = 1;
    s.unused_1029 = {0xC1, 0xC2, 0xC3};
    return s;
}

TEST(TStatusRecord, FieldsSitAtTheirOffsets) {
    const auto b = sample_status().encode();
    auto text_at = [&](std::size_t off) {
        return get_short_string(std::span(b).subspan(off, 1 + b[off]));
    };
    EXPECT_EQ(load_le32(&b[0]), 4711u);
    EXPECT_EQ(text_at(4), "PC-RAUM-12");
    EXPECT_EQ(text_at(35), "10.0.0.12");
    EXPECT_EQ(text_at(51), "10.0.0.1");
    EXPECT_EQ(text_at(67), "00-1a-2b-3c-4d-5e");
    EXPECT_EQ(text_at(85), "Raum 12");
    EXPECT_EQ(text_at(106), "3.1.0");
    EXPECT_EQ(b[117], 0);
    EXPECT_EQ(b[138], 21);
    EXPECT_EQ(b[159], 42);
    EXPECT_EQ(b[415], static_cast<std::uint8_t>(298));
    EXPECT_EQ(b[670], static_cast<std::uint8_t>(553));
    EXPECT_EQ(b[671], 0xA1);
    EXPECT_EQ(load_le32(&b[672]), 99u);
    EXPECT_EQ(text_at(676), "C:2;D:1;");
    EXPECT_EQ(text_at(725), "D41D8CD98F00B204E9800998ECF8427E");
    EXPECT_EQ(b[766], 0xB1);
    EXPECT_EQ(b[767], 0xB2);
    EXPECT_EQ(load_le32(&b[768]), 0xFFFFFFFFu);
    EXPECT_EQ(b[772], 29);
    EXPECT_EQ(b[773], 0xC4);
    EXPECT_EQ(b[1028], 1);
    EXPECT_EQ(b[1029], 0xC1);
    EXPECT_EQ(b[1031], 0xC3);
}

TEST(TStatusRecord, RoundTripIsByteExactAndSurvivesTheCipher) {
    const TStatusRecord s = sample_status();
    auto b = s.encode();
    const auto plain = b;
    EXPECT_EQ(TStatusRecord::decode(b), s);
    EXPECT_EQ(TStatusRecord::decode(b).encode(), plain);
    encipher_record(b, kStatusRecordKey);
    // 129 whole blocks: no byte travels in clear.
    EXPECT_NE(std::vector(b.end() - 8, b.end()), std::vector(plain.end() - 8, plain.end()));
    decipher_record(b, kStatusRecordKey);
    EXPECT_EQ(b, plain);
}

TEST(TStatusRecord, MaximalFieldsStayInTheirSlots) {
    TStatusRecord s;
    s.computer_name = std::string(40, 'n');
    s.station_address = std::string(40, 's');
    s.console_address = std::string(40, 'c');
    s.mac_address = std::string(40, 'm');
    s.room = std::string(40, 'r');
    s.product_version = std::string(40, 'v');
    s.drive_list = "A:2;B:2;C:2;D:2;E:2;F:2;G:2;H:2;I:2;J:2;K:2;L:2;M:2;N:2;";
    s.password_digest = std::string(50, 'F');
    s.message = std::string(300, 'x');
    const auto d = TStatusRecord::decode(s.encode());
    EXPECT_EQ(d.computer_name.size(), 30u);
    EXPECT_EQ(d.station_address.size(), 15u);
    EXPECT_EQ(d.console_address.size(), 15u);
    EXPECT_EQ(d.mac_address.size(), 17u);
    EXPECT_EQ(d.room.size(), 20u);
    EXPECT_EQ(d.product_version.size(), 10u);
    EXPECT_EQ(d.drive_list, "A:2;B:2;C:2;D:2;E:2;F:2;G:2;H:2;I:2;J:2;K:2;L:2;");
    EXPECT_EQ(d.password_digest.size(), 40u);
    EXPECT_EQ(d.message.size(), 255u);
    EXPECT_TRUE(std::all_of(d.reserved.begin(), d.reserved.end(), [](auto x) { return x == 0; }));
}

// Length bytes of 255 everywhere: every field reads at most its slot, never the next
// field's bytes or past the record (the sanitizer build checks the latter).
TEST(Records, DecodingStaysInsideTheRecord) {
    std::vector<std::uint8_t> cmd(TCmdRecord::kSize, 0xFF);
    const auto c = TCmdRecord::decode(std::span<const std::uint8_t, TCmdRecord::kSize>(cmd));
    EXPECT_EQ(c.reply_address.size(), 15u);
    EXPECT_EQ(c.parameter.size(), 255u);
    const auto l =
        TCmdLineRecord::decode(std::span<const std::uint8_t, TCmdLineRecord::kSize>(cmd));
    EXPECT_EQ(l.password.size(), 255u);
    std::vector<std::uint8_t> st(TStatusRecord::kSize, 0xFF);
    const auto s = TStatusRecord::decode(std::span<const std::uint8_t, TStatusRecord::kSize>(st));
    EXPECT_EQ(s.computer_name.size(), 30u);
    EXPECT_EQ(s.drive_list.size(), 48u);
    EXPECT_EQ(s.message.size(), 255u);
    EXPECT_EQ(s.protection_state, -1);
}

TEST(Records, RandomBytesDecodeStably) {
    std::mt19937 rng(12345);
    for (int round = 0; round < 50; ++round) {
        std::array<std::uint8_t, TStatusRecord::kSize> raw;
        for (auto& x : raw) x = static_cast<std::uint8_t>(rng());
        const auto once = TStatusRecord::decode(raw);
        EXPECT_EQ(TStatusRecord::decode(once.encode()), once);
    }
}

TEST(Framing, DatagramsTakeTheFirstRecordAndIgnoreShortOnes) {
    std::vector<std::uint8_t> dgram(600);
    for (std::size_t i = 0; i < dgram.size(); ++i) dgram[i] = static_cast<std::uint8_t>(i);
    const auto rec = datagram_record<TCmdRecord::kSize>(dgram);
    ASSERT_TRUE(rec);
    EXPECT_EQ((*rec)[531], static_cast<std::uint8_t>(531));
    EXPECT_TRUE(datagram_record<TCmdRecord::kSize>(std::span(dgram).first(532)));
    EXPECT_FALSE(datagram_record<TCmdRecord::kSize>(std::span(dgram).first(531)));
    EXPECT_FALSE(datagram_record<TCmdRecord::kSize>({}));
    EXPECT_TRUE(frame_record<532>(std::span(dgram).first(532)));
    EXPECT_FALSE(frame_record<532>(std::span(dgram).first(533)));
    EXPECT_FALSE(frame_record<532>(std::span(dgram).first(100)));
}

TEST(Framing, PrefixIsBigEndianLength) {
    const std::vector<std::uint8_t> payload(1032, 7);
    const auto f = encode_frame(payload);
    ASSERT_EQ(f.size(), 1036u);
    EXPECT_EQ(f[0], 0);
    EXPECT_EQ(f[1], 0);
    EXPECT_EQ(f[2], 0x04);
    EXPECT_EQ(f[3], 0x08);
}

TEST(Framing, DecoderReassemblesAnyChunking) {
    std::vector<std::uint8_t> stream;
    std::vector<std::vector<std::uint8_t>> sent;
    for (std::size_t n : {532u, 1u, 17u, 532u}) {
        std::vector<std::uint8_t> p(n);
        for (std::size_t i = 0; i < n; ++i) p[i] = static_cast<std::uint8_t>(n + i);
        sent.push_back(p);
        const auto f = encode_frame(p);
        stream.insert(stream.end(), f.begin(), f.end());
    }
    for (std::size_t chunk : {1u, 3u, 4u, 5u, 536u, 10000u}) {
        StreamFrameDecoder dec(532);
        std::vector<std::vector<std::uint8_t>> got;
        for (std::size_t off = 0; off < stream.size(); off += chunk) {
            auto part = std::span(stream).subspan(off, std::min(chunk, stream.size() - off));
            for (auto& f : dec.feed(part)) got.push_back(std::move(f));
        }
        EXPECT_EQ(got, sent) << "chunk " << chunk;
        EXPECT_TRUE(dec.at_boundary());
    }
}

TEST(Framing, DecoderRefusesBadLengthsAndStaysFailed) {
    const std::pair<std::vector<std::uint8_t>, StreamFrameDecoder::Error> cases[] = {
        {{0, 0, 0, 0}, StreamFrameDecoder::Error::NonPositiveLength},
        {{0xFF, 0xFF, 0xFF, 0xFF}, StreamFrameDecoder::Error::NonPositiveLength},
        {{0x80, 0, 0, 0}, StreamFrameDecoder::Error::NonPositiveLength},
        {{0, 0, 2, 0x15}, StreamFrameDecoder::Error::TooLong},  // 533
        {{0x7F, 0xFF, 0xFF, 0xFF}, StreamFrameDecoder::Error::TooLong},
    };
    for (const auto& [prefix, error] : cases) {
        StreamFrameDecoder dec(532);
        auto input = prefix;
        input.resize(input.size() + 600, 1);
        EXPECT_TRUE(dec.feed(input).empty());
        EXPECT_EQ(dec.error(), error);
        EXPECT_TRUE(dec.failed());
        const auto good = encode_frame(std::vector<std::uint8_t>(10, 1));
        EXPECT_TRUE(dec.feed(good).empty());
    }
}

TEST(Framing, NextStopsAfterEachFrame) {
    auto a = encode_frame(std::vector<std::uint8_t>{1, 2});
    const auto b = encode_frame(std::vector<std::uint8_t>{3});
    a.insert(a.end(), b.begin(), b.end());
    StreamFrameDecoder dec(16);
    std::span<const std::uint8_t> in(a);
    EXPECT_EQ(dec.next(in), (std::vector<std::uint8_t>{1, 2}));
    EXPECT_EQ(in.size(), 5u);
    EXPECT_EQ(dec.next(in), (std::vector<std::uint8_t>{3}));
    EXPECT_TRUE(in.empty());
    EXPECT_FALSE(dec.next(in));
}

}  // namespace
}  // namespace zv
