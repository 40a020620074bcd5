// The records of the local queues: every field at its offset, refusal of short messages,
// leading bytes of long ones, and the text of a queue message.
#include <gtest/gtest.h>

#include <vector>

#include "common/queue_records.h"

namespace zv {
namespace {

std::vector<std::uint8_t> bytes_of(std::span<const std::uint8_t> s) { return {s.begin(), s.end()}; }
std::vector<std::uint8_t> slot(std::string_view text) {
    std::vector<std::uint8_t> v(1 + text.size());
    v[0] = static_cast<std::uint8_t>(text.size());
    std::copy(text.begin(), text.end(), v.begin() + 1);
    return v;
}

// Every byte of `out` is zero except the expected runs.
void expect_layout(std::span<const std::uint8_t> out,
                   const std::vector<std::pair<std::size_t, std::vector<std::uint8_t>>>& runs) {
    std::vector<std::uint8_t> want(out.size(), 0);
    for (const auto& [offset, run] : runs) std::copy(run.begin(), run.end(), want.begin() + offset);
    ASSERT_EQ(bytes_of(out).size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) ASSERT_EQ(out[i], want[i]) << "byte " << i;
}

TEST(QueueRecords, TrayStatusLayout) {
    TrayStatusRecord r;
    r.driver_version = "2.100";
    r.overall_status = "Aktiviert";
    r.reserved[0] = 0xA1;
    r.drive_slots[0] = "C: Aktiviert";
    r.drive_slots[25] = "Z: Deaktiviert";
    r.drive_count = -2;
    r.unused[3] = 0xB2;
    r.reserved_tail[7] = 0xC3;
    const auto out = r.encode();
    expect_layout(out, {{0, slot("2.100")},
                        {256, slot("Aktiviert")},
                        {512, {0xA1}},
                        {1280, slot("C: Aktiviert")},
                        {1280 + 25 * 256, slot("Z: Deaktiviert")},
                        {7936, {0xFE, 0xFF, 0xFF, 0xFF}},
                        {7943, {0xB2}},
                        {7951, {0xC3}}});
    EXPECT_EQ(TrayStatusRecord::decode(out), r);
}

TEST(QueueRecords, StatusAnswerLayout) {
    StatusAnswerRecord r;
    r.password_digest = "0123456789ABCDEF0123456789ABCDEF";
    r.drive_protected = 1;
    r.reserved[255] = 0x77;
    r.selection = "2";
    r.version = "2.100";
    const auto out = r.encode();
    expect_layout(out, {{0, slot("0123456789ABCDEF0123456789ABCDEF")},
                        {256, {1}},
                        {512, {0x77}},
                        {513, slot("2")},
                        {769, slot("2.100")}});
    EXPECT_EQ(StatusAnswerRecord::decode(out), r);
}

TEST(QueueRecords, SettingsCommandLayout) {
    SettingsCommandRecord r;
    r.command = "status";
    r.protect_flag = 1;
    r.unused_257 = {1, 2, 3};
    r.restart_count = 3;
    r.restart_flag = 1;
    r.reserved_265 = 9;
    r.password = "Gr\xFCn";
    r.drive = "D:";
    r.unused_778 = {4, 5};
    r.reserved_780 = {6, 7, 8, 9};
    const auto out = r.encode();
    expect_layout(out, {{0, slot("status")},
                        {256, {1, 1, 2, 3}},
                        {260, {3, 0, 0, 0}},
                        {264, {1, 9}},
                        {266, slot("Gr\xFCn")},
                        {522, slot("D:")},
                        {778, {4, 5, 6, 7, 8, 9}}});
    EXPECT_EQ(SettingsCommandRecord::decode(out), r);
}

TEST(QueueRecords, StatusQueryLayout) {
    const StatusQueryRecord q{"lws", "D:"};
    const auto out = q.encode();
    expect_layout(out, {{0, slot("lws")}, {256, slot("D:")}});
    EXPECT_EQ(StatusQueryRecord::decode(out), q);
}

// One size below the record is refused; longer messages are read by their leading bytes.
TEST(QueueRecords, ShortMessagesRefusedLongOnesReadByTheirLeadingBytes) {
    auto check = [](auto record, auto decode) {
        const auto exact = record.encode();
        std::vector<std::uint8_t> bytes(exact.begin(), exact.end());
        EXPECT_FALSE(decode(std::span(bytes).first(bytes.size() - 1)));
        EXPECT_FALSE(decode(std::span<const std::uint8_t>{}));
        bytes.resize(bytes.size() + 100, 0xEE);
        const auto long_one = decode(bytes);
        ASSERT_TRUE(long_one);
        EXPECT_EQ(*long_one, record);
    };
    check(StatusQueryRecord{"pass", ""}, [](auto b) { return StatusQueryRecord::decode(b); });
    StatusAnswerRecord a;
    a.version = "1.0";
    check(a, [](auto b) { return StatusAnswerRecord::decode(b); });
    SettingsCommandRecord s;
    s.command = "counter";
    s.restart_count = 7;
    check(s, [](auto b) { return SettingsCommandRecord::decode(b); });
    TrayStatusRecord t;
    t.drive_count = 1;
    check(t, [](auto b) { return TrayStatusRecord::decode(b); });
}

TEST(QueueRecords, MessageTextEndsAtTheFirstZero) {
    struct Case {
        std::vector<std::uint8_t> message;
        std::string text;
    } const cases[] = {
        {{'0', '0', 0}, "00"},
        {{'0', '0'}, "00"},       // no terminating zero: all of it
        {{'0', 0, '0', 0}, "0"},  // text stops at the first zero
        {{}, ""},
        {{0}, ""},
        {{'c', 0xFC, 0}, "c\xFC"},  // 8-bit text as it is
    };
    for (const auto& c : cases) EXPECT_EQ(queue_message_text(c.message), c.text);
}

}  // namespace
}  // namespace zv
