#include "console/core/console_keys.h"

#include <algorithm>
#include <system_error>

#include "platform/private_file.h"
#include "secure/wire.h"
#include "stores/key_store.h"

namespace zv::console {
namespace fs = std::filesystem;

namespace {

constexpr std::uint8_t kStateMagic[4] = {'Z', 'V', 'S', 'T'};
constexpr std::size_t kMaxRevoked = 4096;
constexpr std::size_t kGrantLimit = 4096;
constexpr std::size_t kStateLimit = 64 + kMaxRevoked * 8;
constexpr std::int64_t kDay = 86400;
// The own grant is issued again when less than this is left of it.
constexpr std::int64_t kRenewBefore = 30 * kDay;

bool missing(const fs::path& file) {
    std::error_code ec;
    return fs::symlink_status(file, ec).type() == fs::file_type::not_found;
}

Result<secure::KeyPair, std::string> key_file(const fs::path& file) {
    return stores::load_or_make_key(file, kKeyGroup);
}

}  // namespace

std::vector<std::uint8_t> encode_site_state(const SiteState& s) {
    secure::WireWriter w;
    w.bytes(kStateMagic);
    w.u64(s.next_serial);
    w.u64(static_cast<std::uint64_t>(s.old_key_until));
    w.u64(s.trust_version);
    const std::size_t n = std::min(s.revoked.size(), kMaxRevoked);
    w.u16(static_cast<std::uint16_t>(n));
    auto it = s.revoked.begin();
    for (std::size_t i = 0; i < n; ++i, ++it) w.u64(*it);
    return std::move(w.out());
}

std::optional<SiteState> parse_site_state(ConstBytes bytes) {
    secure::WireReader r(bytes);
    const ConstBytes magic = r.take(sizeof kStateMagic);
    if (!r.ok() || !std::equal(magic.begin(), magic.end(), kStateMagic)) return std::nullopt;
    SiteState s;
    s.next_serial = r.u64();
    s.old_key_until = static_cast<std::int64_t>(r.u64());
    const std::uint64_t version = r.u64();
    const std::size_t n = r.u16();
    if (!r.ok() || n > kMaxRevoked || version > UINT32_MAX) return std::nullopt;
    s.trust_version = static_cast<std::uint32_t>(version);
    for (std::size_t i = 0; i < n && r.ok(); ++i) s.revoked.insert(r.u64());
    if (!r.at_end() || s.revoked.size() != n) return std::nullopt;
    return s;
}

Result<ConsoleKeys, std::string> ConsoleKeys::open(const fs::path& folder, std::int64_t now,
                                                   bool make_site) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    auto console = key_file(folder / "console.key");
    if (!console) return Unexpected(console.error());
    ConsoleKeys keys(folder, std::move(*console));
    if (!missing(folder / "console.grant")) {
        auto grant = platform::read_private_file(folder / "console.grant", kGrantLimit);
        if (!grant) return Unexpected(grant.error());
        keys.grant_ = std::move(*grant);
    }
    const bool first_start = keys.grant_.empty();
    if (!missing(folder / "site.key") || (make_site && first_start)) {
        if (auto made = keys.make_site(now); !made) return Unexpected(made.error());
        if (auto dropped = keys.drop_old_site(now); !dropped) return Unexpected(dropped.error());
    }
    return keys;
}

std::optional<secure::ConsoleGrant> ConsoleKeys::grant_info() const {
    return secure::parse_grant(grant_);
}

secure::Trust ConsoleKeys::trust(std::int64_t now) const {
    secure::Trust t;
    if (site_) t.sites.push_back(site_->public_key());
    if (old_site_ && now < state_.old_key_until) t.sites.push_back(old_site_->public_key());
    if (!site_)
        if (auto g = grant_info()) t.sites.push_back(g->site);
    t.revoked = state_.revoked;
    return t;
}

Result<bool, std::string> ConsoleKeys::make_site(std::int64_t now) {
    const bool existed = site_.has_value() || !missing(folder_ / "site.key");
    auto site = key_file(folder_ / "site.key");
    if (!site) return Unexpected(site.error());
    site_ = std::move(*site);
    // The broadcast key is the seed of a key pair of its own: 32 random bytes from
    // libsodium, kept private like the other keys.
    auto broadcast = key_file(folder_ / "broadcast.key");
    if (!broadcast) return Unexpected(broadcast.error());
    secure::SharedKey b{};
    std::copy_n(broadcast->secret().begin(), b.size(), b.begin());
    broadcast_ = b;
    if (!missing(folder_ / "site.state")) {
        auto bytes = platform::read_private_file(folder_ / "site.state", kStateLimit);
        if (!bytes) return Unexpected(bytes.error());
        auto state = parse_site_state(*bytes);
        if (!state) return Unexpected((folder_ / "site.state").string() + ": damaged");
        state_ = std::move(*state);
    }
    if (!missing(folder_ / "site.old.key")) {
        auto old = key_file(folder_ / "site.old.key");
        if (!old) return Unexpected(old.error());
        old_site_ = std::move(*old);
    }
    // Our own grant must stand under the current site key and not run out soon.
    const auto mine = grant_info();
    if (!mine || mine->site != site_->public_key() || mine->console != console_.public_key() ||
        mine->not_after - now < kRenewBefore || state_.revoked.count(mine->serial))
        if (auto g = grant_self(now); !g) return Unexpected(g.error());
    return !existed;
}

