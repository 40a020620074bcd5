#include "common/job_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstring>
#include <functional>
#include <vector>

#include "base/bytes.h"
#include "common/blowfish.h"
#include "common/keys.h"

namespace zv {
namespace {

using ByteVec = std::vector<std::uint8_t>;

// A record with every field set to a value of its own, so a field swapped or dropped
// anywhere shows up in a round trip.
TSched full_job(int seed) {
    TSched j;
    j.id = 7 + seed;
    j.createdate = 45000.25 + seed;
    j.lastacdate = 45001.5;
    j.name = "Virenscan " + std::to_string(seed);
    j.run = "C:\\Programme\\scan.exe";
    j.runparas = "/all /quiet";
    j.activ = true;
    j.stime = 0.875;
    j.runtime = 6;
    j.runtyp = 2;
    j.timetxt = "t\xe4glich um 21:00";  // ANSI text stays bytes
    j.xday = 3;
    j.rundays = 0x55;
    j.dayofmonth = -1;
    j.runmonth = 0x0412;
    j.usrname = "RAUM107\\admin";
    j.passwd = "geheim";
    j.autologin = true;
    j.shutdown = 2;
    j.lock = true;
    j.ResStr1 = "r1";
    j.ResStr2 = std::string("nul\0inside", 10);
    j.ResStr3 = "";
    j.ResStr4 = std::string(300, 'x');
    j.JobDone = true;
    j.runonce = true;
    j.ResBool3 = true;
    j.ResBool4 = false;
    j.Timeout = 0xFFFFFFF0u;
    j.ResDWord2 = 0x01020304u;
    j.ResDWord3 = -5;
    j.ResInt2 = INT32_MIN;
    j.ResInt3 = INT32_MAX;
    j.ResDt1 = -1.25;
    j.ResDt2 = 1e300;
    j.ResDt3 = 0.1;
    j.ResBy1 = 0xAB;
    j.ResBy2 = 0xCD;
    return j;
}

TEST(JobList, EmptyListIsFiveBytes) {
    EXPECT_EQ(serialize_job_list(Tda{}), (ByteVec{0x11, 0, 0, 0, 0}));
    const auto r = parse_job_list(ByteVec{0x11, 0, 0, 0, 0});
    ASSERT_TRUE(r.has_value());
    EXPECT_TRUE(r->empty());
}

TEST(JobList, RecordWithEmptyTextsIs223Bytes) {
    Tda list;
    list.push_back(TSched{});
    const ByteVec bytes = serialize_job_list(list);
    // The list header (tag and count) and one record of 1 + 4 + 168 + 10 * 5 bytes.
    ASSERT_EQ(bytes.size(), 5u + 223u);
    EXPECT_EQ(bytes[0], 0x11);
    EXPECT_EQ(load_le32(&bytes[1]), 1u);
    EXPECT_EQ(bytes[5], 0x0E);
    EXPECT_EQ(load_le32(&bytes[6]), 168u);
    for (int i = 0; i < 10; ++i) {
        const std::size_t at = 10 + 168 + 5 * static_cast<std::size_t>(i);
        EXPECT_EQ(bytes[at], 0x0A) << i;
        EXPECT_EQ(load_le32(&bytes[at + 1]), 0u) << i;
    }
}

TEST(JobList, FixedFieldsSitAtTheirOffsets) {
    const TSched j = full_job(0);
    const auto b = j.encode();
    EXPECT_EQ(load_le32(&b[0]), 7u);
    EXPECT_EQ(load_le64(&b[8]), std::bit_cast<std::uint64_t>(45000.25));
    EXPECT_EQ(load_le64(&b[16]), std::bit_cast<std::uint64_t>(45001.5));
    EXPECT_EQ(b[36], 1);
    EXPECT_EQ(load_le64(&b[40]), std::bit_cast<std::uint64_t>(0.875));
    EXPECT_EQ(load_le32(&b[48]), 6u);
    EXPECT_EQ(load_le32(&b[52]), 2u);
    EXPECT_EQ(load_le32(&b[60]), 3u);
    EXPECT_EQ(b[64], 0x55);
    EXPECT_EQ(load_le32(&b[68]), 0xFFFFFFFFu);
    EXPECT_EQ(load_le16(&b[72]), 0x0412);
    EXPECT_EQ(b[84], 1);
    EXPECT_EQ(load_le32(&b[88]), 2u);
    EXPECT_EQ(b[92], 1);
    EXPECT_EQ(b[112], 1);
    EXPECT_EQ(b[113], 1);
    EXPECT_EQ(b[114], 1);
    EXPECT_EQ(b[115], 0);
    EXPECT_EQ(load_le32(&b[116]), 0xFFFFFFF0u);
    EXPECT_EQ(load_le32(&b[120]), 0x01020304u);
    EXPECT_EQ(load_le32(&b[124]), static_cast<std::uint32_t>(-5));
    EXPECT_EQ(load_le32(&b[128]), 0x80000000u);
    EXPECT_EQ(load_le32(&b[132]), 0x7FFFFFFFu);
    EXPECT_EQ(load_le64(&b[136]), std::bit_cast<std::uint64_t>(-1.25));
    EXPECT_EQ(load_le64(&b[144]), std::bit_cast<std::uint64_t>(1e300));
    EXPECT_EQ(load_le64(&b[152]), std::bit_cast<std::uint64_t>(0.1));
    EXPECT_EQ(b[160], 0xAB);
    EXPECT_EQ(b[161], 0xCD);
    // Text references and padding are written as zeros.
    for (std::size_t off : {24, 28, 32, 56, 76, 80, 96, 100, 104, 108}) {
        EXPECT_EQ(load_le32(&b[off]), 0u) << off;
    }
    for (std::size_t off :
         {4, 5, 6, 7, 37, 38, 39, 65, 66, 67, 74, 75, 85, 86, 87, 93, 94, 95, 162, 167}) {
        EXPECT_EQ(b[off], 0) << off;
    }
}

TEST(JobList, RoundTripKeepsEveryFieldAndTheOrder) {
    Tda list;
    for (int i = 0; i < 3; ++i) list.push_back(full_job(i));
    list.push_back(TSched{});
    const auto r = parse_job_list(serialize_job_list(list));
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(*r, list);
}

TEST(JobList, ReaderIgnoresTextReferencesAndPadding) {
    Tda list;
    list.push_back(full_job(1));
    ByteVec bytes = serialize_job_list(list);
    for (std::size_t off : {24, 28, 32, 56, 76, 80, 96, 100, 104, 108})
        store_le32(&bytes[10 + off], 0xDEADBEEF);
    for (std::size_t off : {4, 37, 65, 74, 85, 93, 162}) bytes[10 + off] = 0x77;
    const auto r = parse_job_list(bytes);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(*r, list);
}

TEST(JobList, BytesAfterTheListAreIgnored) {
    Tda list;
    list.push_back(full_job(2));
    ByteVec bytes = serialize_job_list(list);
    bytes.insert(bytes.end(), {1, 2, 3});
    const auto r = parse_job_list(bytes);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(*r, list);
}

TEST(JobList, LookupByNameReturnsTheLastMatch) {
    Tda list;
    for (const char* n : {"a", "b", "a", "c"}) {
        TSched j;
        j.name = n;
        list.push_back(j);
    }
    EXPECT_EQ(list.index_of("a"), 2);
    EXPECT_EQ(list.index_of("c"), 3);
    EXPECT_EQ(list.index_of("A"), -1);
    EXPECT_EQ(list.index_of(""), -1);
    EXPECT_EQ(Tda{}.index_of("a"), -1);
}

// Damaged input of every kind: each case is a valid two-record list changed in one way.
struct Damage {
    const char* what;
    std::function<void(ByteVec&)> apply;
    JobListError::Kind kind;
};

class JobListDamage : public ::testing::TestWithParam<Damage> {};

ByteVec two_records() {
    Tda list;
    list.push_back(full_job(1));
    list.push_back(full_job(2));
    return serialize_job_list(list);
}

// Offsets inside two_records(): the second record starts after the first's texts.
std::size_t second_record_offset() {
    Tda one;
    one.push_back(full_job(1));
    return serialize_job_list(one).size();
}

const Damage kDamages[] = {
    {"array tag", [](ByteVec& b) { b[0] = 0x12; }, JobListError::Kind::Mismatch},
    {"record tag", [](ByteVec& b) { b[5] = 0x0A; }, JobListError::Kind::Mismatch},
    {"record size 167", [](ByteVec& b) { store_le32(&b[6], 167); }, JobListError::Kind::Mismatch},
    {"record size 169", [](ByteVec& b) { store_le32(&b[6], 169); }, JobListError::Kind::Mismatch},
    {"first text tag", [](ByteVec& b) { b[10 + 168] = 0x0B; }, JobListError::Kind::Mismatch},
    {"second record tag", [](ByteVec& b) { b[second_record_offset()] = 0x11; },
     JobListError::Kind::Mismatch},
    {"count one too high", [](ByteVec& b) { store_le32(&b[1], 3); }, JobListError::Kind::Truncated},
    {"huge count", [](ByteVec& b) { store_le32(&b[1], 0xFFFFFFFF); },
     JobListError::Kind::Truncated},
    {"negative count", [](ByteVec& b) { store_le32(&b[1], 0x80000000); },
     JobListError::Kind::Truncated},
    {"huge text length", [](ByteVec& b) { store_le32(&b[10 + 168 + 1], 0xFFFFFFFF); },
     JobListError::Kind::Truncated},
    {"text length past the end",
     [](ByteVec& b) { store_le32(&b[10 + 168 + 1], static_cast<std::uint32_t>(b.size())); },
     JobListError::Kind::Truncated},
    {"empty input", [](ByteVec& b) { b.clear(); }, JobListError::Kind::Truncated},
};

TEST_P(JobListDamage, IsRefusedWithTheError) {
    ByteVec bytes = two_records();
    GetParam().apply(bytes);
    // An exact-size copy, so any over-read meets the sanitizer's red zone.
    const auto r = parse_job_list(std::vector<std::uint8_t>(bytes));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, GetParam().kind);
    if (GetParam().kind == JobListError::Kind::Mismatch) {
        EXPECT_EQ(r.error().message(), "Der Inhalt des Streams passt nicht zum Record");
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, JobListDamage, ::testing::ValuesIn(kDamages), [](const auto& info) {
    std::string n = info.param.what;
    for (char& c : n) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return n;
});

TEST(JobList, EveryTruncationIsRefused) {
    const ByteVec full = two_records();
    for (std::size_t len = 0; len < full.size(); ++len) {
        const ByteVec cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(len));
        const auto r = parse_job_list(cut);
        ASSERT_FALSE(r.has_value()) << len;
        EXPECT_EQ(r.error().kind, JobListError::Kind::Truncated) << len;
        EXPECT_LE(r.error().offset, len);
    }
}

TEST(JobListStored, IsTheSerialisedListEncipheredUnderTheJobListKey) {
    Tda list;
    list.push_back(full_job(3));
    const ByteVec plain = serialize_job_list(list);
    ByteVec expected = plain;
    Blowfish(key(KeyName::JobList)).encipher(expected);
    EXPECT_EQ(encode_stored_job_list(list), expected);
    const auto r = decode_stored_job_list(expected);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(*r, list);
}

TEST(JobListStored, TailShorterThanABlockStaysInClear) {
    Tda list;
    list.push_back(TSched{});  // 228 bytes: 28 blocks and 4 bytes
    const ByteVec plain = serialize_job_list(list);
    const ByteVec stored = encode_stored_job_list(list);
    ASSERT_EQ(plain.size() % 8, 4u);
    ASSERT_EQ(stored.size(), plain.size());
    EXPECT_TRUE(std::equal(plain.end() - 4, plain.end(), stored.end() - 4));
    EXPECT_FALSE(std::equal(plain.end() - 12, plain.end() - 4, stored.end() - 12));
    EXPECT_NE(ByteVec(plain.begin(), plain.begin() + 8),
              ByteVec(stored.begin(), stored.begin() + 8));

    // The empty list is shorter than a block and is stored as it is.
    EXPECT_EQ(encode_stored_job_list(Tda{}), (ByteVec{0x11, 0, 0, 0, 0}));
}

TEST(JobListStored, WrongKeyOrDamageIsRefused) {
    Tda list;
    list.push_back(full_job(4));
    ByteVec plain = serialize_job_list(list);
    Blowfish("another key").encipher(plain);
    EXPECT_FALSE(decode_stored_job_list(plain).has_value());
    EXPECT_FALSE(decode_stored_job_list(ByteVec{}).has_value());
}

}  // namespace
}  // namespace zv
