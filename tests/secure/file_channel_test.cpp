#include "secure/file_channel.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "testing/secure_site.h"

namespace zv::secure {
namespace {

constexpr std::int64_t kNow = 1'800'000'000;

// A site, a console it granted, a station that trusts the site.
struct Site : test::SecureSite {
    Site() : SecureSite(kNow + 3600, 11) {}
    Site copy_with_revoked(std::uint64_t serial) const {
        Site c = *this;
        c.trust.revoked.insert(serial);
        return c;
    }
};

// Both sides of a handshake run in memory; each message can be changed on its way.
struct Outcome {
    std::optional<HandshakeFailure> station_failed;
    std::optional<HandshakeFailure> console_failed;
    bool done = false;
    SessionKeys console_keys, station_keys;
    StreamHeader console_header{}, station_header{};
};

using Tamper = std::function<void(int step, std::vector<std::uint8_t>& message)>;

Outcome handshake(const Site& s, const KeyPair& console, const std::vector<std::uint8_t>& grant,
                  const PublicKey& expected_station, const Tamper& tamper = {}) {
    Outcome run;
    ConsoleHandshake c(console, grant, expected_station);
    StationHandshake st(s.station, s.trust, kNow);
    auto hello = c.hello();
    if (tamper) tamper(1, hello);
    auto answer = st.answer(hello);
    if (!answer) {
        run.station_failed = answer.error();
        return run;
    }
    if (tamper) tamper(2, *answer);
    if (auto a = c.accept(*answer); !a) {
        run.console_failed = a.error();
        return run;
    }
    StreamSeal console_out(c.keys().send);
    auto finish = c.finish(console_out.header());
    if (tamper) tamper(3, finish);
    auto header = st.finish(finish);
    if (!header) {
        run.station_failed = header.error();
        return run;
    }
    StreamSeal station_out(st.keys().send);
    const auto ready = c.ready(st.ready(station_out.header()));
    if (!ready) return run;
    run.done = true;
    run.console_keys = c.keys();
    run.station_keys = st.keys();
    run.console_header = *header;
    run.station_header = *ready;
    return run;
}

TEST(FileChannel, BothSidesProveTheirKeysAndShareTheStreamKeys) {
    const Site s;
    const Outcome run = handshake(s, s.console, s.grant, s.station.public_key());
    ASSERT_TRUE(run.done);
    EXPECT_EQ(run.console_keys.send, run.station_keys.receive);
    EXPECT_EQ(run.console_keys.receive, run.station_keys.send);
    EXPECT_NE(run.console_keys.send, run.console_keys.receive);
    // A second handshake of the same parties has keys of its own.
    const Outcome again = handshake(s, s.console, s.grant, s.station.public_key());
    ASSERT_TRUE(again.done);
    EXPECT_NE(run.console_keys.send, again.console_keys.send);
}

struct HandshakeCase {
    const char* name;
    std::function<Outcome(const Site&)> run;
    bool station_refuses;  // else the console refuses
    HandshakeError error;
    std::optional<GrantError> grant;
};

TEST(FileChannel, EveryFaultOfTheHandshakeEndsIt) {
    const auto flip = [](int at_step, std::size_t at) {
        return [at_step, at](int step, std::vector<std::uint8_t>& m) {
            if (step == at_step) m[std::min(at, m.size() - 1)] ^= 0x01;
        };
    };
    const std::vector<HandshakeCase> cases = {
        {"console key the site did not sign",
         [](const Site& s) {
             const KeyPair other_site = KeyPair::generate();
             const auto grant = issue_grant(other_site, {.console = s.console.public_key(),
                                                         .name = "fremd",
                                                         .serial = 1,
                                                         .not_after = kNow + 60,
                                                         .allowed = {}});
             return handshake(s, s.console, grant, s.station.public_key());
         },
         true, HandshakeError::grant_refused, GrantError::unknown_site},
        {"expired grant",
         [](const Site& s) {
             return handshake(s, s.console, s.grant_for(s.console, kNow - 1, 2, {}),
                              s.station.public_key());
         },
         true, HandshakeError::grant_refused, GrantError::expired},
        {"revoked grant",
         [](const Site& s) {
             Site revoked = s.copy_with_revoked(11);
             return handshake(revoked, revoked.console, revoked.grant,
                              revoked.station.public_key());
         },
         true, HandshakeError::grant_refused, GrantError::revoked},
        {"another console's grant",
         [](const Site& s) {
             const KeyPair thief = KeyPair::generate();
             return handshake(s, thief, s.grant, s.station.public_key());
         },
         true, HandshakeError::grant_mismatch, std::nullopt},
        {"no grant",
         [](const Site& s) { return handshake(s, s.console, {}, s.station.public_key()); }, true,
         HandshakeError::grant_refused, GrantError::malformed},
        {"a station other than the one the console knows",
         [](const Site& s) {
             return handshake(s, s.console, s.grant, KeyPair::generate().public_key());
         },
         false, HandshakeError::wrong_station, std::nullopt},
        {"console hello's ephemeral key changed",
         [&](const Site& s) {
             return handshake(s, s.console, s.grant, s.station.public_key(), flip(1, 40));
         },
         false, HandshakeError::bad_signature, std::nullopt},
        {"station hello's signature changed",
         [&](const Site& s) {
             return handshake(s, s.console, s.grant, s.station.public_key(), flip(2, 100));
         },
         false, HandshakeError::bad_signature, std::nullopt},
        {"station hello's ephemeral key changed",
         [&](const Site& s) {
             return handshake(s, s.console, s.grant, s.station.public_key(), flip(2, 40));
         },
         false, HandshakeError::bad_signature, std::nullopt},
        {"finish's signature changed",
         [&](const Site& s) {
             return handshake(s, s.console, s.grant, s.station.public_key(), flip(3, 10));
         },
         true, HandshakeError::bad_signature, std::nullopt},
        {"hello cut short",
         [](const Site& s) {
             return handshake(s, s.console, s.grant, s.station.public_key(),
                              [](int step, std::vector<std::uint8_t>& m) {
                                  if (step == 1) m.pop_back();
                              });
         },
         true, HandshakeError::malformed, std::nullopt},
        {"hello with a byte more",
         [](const Site& s) {
             return handshake(s, s.console, s.grant, s.station.public_key(),
                              [](int step, std::vector<std::uint8_t>& m) {
                                  if (step == 1) m.push_back(0);
                              });
         },
         true, HandshakeError::malformed, std::nullopt},
        {"station hello read as a console hello",
         [](const Site& s) {
             return handshake(s, s.console, s.grant, s.station.public_key(),
                              [](int step, std::vector<std::uint8_t>& m) {
                                  if (step == 1) m[4] = 2;
                              });
         },
         true, HandshakeError::malformed, std::nullopt},
    };
    const Site s;
    for (const auto& c : cases) {
        const Outcome run = c.run(s);
        EXPECT_FALSE(run.done) << c.name;
        const auto& failed = c.station_refuses ? run.station_failed : run.console_failed;
        ASSERT_TRUE(failed.has_value()) << c.name;
        EXPECT_EQ(failed->error, c.error) << c.name << ": " << handshake_error_text(failed->error);
        EXPECT_EQ(failed->grant, c.grant) << c.name;
    }
}

TEST(FileChannel, TheStationAnswersOnlyOnceAndFinishesOnlyAfterItsAnswer) {
    const Site s;
    StationHandshake st(s.station, s.trust, kNow);
    ConsoleHandshake c(s.console, s.grant, s.station.public_key());
    EXPECT_EQ(st.finish(std::vector<std::uint8_t>(100)).error().error,
              HandshakeError::out_of_order);
    const auto hello = c.hello();
    ASSERT_TRUE(st.answer(hello));
    EXPECT_EQ(st.answer(hello).error().error, HandshakeError::out_of_order);
}

TEST(FileChannel, TheStreamTakesEachMessageOnceInOrderAndNothingDamaged) {
    const Site s;
    const Outcome run = handshake(s, s.console, s.grant, s.station.public_key());
    ASSERT_TRUE(run.done);
    StreamSeal out(run.console_keys.send);
    std::vector<std::vector<std::uint8_t>> sent;
    for (const char* text : {"eins", "", "drei"}) sent.push_back(out.seal(text_bytes(text)));
    sent.push_back(out.seal(text_bytes("ende"), true));

    {  // in order: all of them, the last one marked
        StreamOpen in(run.station_keys.receive, out.header());
        for (std::size_t i = 0; i < sent.size(); ++i) {
            auto m = in.open(sent[i]);
            ASSERT_TRUE(m) << i;
            EXPECT_EQ(m->last, i + 1 == sent.size());
        }
        EXPECT_FALSE(in.open(sent[0])) << "after the last one";
    }
    struct Fault {
        const char* name;
        std::function<std::vector<std::uint8_t>(std::vector<std::uint8_t>)> change;
        std::size_t which;
    };
    const std::vector<Fault> faults = {
        {"flipped byte", [](auto m) { return (m[m.size() / 2] ^= 0x80, m); }, 0},
        {"flipped tag byte", [](auto m) { return (m.back() ^= 0x01, m); }, 0},
        {"cut short", [](auto m) { return (m.pop_back(), m); }, 0},
        {"empty", [](auto) { return std::vector<std::uint8_t>{}; }, 0},
        {"second before first", [](auto m) { return m; }, 1},
    };
    for (const auto& f : faults) {
        StreamOpen in(run.station_keys.receive, out.header());
        EXPECT_FALSE(in.open(f.change(sent[f.which]))) << f.name;
        EXPECT_TRUE(in.failed()) << f.name;
        // Dead for good: not even the right message opens now.
        EXPECT_FALSE(in.open(sent[0])) << f.name;
    }
    // The other direction's key opens nothing.
    StreamOpen wrong(run.station_keys.send, out.header());
    EXPECT_FALSE(wrong.open(sent[0]));
}

TEST(FileChannel, MessagesReadBackAsWrittenAndNothingElseParses) {
    ChannelMessage put;
    put.op = ChannelOp::put;
    put.path = "/client/zorvik-station_3.2.deb";
    put.size = 123456;
    put.signature.fill(0x42);
    ChannelMessage data;
    data.op = ChannelOp::data;
    data.bytes.assign(kFileChunk, 0x17);
    ChannelMessage reply;
    reply.op = ChannelOp::reply;
    reply.status = ChannelStatus::bad_signature;
    reply.size = 9;
    reply.text = "nein";
    ChannelMessage get;
    get.op = ChannelOp::get;
    get.path = "zvsrvdbg.log";
    ChannelMessage end;
    end.op = ChannelOp::end;
    for (const auto& m : {put, data, reply, get, end}) {
        const auto wire = encode_message(m);
        auto back = parse_message(wire);
        ASSERT_TRUE(back) << int(m.op);
        EXPECT_EQ(encode_message(*back), wire);
        EXPECT_EQ(back->path, m.path);
        EXPECT_EQ(back->bytes, m.bytes);
    }
    auto too_big = encode_message(data);
    too_big.push_back(0);
    auto trailing = encode_message(put);
    trailing.push_back(0);
    auto short_put = encode_message(put);
    short_put.pop_back();
    auto bad_status = encode_message(reply);
    bad_status[1] = 99;
    const std::vector<std::pair<const char*, std::vector<std::uint8_t>>> bad = {
        {"empty", {}},
        {"unknown op", {0x63}},
        {"op zero", {0x00}},
        {"data above a chunk", too_big},
        {"put with a byte more", trailing},
        {"put cut short", short_put},
        {"unknown status", bad_status},
        {"end with a byte", {6, 0}},
        {"path longer than allowed", {2, 0xFF, 0xFF}},
    };
    for (const auto& [name, wire] : bad) EXPECT_FALSE(parse_message(wire)) << name;
}

TEST(FileChannel, ASealHoldsOnlyForItsFileItsPathItsStationAndItsCommand) {
    const Site s;
    const std::string installer = "!<arch>\nInhalt des Pakets";
    const std::string path = "/client/setup.deb";
    FileSeal seal{s.console.public_key(), s.grant,
                  sign_file(s.console, s.station.public_key(), path, text_bytes(installer))};
    const auto parsed = parse_seal(encode_seal(seal));
    ASSERT_TRUE(parsed);
    const auto digest_of = [](const std::string& text) {
        FileDigest d;
        d.add(text_bytes(text));
        return d.finish();
    };
    const auto check = [&](const FileSeal& f, const PublicKey& station, const Trust& trust,
                           const std::string& command, const std::string& at,
                           const std::string& contents) {
        return check_seal(f, station, trust, kNow, command, at, contents.size(),
                          digest_of(contents));
    };
    const PublicKey me = s.station.public_key();
    EXPECT_TRUE(check(*parsed, me, s.trust, "100", path, installer));

    Trust revoked = s.trust;
    revoked.revoked.insert(11);
    FileSeal restricted = seal;
    restricted.grant = s.grant_for(s.console, kNow + 60, 12, {"00", "96"});
    FileSeal other_key = seal;
    other_key.console = KeyPair::generate().public_key();
    struct Case {
        const char* name;
        Result<void, SealError> result;
        SealError error;
    };
    const std::vector<Case> cases = {
        {"one byte of the file changed", check(seal, me, s.trust, "100", path, installer + "!"),
         SealError::bad_signature},
        {"another path", check(seal, me, s.trust, "100", "/client/other.deb", installer),
         SealError::bad_signature},
        {"another station",
         check(seal, KeyPair::generate().public_key(), s.trust, "100", path, installer),
         SealError::bad_signature},
        {"grant revoked since", check(seal, me, revoked, "100", path, installer),
         SealError::grant_refused},
        {"grant without the command", check(restricted, me, s.trust, "100", path, installer),
         SealError::not_allowed},
        {"grant of another key", check(other_key, me, s.trust, "100", path, installer),
         SealError::grant_mismatch},
    };
    for (const auto& c : cases) {
        ASSERT_FALSE(c.result) << c.name;
        EXPECT_EQ(c.result.error(), c.error) << c.name << ": " << seal_error_text(c.result.error());
    }
    auto damaged = encode_seal(seal);
    damaged.pop_back();
    EXPECT_FALSE(parse_seal(damaged));
    EXPECT_FALSE(parse_seal({}));
}

}  // namespace
}  // namespace zv::secure
