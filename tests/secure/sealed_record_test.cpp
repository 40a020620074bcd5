#include "secure/sealed_record.h"

#include <gtest/gtest.h>

#include <string>

#include "secure/grant.h"
#include "secure/mode.h"
#include "testing/secure_site.h"

namespace zv::secure {
namespace {

constexpr std::int64_t kNow = 1'800'000'000;

// A site, one console it granted, two stations that trust the site.
struct Site : test::SecureSite {
    KeyPair other_station = KeyPair::generate();
    SharedKey broadcast{};

    Site() : SecureSite(kNow + 3600, 7) { broadcast.fill(0x5A); }

    std::vector<std::uint8_t> command(const std::string& payload, std::uint64_t counter,
                                      const PublicKey& target) const {
        const SharedKey key = target == kBroadcast ? broadcast : *shared_key(console, target);
        return seal_record(console, key,
                           {.kind = RecordKind::command,
                            .target = target,
                            .counter = counter,
                            .grant = grant,
                            .payload = text_bytes(payload)});
    }

    Result<OpenedRecord, Drop> open_at(const KeyPair& self, ConstBytes wire,
                                       ReplayWindow* replay = nullptr) const {
        return open_record(
            wire,
            {.self = self, .trust = trust, .broadcast = broadcast, .now = kNow, .replay = replay});
    }
};

TEST(SealedRecord, ACommandOpensAtItsStationAndAtEveryStationWhenBroadcast) {
    const Site s;
    for (const bool to_all : {false, true}) {
        const PublicKey target = to_all ? kBroadcast : s.station.public_key();
        const auto wire = s.command("sendconf", 1, target);
        EXPECT_TRUE(looks_sealed(wire));
        const auto opened = s.open_at(s.station, wire);
        ASSERT_TRUE(opened) << drop_reason_text(opened.error().reason);
        EXPECT_EQ(std::string(opened->payload.begin(), opened->payload.end()), "sendconf");
        EXPECT_EQ(opened->sender, s.console.public_key());
        ASSERT_TRUE(opened->grant);
        EXPECT_EQ(opened->grant->name, "Raum 12");
        // The text travels enciphered.
        EXPECT_EQ(std::string(wire.begin(), wire.end()).find("sendconf"), std::string::npos);
        EXPECT_EQ(s.open_at(s.other_station, wire).has_value(), to_all);
    }
}

TEST(SealedRecord, EveryFlippedByteIsDropped) {
    const Site s;
    const auto wire = s.command("00", 1, s.station.public_key());
    for (std::size_t i = 0; i < wire.size(); ++i) {
        auto bad = wire;
        bad[i] ^= 0x01;
        EXPECT_FALSE(s.open_at(s.station, bad)) << "byte " << i;
    }
    for (std::size_t cut = 0; cut < wire.size(); ++cut)
        EXPECT_FALSE(s.open_at(s.station, ConstBytes(wire).first(cut))) << "cut at " << cut;
}

TEST(SealedRecord, AReplayIsDroppedAndLateRecordsWithinTheWindowCount) {
    const Site s;
    ReplayWindow replay;
    const auto first = s.command("09", 100, s.station.public_key());
    const auto late = s.command("99", 90, s.station.public_key());
    ASSERT_TRUE(s.open_at(s.station, first, &replay));
    const auto again = s.open_at(s.station, first, &replay);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().reason, DropReason::replayed);
    EXPECT_TRUE(s.open_at(s.station, late, &replay));
    EXPECT_FALSE(s.open_at(s.station, late, &replay));
    // The window survives a restart of the station through its stored form.
    auto restored = ReplayWindow::parse(replay.serialize());
    ASSERT_TRUE(restored);
    EXPECT_FALSE(s.open_at(s.station, first, &*restored));
}

TEST(SealedRecord, CommandsOfConsolesTheSiteDoesNotVouchForAreDropped) {
    const Site s;
    const KeyPair stranger = KeyPair::generate();
    const KeyPair other_site = KeyPair::generate();
    const PublicKey to = s.station.public_key();
    const auto seal_with = [&](const KeyPair& sender, std::vector<std::uint8_t> grant) {
        return seal_record(sender, *shared_key(sender, to),
                           {.kind = RecordKind::command,
                            .target = to,
                            .counter = 1,
                            .grant = std::move(grant),
                            .payload = text_bytes("98")});
    };
    const auto grant_for = [&](const KeyPair& site, const KeyPair& console, std::int64_t until,
                               std::uint64_t serial) {
        return issue_grant(site, {.console = console.public_key(),
                                  .name = "x",
                                  .serial = serial,
                                  .not_after = until,
                                  .allowed = {}});
    };
    Site revoking;
    struct Case {
        const char* what;
        std::vector<std::uint8_t> wire;
        DropReason reason;
        std::optional<GrantError> grant;
    };
    const std::vector<Case> cases = {
        {"no grant", seal_with(stranger, {}), DropReason::no_grant, std::nullopt},
        {"another site's grant", seal_with(stranger, grant_for(other_site, stranger, kNow + 60, 1)),
         DropReason::grant_refused, GrantError::unknown_site},
        {"expired grant", seal_with(s.console, grant_for(s.site, s.console, kNow - 1, 2)),
         DropReason::grant_refused, GrantError::expired},
        {"somebody else's grant", seal_with(stranger, s.grant), DropReason::grant_mismatch,
         std::nullopt},
        {"revoked grant", seal_with(s.console, grant_for(s.site, s.console, kNow + 60, 13)),
         DropReason::grant_refused, GrantError::revoked},
    };
    Trust trust = s.trust;
    trust.revoked.insert(13);
    for (const Case& c : cases) {
        const auto opened = open_record(c.wire, {.self = s.station,
                                                 .trust = trust,
                                                 .broadcast = std::nullopt,
                                                 .now = kNow,
                                                 .replay = nullptr});
        ASSERT_FALSE(opened) << c.what;
        EXPECT_EQ(opened.error().reason, c.reason) << c.what;
        EXPECT_EQ(opened.error().grant, c.grant) << c.what;
    }
}

TEST(SealedRecord, AStationsAnswerNeedsNoGrantAndNamesItsConsole) {
    const Site s;
    const auto answer = seal_record(s.station, *shared_key(s.station, s.console.public_key()),
                                    {.kind = RecordKind::status,
                                     .target = s.console.public_key(),
                                     .counter = 5,
                                     .grant = {},
                                     .payload = text_bytes("status")});
    const auto opened = s.open_at(s.console, answer);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->sender, s.station.public_key());
    EXPECT_FALSE(opened->grant);
    const auto to_all = seal_record(s.station, s.broadcast,
                                    {.kind = RecordKind::status,
                                     .target = kBroadcast,
                                     .counter = 6,
                                     .grant = {},
                                     .payload = text_bytes("status")});
    ASSERT_FALSE(s.open_at(s.console, to_all));
}