Result<void, std::string> ConsoleKeys::grant_self(std::int64_t now) {
    auto g = issue(console_.public_key(), "console", kOwnGrantDays, {}, now);
    if (!g) return Unexpected(g.error());
    if (auto w = platform::write_private_file(folder_ / "console.grant", *g, kKeyGroup); !w)
        return Unexpected(w.error());
    grant_ = std::move(*g);
    return {};
}

Result<void, std::string> ConsoleKeys::save_state() {
    return platform::write_private_file(folder_ / "site.state", encode_site_state(state_),
                                        kKeyGroup);
}

Result<std::vector<std::uint8_t>, std::string> ConsoleKeys::issue(const secure::PublicKey& console,
                                                                  const std::string& name, int days,
                                                                  std::vector<std::string> allowed,
                                                                  std::int64_t now) {
    if (!site_) return Unexpected(std::string("this console holds no site key"));
    if (days < 1) return Unexpected(std::string("a grant lasts at least one day"));
    secure::ConsoleGrant g;
    g.site = site_->public_key();
    g.console = console;
    g.name = name;
    g.serial = state_.next_serial++;
    g.not_after = now + static_cast<std::int64_t>(days) * kDay;
    g.allowed = std::move(allowed);
    // The serial is spent before the grant leaves: never two grants with one serial.
    if (auto saved = save_state(); !saved) return Unexpected(saved.error());
    return secure::issue_grant(*site_, std::move(g));
}

Result<void, std::string> ConsoleKeys::take_grant(ConstBytes grant, std::int64_t now) {
    auto g = secure::parse_grant(grant);
    if (!g) return Unexpected(std::string("not a grant"));
    if (g->console != console_.public_key())
        return Unexpected(std::string("the grant names another console key"));
    if (site_ && g->site != site_->public_key())
        return Unexpected(std::string("this console holds a site key of its own"));
    secure::Trust t;
    t.sites.push_back(g->site);
    if (auto checked = secure::read_grant(grant, t, now); !checked)
        return Unexpected(std::string(secure::grant_error_text(checked.error())));
    std::vector<std::uint8_t> bytes(grant.begin(), grant.end());
    if (auto w = platform::write_private_file(folder_ / "console.grant", bytes, kKeyGroup); !w)
        return Unexpected(w.error());
    grant_ = std::move(bytes);
    return {};
}

Result<void, std::string> ConsoleKeys::revoke(std::uint64_t serial) {
    if (!site_) return Unexpected(std::string("this console holds no site key"));
    if (serial == 0 || serial >= state_.next_serial)
        return Unexpected(std::string("the site issued no grant with that serial"));
    if (auto mine = grant_info(); mine && mine->serial == serial)
        return Unexpected(std::string("that is this console's own grant"));
    if (state_.revoked.size() >= kMaxRevoked)
        return Unexpected(std::string("too many revoked grants; rotate the site key"));
    if (!state_.revoked.insert(serial).second) return {};
    ++state_.trust_version;
    return save_state();
}

Result<void, std::string> ConsoleKeys::rotate_site(std::int64_t now, int overlap_days) {
    if (!site_) return Unexpected(std::string("this console holds no site key"));
    if (old_site_)
        return Unexpected(std::string("a rotation is under way; the old key is dropped first"));
    std::error_code ec;
    fs::rename(folder_ / "site.key", folder_ / "site.old.key", ec);
    if (ec) return Unexpected("site.key: " + ec.message());
    old_site_ = std::move(site_);
    site_.reset();
    auto site = key_file(folder_ / "site.key");
    if (!site) return Unexpected(site.error());
    site_ = std::move(*site);
    state_.old_key_until = now + static_cast<std::int64_t>(overlap_days) * kDay;
    ++state_.trust_version;
    if (auto saved = save_state(); !saved) return Unexpected(saved.error());
    return grant_self(now);
}

Result<bool, std::string> ConsoleKeys::drop_old_site(std::int64_t now) {
    if (!old_site_ || now < state_.old_key_until) return false;
    std::error_code ec;
    fs::remove(folder_ / "site.old.key", ec);
    if (ec) return Unexpected("site.old.key: " + ec.message());
    old_site_.reset();
    state_.old_key_until = 0;
    ++state_.trust_version;
    if (auto saved = save_state(); !saved) return Unexpected(saved.error());
    return true;
}

}  // namespace zv::console
