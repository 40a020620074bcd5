#include "secure/grant.h"

#include <algorithm>

#include "secure/wire.h"

namespace zv::secure {
namespace {

constexpr std::uint8_t kMagic[4] = {'Z', 'V', 'G', '1'};
constexpr std::size_t kMaxAllowed = 64;

void write_body(WireWriter& w, const ConsoleGrant& g) {
    w.bytes(kMagic);
    w.bytes(g.site);
    w.bytes(g.console);
    w.u64(g.serial);
    w.u64(static_cast<std::uint64_t>(g.not_after));
    w.text(g.name);
    const std::size_t n = std::min(g.allowed.size(), kMaxAllowed);
    w.u8(static_cast<std::uint8_t>(n));
    for (std::size_t i = 0; i < n; ++i) w.text(g.allowed[i]);
}

struct Parsed {
    ConsoleGrant grant;
    SignedBody body;
};

std::optional<Parsed> parse(ConstBytes wire) {
    WireReader r(wire);
    if (!r.magic(kMagic)) return std::nullopt;
    Parsed p;
    const ConstBytes site = r.take(kPublicKeyBytes);
    const ConstBytes console = r.take(kPublicKeyBytes);
    if (!r.ok()) return std::nullopt;
    copy_to(p.grant.site, site);
    copy_to(p.grant.console, console);
    p.grant.serial = r.u64();
    p.grant.not_after = static_cast<std::int64_t>(r.u64());
    p.grant.name = r.text();
    const std::size_t n = r.u8();
    if (n > kMaxAllowed) return std::nullopt;
    for (std::size_t i = 0; i < n && r.ok(); ++i) p.grant.allowed.push_back(r.text());
    auto body = read_signature(r);
    if (!body) return std::nullopt;
    p.body = *body;
    return p;
}

}  // namespace

bool ConsoleGrant::allows(std::string_view command) const {
    return allowed.empty() || std::find(allowed.begin(), allowed.end(), command) != allowed.end();
}

std::vector<std::uint8_t> issue_grant(const KeyPair& site, ConsoleGrant grant) {
    grant.site = site.public_key();
    WireWriter w;
    write_body(w, grant);
    return w.signed_by(site);
}

const char* grant_error_text(GrantError e) {
    switch (e) {
        case GrantError::malformed:
            return "malformed console grant";
        case GrantError::unknown_site:
            return "console grant of an unknown site";
        case GrantError::bad_signature:
            return "console grant with a bad signature";
        case GrantError::expired:
            return "expired console grant";
        case GrantError::revoked:
            return "revoked console grant";
    }
    return "console grant refused";
}

std::optional<ConsoleGrant> parse_grant(ConstBytes wire) {
    auto p = parse(wire);
    if (!p) return std::nullopt;
    return std::move(p->grant);
}

Result<ConsoleGrant, GrantError> read_grant(ConstBytes wire, const Trust& trust, std::int64_t now) {
    auto p = parse(wire);
    if (!p) return Unexpected(GrantError::malformed);
    if (std::find(trust.sites.begin(), trust.sites.end(), p->grant.site) == trust.sites.end())
        return Unexpected(GrantError::unknown_site);
    if (!p->body.signed_by(p->grant.site, wire)) return Unexpected(GrantError::bad_signature);
    if (now > p->grant.not_after) return Unexpected(GrantError::expired);
    if (trust.revoked.count(p->grant.serial)) return Unexpected(GrantError::revoked);
    return std::move(p->grant);
}

}  // namespace zv::secure
