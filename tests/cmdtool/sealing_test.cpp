// zvcmd's key options and its file of station keys.
#include "cmdtool/sealing.h"

#include <gtest/gtest.h>

namespace zv::cmdtool {
namespace {

const std::string kKeyA(64, 'a');
const std::string kKeyB = std::string(62, '0') + "0f";

TEST(ZvcmdKeys, TheStationsFileNamesEachHostsKey) {
    const auto parsed =
        parse_station_keys("# Raum 12\r\n10.0.0.11 " + kKeyA + "\r\n\n  pc-2\t" + kKeyB + "\n");
    ASSERT_TRUE(parsed) << parsed.error();
    ASSERT_EQ(parsed->size(), 2u);
    EXPECT_EQ(secure::public_key_text(parsed->at("10.0.0.11")), kKeyA);
    EXPECT_EQ(parsed->at("pc-2")[31], 0x0f);
    struct Case {
        const char* text;
        const char* error;
    } const bad[] = {
        {"10.0.0.11\n", "line 1: HOST KEYTEXT expected"},
        {"# x\n10.0.0.11 abc\n", "line 2: HOST KEYTEXT expected"},
        {"10.0.0.11 zz\n", "line 1: HOST KEYTEXT expected"},
    };
    for (const auto& c : bad) {
        const auto r = parse_station_keys(c.text);
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error(), c.error) << c.text;
    }
}

TEST(ZvcmdKeys, OptionsComeBeforeTheCommandAndTheRestStaysTheTools) {
    std::vector<std::string> args = {"--key", "k",      "--grant", "g",   "--station-key",
                                     kKeyA,   "REBOOT", "--key",   "PW:x"};
    const auto o = take_key_args(args);
    ASSERT_TRUE(o);
    EXPECT_EQ(o->key, std::filesystem::path("k"));
    EXPECT_EQ(o->grant, std::filesystem::path("g"));
    EXPECT_EQ(o->station_key, kKeyA);
    EXPECT_EQ(args, (std::vector<std::string>{"REBOOT", "--key", "PW:x"}));

    std::vector<std::string> none = {"REBOOT", "PW:x"};
    ASSERT_TRUE(take_key_args(none));
    EXPECT_EQ(none.size(), 2u);
    const auto plain = load_sealing_keys({});
    ASSERT_TRUE(plain);
    EXPECT_FALSE(*plain);  // a legacy zvcmd

    std::vector<std::string> missing = {"--grant"};
    EXPECT_FALSE(take_key_args(missing));
    KeyOptions grant_alone;
    grant_alone.grant = "g";
    EXPECT_FALSE(load_sealing_keys(grant_alone));
}

}  // namespace
}  // namespace zv::cmdtool
