#include <gtest/gtest.h>

#include <string>

#include "secure/enrolment.h"
#include "secure/trust.h"

namespace zv::secure {
namespace {

constexpr std::int64_t kNow = 1'800'000'000;

struct Keys {
    KeyPair site = KeyPair::generate();
    KeyPair next_site = KeyPair::generate();
    KeyPair station = KeyPair::generate();
    KeyPair other_station = KeyPair::generate();
    SharedKey broadcast{};
    Keys() { broadcast.fill(0x3C); }

    std::vector<std::uint8_t> accept_for(const PublicKey& station_key) const {
        return make_enrolment_accept(site, {.station = station_key,
                                            .signer = {},
                                            .version = 4,
                                            .sites = {next_site.public_key()},
                                            .broadcast = broadcast});
    }
};

TEST(Enrolment, ARequestCarriesTheStationsOwnKeyAndNothingAltered) {
    const Keys k;
    const auto wire = make_enrolment_request(
        k.station, {.name = "PC-12", .mac = "00:11:22:33:44:55", .address = "10.0.0.12"});
    const auto read = read_enrolment_request(wire);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->station, k.station.public_key());
    EXPECT_EQ(read->name, "PC-12");
    EXPECT_EQ(read->mac, "00:11:22:33:44:55");
    EXPECT_EQ(read->address, "10.0.0.12");
    for (std::size_t i = 0; i < wire.size(); ++i) {
        auto bad = wire;
        bad[i] ^= 0x20;
        EXPECT_FALSE(read_enrolment_request(bad)) << "byte " << i;
    }
    for (std::size_t cut = 0; cut < wire.size(); ++cut)
        EXPECT_FALSE(read_enrolment_request(ConstBytes(wire).first(cut))) << "cut " << cut;
}

TEST(Enrolment, AnAcceptOpensOnlyAtItsStationWithTheBroadcastKey) {
    const Keys k;
    const auto wire = k.accept_for(k.station.public_key());
    AcceptError error{};
    const auto opened = read_enrolment_accept(wire, k.station, &error);
    ASSERT_TRUE(opened) << accept_error_text(error);
    EXPECT_EQ(opened->broadcast, k.broadcast);
    EXPECT_EQ(opened->signer, k.site.public_key());
    EXPECT_EQ(opened->version, 4u);
    // The signing key is always among the site keys handed over.
    EXPECT_EQ(opened->sites,
              (std::vector<PublicKey>{k.site.public_key(), k.next_site.public_key()}));
    // The broadcast key does not travel in the clear.
    EXPECT_EQ(std::search(wire.begin(), wire.end(), k.broadcast.begin(), k.broadcast.end()),
              wire.end());

    struct Case {
        const char* what;
        std::vector<std::uint8_t> wire;
        const KeyPair* at;
        AcceptError error;
    };
    auto flipped_sig = wire;
    flipped_sig.back() ^= 1;
    auto flipped_seal = wire;
    flipped_seal[wire.size() - 64 - 10] ^= 1;  // inside the sealed key: the signature fails first
    const std::vector<Case> cases = {
        {"another station's accept", wire, &k.other_station, AcceptError::other_station},
        {"signature altered", flipped_sig, &k.station, AcceptError::bad_signature},
        {"sealed key altered", flipped_seal, &k.station, AcceptError::bad_signature},
        {"cut short", std::vector<std::uint8_t>(wire.begin(), wire.end() - 1), &k.station,
         AcceptError::malformed},
    };
    for (const Case& c : cases) {
        AcceptError e{};
        EXPECT_FALSE(read_enrolment_accept(c.wire, *c.at, &e)) << c.what;
        EXPECT_EQ(e, c.error) << c.what;
    }
}

TEST(Trust, ItsStoredFormRoundTripsAndIsCheckedWhenRead) {
    const Keys k;
    StationTrust t;
    t.version = 9;
    t.sites = {{k.site.public_key(), 0}, {k.next_site.public_key(), kNow + 10}};
    t.revoked = {3, 17, 40};
    for (const bool with_broadcast : {false, true}) {
        if (with_broadcast) t.broadcast = k.broadcast;
        const auto stored = t.serialize();
        EXPECT_EQ(StationTrust::parse(stored), t);
        for (std::size_t cut = 0; cut < stored.size(); ++cut)
            EXPECT_FALSE(StationTrust::parse(ConstBytes(stored).first(cut))) << "cut " << cut;
        auto longer = stored;
        longer.push_back(0);
        EXPECT_FALSE(StationTrust::parse(longer));
    }
    // A key past its end no longer judges grants.
    EXPECT_EQ(t.at(kNow).sites.size(), 2u);
    EXPECT_EQ(t.at(kNow + 11).sites, std::vector<PublicKey>{k.site.public_key()});
    EXPECT_EQ(t.at(kNow).revoked, t.revoked);
}

TEST(Trust, UpdatesRotateTheSiteKeyAndRevokeOnlyWhenSignedAndNewer) {
    const Keys k;
    const KeyPair stranger = KeyPair::generate();
    StationTrust current;
    current.version = 5;
    current.sites = {{k.site.public_key(), 0}};
    current.broadcast = k.broadcast;

    // Rotation: the new key joins, the old one stays through an overlap period.
    const auto rotate = issue_trust_update(
        k.site, {.version = 6,
                 .signer = {},
                 .sites = {{k.site.public_key(), kNow + 3600}, {k.next_site.public_key(), 0}},
                 .revoked = {12}});
    const auto rotated = apply_trust_update(current, rotate, kNow);
    ASSERT_TRUE(rotated) << update_error_text(rotated.error());
    EXPECT_EQ(rotated->version, 6u);
    EXPECT_EQ(rotated->broadcast, k.broadcast);
    EXPECT_EQ(rotated->revoked, std::set<std::uint64_t>{12});
    EXPECT_TRUE(rotated->trusts(k.site.public_key(), kNow));
    EXPECT_FALSE(rotated->trusts(k.site.public_key(), kNow + 3601));
    // Past the overlap only the new key signs; the old one is later dropped altogether.
    const auto drop_old = issue_trust_update(k.next_site, {.version = 7,
                                                           .signer = {},
                                                           .sites = {{k.next_site.public_key(), 0}},
                                                           .revoked = {12, 13}});
    const auto dropped = apply_trust_update(*rotated, drop_old, kNow + 7200);
    ASSERT_TRUE(dropped);
    EXPECT_EQ(dropped->sites.size(), 1u);

    auto bad_sig = rotate;
    bad_sig[10] ^= 1;
    struct Case {
        const char* what;
        const StationTrust* at;
        std::vector<std::uint8_t> wire;
        std::int64_t now;
        UpdateError error;
    };
    const std::vector<Case> cases = {
        {"same version again", &*rotated, rotate, kNow, UpdateError::not_newer},
        {"older version", &current,
         issue_trust_update(
             k.site,
             {.version = 4, .signer = {}, .sites = {{k.site.public_key(), 0}}, .revoked = {}}),
         kNow, UpdateError::not_newer},
        {"signed by a key dropped since", &*dropped, rotate, kNow, UpdateError::unknown_signer},
        {"a stranger's update", &current,
         issue_trust_update(
             stranger,
             {.version = 99, .signer = {}, .sites = {{stranger.public_key(), 0}}, .revoked = {}}),
         kNow, UpdateError::unknown_signer},
        {"signed by the old key past its end", &*rotated,
         issue_trust_update(
             k.site,
             {.version = 8, .signer = {}, .sites = {{k.site.public_key(), 0}}, .revoked = {}}),
         kNow + 3601, UpdateError::unknown_signer},
        {"version altered", &current, bad_sig, kNow, UpdateError::bad_signature},
        {"no key left", &current,
         issue_trust_update(k.site, {.version = 8, .signer = {}, .sites = {}, .revoked = {}}), kNow,
         UpdateError::no_site_left},
        {"cut short", &current, std::vector<std::uint8_t>(rotate.begin(), rotate.end() - 1), kNow,
         UpdateError::malformed},
    };
    for (const Case& c : cases) {
        const auto r = apply_trust_update(*c.at, c.wire, c.now);
        ASSERT_FALSE(r) << c.what;
        EXPECT_EQ(r.error(), c.error) << c.what;
    }
}

TEST(SiteKeyText, ReadsBackItsOwnFormAndNothingElse) {
    const Keys k;
    const std::string text = site_key_text(k.site.public_key());
    EXPECT_EQ(text.rfind("zvsite1:", 0), 0u);
    EXPECT_EQ(parse_site_key_text(text), k.site.public_key());
    EXPECT_EQ(parse_site_key_text("  " + text + "\r\n"), k.site.public_key());
    std::string typo = text;
    typo[12] = typo[12] == 'A' ? 'B' : 'A';
    const std::string cases[] = {
        "",
        "zvsite1:",
        text.substr(8),                   // no prefix
        "zvsite2:" + text.substr(8),      // another form
        typo,                             // one character mistyped: the check catches it
        text.substr(0, text.size() - 4),  // cut short
        text + "AAAA",                    // longer
        text + " x",                      // something after it
    };
    for (const std::string& c : cases) EXPECT_FALSE(parse_site_key_text(c)) << "'" << c << "'";
}

}  // namespace
}  // namespace zv::secure
