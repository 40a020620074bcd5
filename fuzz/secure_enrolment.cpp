// What a station or console reads of enrolment and trust: an enrolment request, an accept
// opened with a station's key, a trust update applied to a trust, the stored trust (which
// must write back to what was read) and the site key's text form.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "fuzz/secure_keys.h"
#include "secure/enrolment.h"
#include "secure/trust.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zv::secure;
    const std::span<const std::uint8_t> in(data, size);
    if (auto r = read_enrolment_request(in); r && r->name.size() > 255) std::abort();
    if (auto a = read_enrolment_accept(in, zv::fuzz::station_key());
        a && (a->sites.empty() || a->sites.size() > kMaxSiteKeys))
        std::abort();
    (void)parse_enrolment_accept(in);
    StationTrust current;
    current.sites.push_back({zv::fuzz::station_key().public_key(), 0});
    if (auto t = apply_trust_update(current, in, 0); t && t->version == 0) std::abort();
    (void)parse_trust_update(in);
    if (auto stored = StationTrust::parse(in)) {
        if (!(StationTrust::parse(stored->serialize()) == stored)) std::abort();
    }
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto key = parse_site_key_text(text)) {
        if (parse_site_key_text(site_key_text(*key)) != key) std::abort();
    }
    return 0;
}
