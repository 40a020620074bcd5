// Published vectors for Blowfish, MD5 and Base64, and the cipher's text form.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/base64.h"
#include "common/blowfish.h"
#include "common/md5.h"
#include "common/text_cipher.h"

namespace zv {
namespace {

std::vector<std::uint8_t> from_hex(std::string_view hex) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(
            static_cast<std::uint8_t>(std::stoul(std::string(hex.substr(i, 2)), nullptr, 16)));
    return out;
}

std::string to_hex(std::span<const std::uint8_t> bytes) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (auto b : bytes) {
        out += kHex[b >> 4];
        out += kHex[b & 15];
    }
    return out;
}

std::string as_key(const std::vector<std::uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

struct EcbVector {
    const char* key;
    const char* plain;
    const char* cipher;
};

// Eric Young's variable-key ECB set.
constexpr EcbVector kEcbVectors[] = {
    {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
    {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
    {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
    {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
    {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
    {"1111111111111111", "0123456789ABCDEF", "7D0CC630AFDA1EC7"},
    {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
    {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
    {"7CA110454A1A6E57", "01A1D6D039776742", "59C68245EB05282B"},
    {"0131D9619DC1376E", "5CD54CA83DEF57DA", "B1B8CC0B250F09A0"},
    {"07A1133E4A0B2686", "0248D43806F67172", "1730E5778BEA1DA4"},
    {"3849674C2602319E", "51454B582DDF440A", "A25E7856CF2651EB"},
    {"04B915BA43FEB5B6", "42FD443059577FA2", "353882B109CE8F1A"},
    {"0113B970FD34F2CE", "059B5E0851CF143A", "48F4D0884C379918"},
    {"0170F175468FB5E6", "0756D8E0774761D2", "432193B78951FC98"},
    {"43297FAD38E373FE", "762514B829BF486A", "13F04154D69D1AE5"},
    {"07A7137045DA2A16", "3BDD119049372802", "2EEDDA93FFD39C79"},
    {"04689104C2FD3B2F", "26955F6835AF609A", "D887E0393C2DA6E3"},
    {"37D06BB516CB7546", "164D5E404F275232", "5F99D04F5B163969"},
    {"1F08260D1AC2465E", "6B056E18759F5CCA", "4A057A3B24D3977B"},
    {"584023641ABA6176", "004BD6EF09176062", "452031C1E4FADA8E"},
    {"025816164629B007", "480D39006EE762F2", "7555AE39F59B87BD"},
    {"49793EBC79B3258F", "437540C8698F3CFA", "53C55F9CB49FC019"},
    {"4FB05E1515AB73A7", "072D43A077075292", "7A8E7BFA937E89A3"},
    {"49E95D6D4CA229BF", "02FE55778117F12A", "CF9C5D7A4986ADB5"},
    {"018310DC409B26D6", "1D9D5C5018F728C2", "D1ABB290658BC778"},
    {"1C587F1C13924FEF", "305532286D6F295A", "55CB3774D13EF201"},
    {"0101010101010101", "0123456789ABCDEF", "FA34EC4847B268B2"},
    {"1F1F1F1F0E0E0E0E", "0123456789ABCDEF", "A790795108EA3CAE"},
    {"E0FEE0FEF1FEF1FE", "0123456789ABCDEF", "C39E072D9FAC631D"},
    {"0000000000000000", "FFFFFFFFFFFFFFFF", "014933E0CDAFF6E4"},
    {"FFFFFFFFFFFFFFFF", "0000000000000000", "F21E9A77B71C49BC"},
    {"0123456789ABCDEF", "0000000000000000", "245946885754369A"},
    {"FEDCBA9876543210", "FFFFFFFFFFFFFFFF", "6B5C5A9C5D9E0A5A"},
};

TEST(Blowfish, PublishedEcbVectors) {
    for (const auto& v : kEcbVectors) {
        const Blowfish bf(as_key(from_hex(v.key)));
        auto block = from_hex(v.plain);
        bf.encipher(block);
        EXPECT_EQ(to_hex(block), v.cipher) << "key " << v.key;
        bf.decipher(block);
        EXPECT_EQ(to_hex(block), v.plain) << "key " << v.key;
    }
}

// Key lengths 1..24 of one key over one block: covers the cyclic use of the key bytes.
TEST(Blowfish, PublishedKeyLengthVectors) {
    const auto full_key = from_hex("F0E1D2C3B4A5968778695A4B3C2D1E0F0011223344556677");
    constexpr const char* kCipher[] = {
        "F9AD597C49DB005E", "E91D21C1D961A6D6", "E9C2B70A1BC65CF3", "BE1E639408640F05",
        "B39E44481BDB1E6E", "9457AA83B1928C0D", "8BB77032F960629D", "E87A244E2CC85E82",
        "15750E7A4F4EC577", "122BA70B3AB64AE0", "3A833C9AFFC537F6", "9409DA87A90F6BF2",
        "884F80625060B8B4", "1F85031C19E11968", "79D9373A714CA34F", "93142887EE3BE15C",
        "03429E838CE2D14B", "A4299E27469FF67B", "AFD5AED1C1BC96A8", "10851C0E3858DA9F",
        "E6F51ED79B9DB21F", "64A6E14AFD36B46F", "80C7D7D45A5479AD", "05044B62FA52D080",
    };
    for (std::size_t len = 1; len <= full_key.size(); ++len) {
        const Blowfish bf(
            std::string(full_key.begin(), full_key.begin() + static_cast<std::ptrdiff_t>(len)));
        auto block = from_hex("FEDCBA9876543210");
        bf.encipher(block);
        EXPECT_EQ(to_hex(block), kCipher[len - 1]) << "key length " << len;
    }
}

TEST(Blowfish, EmptyKeyActsAsOneZeroByte) {
    auto a = from_hex("0123456789ABCDEF"), b = a;
    Blowfish("").encipher(a);
    Blowfish(std::string(1, '\0')).encipher(b);
    EXPECT_EQ(a, b);
}

TEST(Blowfish, TailAndShortBuffersStayPlain) {
    const Blowfish bf("bexom84");
    std::vector<std::uint8_t> buf(532);
    for (std::size_t i = 0; i < buf.size(); ++i) buf[i] = static_cast<std::uint8_t>(i * 7);
    const auto original = buf;
    bf.encipher(buf);
    EXPECT_TRUE(std::equal(buf.begin() + 528, buf.end(), original.begin() + 528));
    EXPECT_NE(std::vector(buf.begin(), buf.begin() + 528),
              std::vector(original.begin(), original.begin() + 528));
    bf.decipher(buf);
    EXPECT_EQ(buf, original);

    std::vector<std::uint8_t> short_buf = {1, 2, 3, 4, 5, 6, 7};
    bf.encipher(short_buf);
    EXPECT_EQ(short_buf, (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7}));
}

TEST(Md5, Rfc1321Suite) {
    const std::pair<std::string, std::string> cases[] = {
        {"", "D41D8CD98F00B204E9800998ECF8427E"},
        {"a", "0CC175B9C0F1B6A831C399E269772661"},
        {"abc", "900150983CD24FB0D6963F7D28E17F72"},
        {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
        {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "D174AB98D277D9F5A5611C2C9F419D9F"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57EDF4A22BE3C955AC49DA2E2107B67A"},
    };
    for (const auto& [text, digest] : cases) EXPECT_EQ(md5_hex(text), digest) << '"' << text << '"';
}

// Lengths around the 56- and 64-byte padding boundaries (digests from an independent
// implementation).
TEST(Md5, PaddingBoundaries) {
    const std::pair<std::size_t, std::string> cases[] = {
        {55, "EF1772B6DFF9A122358552954AD0DF65"}, {56, "3B0C8AC703F828B04C6C197006D17218"},
        {63, "B06521F39153D618550606BE297466D5"}, {64, "014842D480B571495A4A0363793F7367"},
        {65, "C743A45E0D2E6A95CB859ADAE0248435"},
    };
    for (const auto& [len, digest] : cases)
        EXPECT_EQ(md5_hex(std::string(len, 'a')), digest) << len;
}

TEST(Base64, Rfc4648Vectors) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [plain, encoded] : cases) {
        EXPECT_EQ(base64_encode(plain), encoded);
        const auto decoded = base64_decode(encoded);
        EXPECT_EQ(std::string(decoded.begin(), decoded.end()), plain);
    }
}

TEST(Base64, DecodingStopsAtFirstCharacterOutsideAlphabet) {
    const std::pair<std::string, std::string> cases[] = {
        {"Zm9v YmFy", "foo"},      // a blank ends it
        {"Zm9vYg==Zm9v", "foob"},  // so does padding
        {"Zm9vY", "foo"},          // a lone sixth of a group yields nothing more
        {"Zm9vYmE", "fooba"},      // an unpadded group yields its whole bytes
        {"-Zm9v", ""},
    };
    for (const auto& [encoded, plain] : cases) {
        const auto decoded = base64_decode(encoded);
        EXPECT_EQ(std::string(decoded.begin(), decoded.end()), plain) << encoded;
    }
}

TEST(Base64, AllByteValuesRoundTrip) {
    std::vector<std::uint8_t> all(256);
    for (int i = 0; i < 256; ++i) all[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    EXPECT_EQ(base64_decode(base64_encode(all)), all);
}

TEST(TextCipher, LengthsFollowPadding) {
    const std::pair<std::size_t, std::size_t> cases[] = {{1, 12}, {3, 12}, {7, 12},
                                                         {8, 24}, {9, 24}, {16, 32}};
    for (const auto& [plain_len, b64_len] : cases) {
        const std::string text(plain_len, 'x');
        const std::string enc = encipher_text(text, "QZB");
        EXPECT_EQ(enc.size(), b64_len) << plain_len;
        EXPECT_EQ(decipher_text(enc, "QZB"), text);
    }
    EXPECT_EQ(encipher_text("", "QZB"), "");
    EXPECT_EQ(decipher_text("", "QZB"), "");
}

TEST(TextCipher, PaddingBytesCarryTheirCount) {
    const std::string enc = encipher_text("abc", "pexor");
    auto raw = base64_decode(enc);
    ASSERT_EQ(raw.size(), 8u);
    Blowfish("pexor").decipher(raw);
    EXPECT_EQ(raw, (std::vector<std::uint8_t>{'a', 'b', 'c', 5, 5, 5, 5, 5}));

    raw = base64_decode(encipher_text("abcdefgh", "pexor"));
    Blowfish("pexor").decipher(raw);
    EXPECT_EQ(std::vector(raw.begin() + 8, raw.end()), std::vector<std::uint8_t>(8, 8));
}

TEST(TextCipher, UnpadsOnlyAValidPadding) {
    // Each plain block is enciphered without padding; deciphering must drop exactly the
    // bytes a valid padding names and keep everything else.
    const std::pair<std::vector<std::uint8_t>, std::size_t> cases[] = {
        {{'a', 'b', 'c', 'd', 'e', 'f', 'g', 0}, 8},  // last byte 0
        {{'a', 'b', 'c', 'd', 'e', 'f', 'g', 9}, 8},  // above 8
        {{'a', 'b', 'c', 'd', 'e', 'f', 'g', 0xFF}, 8},
        {{'a', 'b', 'c', 'd', 'e', 3, 2, 3}, 8},  // last 3 bytes not all 3
        {{'a', 'b', 'c', 'd', 'e', 3, 3, 3}, 5},
        {{'a', 'b', 'c', 'd', 'e', 'f', 'g', 1}, 7},
        {{8, 8, 8, 8, 8, 8, 8, 8}, 0},
        {{'a', 8, 8, 8, 8, 8, 8, 8}, 8},  // only seven eights
    };
    for (const auto& [plain, kept] : cases) {
        auto buf = plain;
        Blowfish("QZB").encipher(buf);
        const std::string out = decipher_text(base64_encode(buf), "QZB");
        EXPECT_EQ(out,
                  std::string(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(kept)));
    }
}

TEST(TextCipher, TrailingGarbageAndPartialBlocks) {
    const std::string enc = encipher_text("Geheim", "QZB");
    EXPECT_EQ(decipher_text(enc + "\r\n", "QZB"), "Geheim");
    EXPECT_EQ(decipher_text(enc + " trailing", "QZB"), "Geheim");
    // Wrong key: whatever comes out, it is at most the deciphered length and no crash.
    EXPECT_LE(decipher_text(enc, "other").size(), 8u);
    // Fewer than 8 bytes: nothing is deciphered, the bytes come back as they are.
    EXPECT_EQ(decipher_text(base64_encode("abc"), "QZB"), "abc");
}

}  // namespace
}  // namespace zv
