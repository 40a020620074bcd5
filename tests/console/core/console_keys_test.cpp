// The console's keys in a temporary folder: the first start makes the site key and the
// console's own grant, the site grants other consoles' keys, revokes them and replaces its
// key with an overlap; everything is kept in private files and read back.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "console/core/console_keys.h"
#include "testing/temp_dir.h"

namespace zv::console {
namespace {

constexpr std::int64_t kNow = 1'700'000'000;
constexpr std::int64_t kDay = 86400;

secure::KeyPair seeded(std::uint8_t n) {
    std::array<std::uint8_t, 32> seed{};
    seed.fill(n);
    return *secure::KeyPair::from_seed(seed);
}

class ConsoleKeysTest : public ::testing::Test {
  protected:
    ConsoleKeys open(bool make_site, std::int64_t now = kNow) {
        auto keys = ConsoleKeys::open(dir.path() / "console", now, make_site);
        EXPECT_TRUE(keys) << (keys ? "" : keys.error());
        return std::move(*keys);
    }
    zv::test::TempDir dir;
};

TEST_F(ConsoleKeysTest, FirstStartMakesTheSiteAndAGrantStationsAccept) {
    auto keys = open(true);
    ASSERT_TRUE(keys.holds_site());
    ASSERT_TRUE(keys.broadcast());
    const auto trust = keys.trust(kNow);
    const auto grant = secure::read_grant(keys.grant(), trust, kNow);
    ASSERT_TRUE(grant);
    EXPECT_EQ(grant->console, keys.console().public_key());
    EXPECT_TRUE(grant->allowed.empty());
    EXPECT_EQ(grant->not_after, kNow + kOwnGrantDays * kDay);
    for (const char* file :
         {"console.key", "site.key", "broadcast.key", "console.grant", "site.state"}) {
        struct stat st {};
        ASSERT_EQ(::stat((dir.path() / "console" / file).c_str(), &st), 0) << file;
        EXPECT_EQ(st.st_mode & 0777, 0640u) << file;
    }
    // The next start reads the same keys back.
    const auto again = open(true, kNow + kDay);
    EXPECT_EQ(again.console().public_key(), keys.console().public_key());
    EXPECT_EQ(again.site()->public_key(), keys.site()->public_key());
    EXPECT_EQ(again.broadcast(), keys.broadcast());
    EXPECT_EQ(again.grant(), keys.grant());
}

TEST_F(ConsoleKeysTest, AConsoleWaitingForItsGrantMakesNoSite) {
    auto keys = open(false);
    EXPECT_FALSE(keys.holds_site());
    EXPECT_TRUE(keys.grant().empty());
    EXPECT_FALSE(keys.issue(seeded(1).public_key(), "x", 1, {}, kNow));
}

TEST_F(ConsoleKeysTest, GrantsForOtherConsolesCarryNameExpiryAndCommands) {
    auto site = open(true);
    const auto other = seeded(2);
    auto wire = site.issue(other.public_key(), "anna", 30, {"sendconf", "00"}, kNow);
    ASSERT_TRUE(wire);
    const auto trust = site.trust(kNow);
    auto g = secure::read_grant(*wire, trust, kNow);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->name, "anna");
    EXPECT_EQ(g->not_after, kNow + 30 * kDay);
    EXPECT_TRUE(g->allows("00"));
    EXPECT_FALSE(g->allows("98"));
    EXPECT_EQ(secure::read_grant(*wire, trust, kNow + 31 * kDay).error(),
              secure::GrantError::expired);
    // Serials are never reused, also across starts.
    auto next = open(true).issue(other.public_key(), "bert", 1, {}, kNow);
    ASSERT_TRUE(next);
    EXPECT_GT(secure::parse_grant(*next)->serial, g->serial);

