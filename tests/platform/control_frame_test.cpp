#include "platform/control_frame.h"

#include <gtest/gtest.h>

#include <vector>

using namespace zv;
using namespace zv::platform;

TEST(ControlFrame, RequestHeaderLayout) {
    RequestHeader h;
    h.code = 0x00220004;
    h.input_length = 0x11;
    h.output_size = 0x10000;
    h.width = CallerWidth::Bits64;
    h.event_count = 2;
    std::uint8_t b[RequestHeader::kSize];
    h.encode(b);
    const std::uint8_t want[RequestHeader::kSize] = {
        'Q',  'C',  'V',  'Z',  0x04, 0x00, 0x22, 0x00, 0x11, 0, 0, 0,
        0x00, 0x00, 0x01, 0x00, 64,   0,    0,    0,    2,    0, 0, 0,
    };
    EXPECT_EQ(std::vector<std::uint8_t>(b, b + sizeof b),
              std::vector<std::uint8_t>(want, want + sizeof want));
    auto back = RequestHeader::decode(b);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->code, h.code);
    EXPECT_EQ(back->input_length, h.input_length);
    EXPECT_EQ(back->output_size, h.output_size);
    EXPECT_EQ(back->width, h.width);
    EXPECT_EQ(back->event_count, h.event_count);
}

TEST(ControlFrame, RequestHeaderRefusesWhatWouldDesynchroniseTheStream) {
    RequestHeader h;
    std::uint8_t good[RequestHeader::kSize];
    h.encode(good);
    struct Case {
        const char* what;
        std::size_t at;  // byte to change (kSize: cut the frame by one byte instead)
        std::uint8_t value;
    };
    const Case cases[] = {
        {"short", RequestHeader::kSize, 0},
        {"magic", 0, 'X'},
        {"width 0", 16, 0},
        {"width 33", 16, 33},
        {"width above a byte", 17, 1},
    };
    for (const auto& c : cases) {
        std::vector<std::uint8_t> b(good, good + sizeof good);
        if (c.at == RequestHeader::kSize)
            b.pop_back();
        else
            b[c.at] = c.value;
        EXPECT_FALSE(RequestHeader::decode(b)) << c.what;
    }
}

TEST(ControlFrame, RequestLimitsAreInclusive) {
    struct Case {
        std::uint32_t input, output, events;
        bool within;
    };
    const Case cases[] = {
        {kMaxControlInput, kMaxControlOutput, kMaxControlEvents, true},
        {kMaxControlInput + 1, 0, 0, false},
        {0, kMaxControlOutput + 1, 0, false},
        {0, 0, kMaxControlEvents + 1, false},
        {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, false},
    };
    for (const auto& c : cases) {
        RequestHeader h;
        h.input_length = c.input;
        h.output_size = c.output;
        h.event_count = c.events;
        EXPECT_EQ(h.within_limits(), c.within) << c.input << " " << c.output << " " << c.events;
    }
}

TEST(ControlFrame, AnswerHeaderLayoutAndOutputBound) {
    AnswerHeader h;
    h.status = STATUS_BUFFER_OVERFLOW;
    h.information = 10;
    h.output_length = 4;
    std::uint8_t b[AnswerHeader::kSize];
    h.encode(b);
    const std::uint8_t want[AnswerHeader::kSize] = {'A', 'C', 'V', 'Z', 0x05, 0x00, 0x00, 0x80,
                                                    10,  0,   0,   0,   4,    0,    0,    0};
    EXPECT_EQ(std::vector<std::uint8_t>(b, b + sizeof b),
              std::vector<std::uint8_t>(want, want + sizeof want));
    auto back = AnswerHeader::decode(b, 4);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->status, STATUS_BUFFER_OVERFLOW);
    EXPECT_EQ(back->information, 10u);
    EXPECT_EQ(back->output_length, 4u);

    EXPECT_FALSE(AnswerHeader::decode(b, 3));  // more output than the caller asked for
    EXPECT_FALSE(AnswerHeader::decode(std::span(b, AnswerHeader::kSize - 1), 4));
    h.output_length = kMaxControlOutput + 1;
    h.encode(b);
    EXPECT_FALSE(AnswerHeader::decode(b, 0xFFFFFFFF));
    h.output_length = 0;
    h.encode(b);
    b[0] = 'Q';
    EXPECT_FALSE(AnswerHeader::decode(b, 0xFFFFFFFF));
}