TEST(ReplayWindow, TakesEachCounterOnceWithinSixtyFourBelowTheHighest) {
    const PublicKey a{1}, b{2};
    ReplayWindow w;
    struct Step {
        const PublicKey* sender;
        std::uint64_t counter;
        bool accepted;
    };
    const Step steps[] = {
        {&a, 0, false},  {&a, 10, true},   {&a, 10, false},  {&a, 9, true},   {&a, 9, false},
        {&b, 10, true},  {&a, 74, true},   {&a, 11, true},   {&a, 10, false}, {&a, 9, false},
        {&a, 200, true}, {&a, 136, true},  {&a, 135, false}, {&a, 264, true}, {&a, 200, false},
        {&a, 201, true}, {&a, 201, false}, {&a, 199, false}, {&b, 9, true},   {&b, 74, true},
        {&b, 10, false},
    };
    for (const Step& s : steps)
        EXPECT_EQ(w.accept(*s.sender, s.counter), s.accepted)
            << "sender " << int((*s.sender)[0]) << " counter " << s.counter;
}

TEST(ReplayWindow, ItsStoredFormIsCheckedWhenRead) {
    ReplayWindow w;
    ASSERT_TRUE(w.accept(PublicKey{3}, 42));
    const auto stored = w.serialize();
    EXPECT_EQ(ReplayWindow::parse(stored), w);
    for (std::size_t cut = 0; cut < stored.size(); ++cut)
        EXPECT_FALSE(ReplayWindow::parse(ConstBytes(stored).first(cut)));
    EXPECT_GT(next_counter(5, 1000), 5u);
    EXPECT_EQ(next_counter(5'000'000, 1), 5'000'001u);
}

TEST(Identity, SecretsRoundTripAndFingerprintsReadInGroups) {
    const KeyPair k = KeyPair::generate();
    const auto again = KeyPair::from_secret(k.secret());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->public_key(), k.public_key());
    std::vector<std::uint8_t> bad(k.secret().begin(), k.secret().end());
    bad[40] ^= 1;  // the public half no longer matches the seed
    EXPECT_FALSE(KeyPair::from_secret(bad));
    const std::string fp = fingerprint(k.public_key());
    EXPECT_EQ(fp.size(), 49u);
    EXPECT_EQ(fp[4], ' ');
    EXPECT_EQ(fp, fingerprint(again->public_key()));
}

TEST(Mode, LegacyRecordsByMode) {
    struct Case {
        Mode mode;
        const char* word;
        bool allowed;
    };
    const Case cases[] = {
        {Mode::legacy, "98", true},       {Mode::legacy, "sendconf", true},
        {Mode::mixed, "sendconf", true},  {Mode::mixed, "99", true},
        {Mode::mixed, "stoptimer", true}, {Mode::mixed, "98", false},
        {Mode::mixed, "00", false},       {Mode::secure, "sendconf", false},
        {Mode::secure, "99", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(legacy_command_allowed(c.mode, c.word), c.allowed)
            << mode_text(c.mode) << " " << c.word;
    EXPECT_TRUE(legacy_command_line_allowed(Mode::legacy));
    EXPECT_FALSE(legacy_command_line_allowed(Mode::mixed));
    for (const char* t : {"legacy", "mixed", "secure"}) EXPECT_STREQ(mode_text(*parse_mode(t)), t);
    EXPECT_FALSE(parse_mode("Secure"));
}

}  // namespace
}  // namespace zv::secure