    // The other console takes it; a grant for another key or from a foreign site it refuses.
    zv::test::TempDir elsewhere;
    auto taker = ConsoleKeys::open(elsewhere.path(), kNow, false);
    ASSERT_TRUE(taker);
    EXPECT_FALSE(taker->take_grant(*wire, kNow));  // names `other`, not this console's key
    auto mine = site.issue(taker->console().public_key(), "carl", 10, {}, kNow);
    ASSERT_TRUE(taker->take_grant(*mine, kNow));
    EXPECT_EQ(taker->trust(kNow).sites, std::vector<secure::PublicKey>{site.site()->public_key()});
    auto reread = ConsoleKeys::open(elsewhere.path(), kNow, true);
    ASSERT_TRUE(reread);
    EXPECT_FALSE(reread->holds_site());  // it has its grant: no site of its own
    EXPECT_EQ(reread->grant(), *mine);
}

TEST_F(ConsoleKeysTest, RevokedSerialsAreTrustedNoMore) {
    auto site = open(true);
    auto wire = site.issue(seeded(3).public_key(), "anna", 30, {}, kNow);
    const auto serial = secure::parse_grant(*wire)->serial;
    const auto version = site.state().trust_version;
    ASSERT_TRUE(site.revoke(serial));
    EXPECT_GT(site.state().trust_version, version);
    EXPECT_EQ(secure::read_grant(*wire, site.trust(kNow), kNow).error(),
              secure::GrantError::revoked);
    EXPECT_TRUE(open(true).state().revoked.count(serial));
    // Not the console's own grant, not a serial never issued.
    EXPECT_FALSE(site.revoke(secure::parse_grant(site.grant())->serial));
    EXPECT_FALSE(site.revoke(site.state().next_serial));
    EXPECT_FALSE(site.revoke(0));
}

TEST_F(ConsoleKeysTest, RotationTrustsBothKeysUntilTheOverlapEnds) {
    auto site = open(true);
    const auto old_key = site.site()->public_key();
    auto old_grant = site.issue(seeded(4).public_key(), "anna", 60, {}, kNow);
    ASSERT_TRUE(site.rotate_site(kNow, kRotationOverlapDays));
    EXPECT_NE(site.site()->public_key(), old_key);
    EXPECT_FALSE(site.rotate_site(kNow, 1));  // one rotation at a time
    // The console's own grant moved to the new key; the old grants still hold.
    EXPECT_EQ(secure::parse_grant(site.grant())->site, site.site()->public_key());
    EXPECT_TRUE(secure::read_grant(*old_grant, site.trust(kNow + kDay), kNow + kDay));
    const auto after = kNow + (kRotationOverlapDays + 1) * kDay;
    EXPECT_EQ(site.trust(after).sites.size(), 1u);
    // A start after the overlap drops the old key for good.
    auto later = open(true, after);
    EXPECT_EQ(later.old_site(), nullptr);
    EXPECT_EQ(later.trust(kNow).sites, std::vector<secure::PublicKey>{site.site()->public_key()});
    EXPECT_EQ(secure::read_grant(*old_grant, later.trust(after), after).error(),
              secure::GrantError::unknown_site);
}

TEST(PublicKeyText, ReadsWhatItWritesAndNothingElse) {
    const auto key = seeded(5).public_key();
    const std::string text = public_key_text(key);
    EXPECT_EQ(text.size(), 64u);
    std::string spaced;
    for (std::size_t i = 0; i < text.size(); i += 4) spaced += text.substr(i, 4) + " ";
    struct Case {
        std::string text;
        bool ok;
    };
    const Case cases[] = {
        {text, true},         {spaced, true}, {text.substr(0, 63), false},    {text + "0", false},
        {text + "00", false}, {"", false},    {"zz" + text.substr(2), false},
    };
    for (const auto& c : cases) {
        const auto parsed = parse_public_key_text(c.text);
        EXPECT_EQ(parsed.has_value(), c.ok) << c.text;
        if (parsed) {
            EXPECT_EQ(*parsed, key);
        }
    }
}

TEST(SiteState, RoundTripsAndRefusesDamage) {
    SiteState s;
    s.next_serial = 42;
    s.revoked = {3, 7, 1ull << 40};
    s.old_key_until = kNow;
    s.trust_version = 9;
    const auto bytes = encode_site_state(s);
    EXPECT_EQ(parse_site_state(bytes), s);
    for (std::size_t cut = 0; cut < bytes.size(); ++cut)
        EXPECT_FALSE(parse_site_state(ConstBytes(bytes).first(cut))) << cut;
    auto longer = bytes;
    longer.push_back(0);
    EXPECT_FALSE(parse_site_state(longer));
    auto duplicate = bytes;  // the same serial twice is no state we wrote
    std::copy_n(duplicate.end() - 16, 8, duplicate.end() - 8);
    EXPECT_FALSE(parse_site_state(duplicate));
}

}  // namespace
}  // namespace zv::console
