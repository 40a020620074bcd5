#pragma once
// The site's word for one administrator's console: its key, a name, until when, and which
// commands it may send (none named: every command). Signed by the site key; a station
// trusts a console only through a grant of a site it trusts, unexpired and not revoked.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "secure/identity.h"

namespace zv::secure {

struct ConsoleGrant {
    PublicKey site{};
    PublicKey console{};
    std::string name;
    std::uint64_t serial = 0;
    std::int64_t not_after = 0;  // seconds since 1970, UTC
    std::vector<std::string> allowed;

    bool allows(std::string_view command) const;
};

// The grant in its signed wire form.
std::vector<std::uint8_t> issue_grant(const KeyPair& site, ConsoleGrant grant);

// What a station holds to judge a grant.
struct Trust {
    std::vector<PublicKey> sites;     // more than one while a site key is being replaced
    std::set<std::uint64_t> revoked;  // serials the site has withdrawn
};

enum class GrantError { malformed, unknown_site, bad_signature, expired, revoked };
const char* grant_error_text(GrantError e);

Result<ConsoleGrant, GrantError> read_grant(ConstBytes wire, const Trust& trust, std::int64_t now);

// Only the bytes, no judgement: for tools that show a grant and for the fuzz target.
std::optional<ConsoleGrant> parse_grant(ConstBytes wire);

}  // namespace zv::secure
