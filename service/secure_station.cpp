#include "service/secure_station.h"

#include <sys/stat.h>

#include <algorithm>
#include <system_error>

#include "platform/private_file.h"
#include "stores/key_store.h"
#include "stores/station_secure_state.h"

namespace zv::service {

namespace {

// A station polled every few seconds asks again only after this long.
constexpr std::int64_t kAskAgainAfter = 30;

std::int64_t system_seconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::uint64_t system_ms() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::system_clock::now().time_since_epoch())
                                          .count());
}

}  // namespace

SecureStation::SecureStation(std::filesystem::path folder, std::string group, DebugLog& log,
                             Clock clock, secure::KeyPair key)
    : folder_(std::move(folder)),
      group_(std::move(group)),
      log_(log),
      clock_(std::move(clock)),
      key_(std::move(key)) {}

Result<std::unique_ptr<SecureStation>, std::string> SecureStation::open(
    std::filesystem::path folder, std::string group, DebugLog& log, Clock clock) {
    if (!clock) clock = system_seconds;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return Unexpected(folder.string() + ": " + ec.message());
    ::chmod(folder.c_str(), 0750);
    auto key = stores::load_or_make_key(folder / "station.key", group);
    if (!key) return Unexpected(key.error());
    auto replay = stores::load_replay_window(folder / "replay");
    if (!replay) return Unexpected(replay.error());

    std::unique_ptr<SecureStation> s(
        new SecureStation(folder, std::move(group), log, std::move(clock), std::move(*key)));
    s->replay_ = std::move(*replay);

    auto state = stores::read_station_secure_state(folder);
    if (!state) return Unexpected(state.error());
    s->trust_ = std::move(state->trust);
    s->pinned_ = state->pinned;
    s->mode_ = state->mode;
    if (state->site_unreadable) log.error((folder / "site").string() + ": not a site key, ignored");
    if (state->mode_unknown)
        log.error((folder / "mode").string() + ": unknown mode, taken as secure");
    log.info("secure mode: " + std::string(secure::mode_text(s->mode_)) + ", station key " +
             secure::fingerprint(s->key_.public_key()));
    return s;
}

secure::Mode SecureStation::mode() const {
    std::lock_guard g(mutex_);
    return mode_;
}

Result<void, std::string> SecureStation::set_mode(secure::Mode mode) {
    const std::string text = std::string(secure::mode_text(mode)) + "\n";
    auto written = platform::write_private_file(
        folder_ / "mode", std::vector<std::uint8_t>(text.begin(), text.end()), group_);
    if (!written) return written;
    std::lock_guard g(mutex_);
    mode_ = mode;
    log_.info("secure mode now " + std::string(secure::mode_text(mode)));
    return {};
}

secure::StationTrust SecureStation::trust() const {
    std::lock_guard g(mutex_);
    return trust_;
}

bool SecureStation::needs_enrolment() const {
    std::lock_guard g(mutex_);
    return trust_.empty() || !trust_.broadcast;
}

Result<void, std::string> SecureStation::store_trust(const secure::StationTrust& trust) {
    return platform::write_private_file(folder_ / "trust", trust.serialize(), group_);
}

void SecureStation::drop(std::string_view where, const std::string& reason) {
    const std::int64_t now = clock_();
    std::lock_guard g(mutex_);
    const auto left_out = drops_.pass(reason, std::chrono::seconds(now));
    if (!left_out) return;
    std::string line = std::string(where) + ": dropped, " + reason;
    if (*left_out) line += " (" + std::to_string(*left_out) + " more since the last line)";
    log_.error(line);
}

std::optional<secure::OpenedRecord> SecureStation::open_command(std::span<const std::uint8_t> wire,
                                                                secure::RecordKind kind,
                                                                std::string_view where) {
    const std::int64_t now = clock_();
    std::unique_lock g(mutex_);
    if (mode_ == secure::Mode::legacy) {
        g.unlock();
        drop(where, "sealed record while the station is in legacy mode");
        return std::nullopt;
    }
    secure::ReplayWindow next = replay_;
    const secure::Trust judged = trust_.at(now);
    auto opened = secure::open_record(wire, {.self = key_,
                                             .trust = judged,
                                             .broadcast = trust_.broadcast,
                                             .now = now,
                                             .replay = &next});
    std::string reason;
    if (!opened) {
        reason = secure::drop_reason_text(opened.error().reason);
        if (opened.error().grant)
            reason += std::string(": ") + secure::grant_error_text(*opened.error().grant);
    } else if (opened->kind != kind) {
        reason = "sealed record of another kind";
    } else if (auto stored = stores::save_replay_window(folder_ / "replay", next, group_);
               !stored) {
        reason = "replay state not stored (" + stored.error() + ")";
    }
    if (!reason.empty()) {
        g.unlock();
        drop(where, reason);
        return std::nullopt;
    }
    replay_ = std::move(next);
    return std::move(*opened);
}

std::vector<std::uint8_t> SecureStation::seal_answer(const secure::PublicKey& console,
                                                     std::span<const std::uint8_t> status) {
    const auto key = secure::shared_key(key_, console);
    if (!key) return {};
    std::lock_guard g(mutex_);
    answer_counter_ = secure::next_counter(answer_counter_, system_ms());
    return secure::seal_record(key_, *key,
                               {.kind = secure::RecordKind::status,
                                .target = console,
                                .counter = answer_counter_,
                                .grant = {},
                                .payload = status});
}

std::vector<std::uint8_t> SecureStation::enrolment_request(const std::string& name,
                                                           const std::string& mac,
                                                           const std::string& address, bool force) {
    const std::int64_t now = clock_();
    std::lock_guard g(mutex_);
    if (mode_ == secure::Mode::legacy || (!trust_.empty() && trust_.broadcast)) return {};
    if (!force && asked_at_ && now - *asked_at_ < kAskAgainAfter) return {};
    asked_at_ = now;
    log_.info("enrolment asked, station key " + secure::fingerprint(key_.public_key()));
    return secure::make_enrolment_request(key_, {.name = name, .mac = mac, .address = address});
}

bool SecureStation::take_accept(std::span<const std::uint8_t> wire, std::string_view where) {
    const std::int64_t now = clock_();
    secure::AcceptError error{};
    auto accept = secure::read_enrolment_accept(wire, key_, &error);
    if (!accept) {
        drop(where, secure::accept_error_text(error));
        return false;
    }
    std::unique_lock g(mutex_);
    std::string refused;
    if (!asked_at_) {
        refused = "enrolment accept the station did not ask for";
    } else if (!trust_.empty() && !trust_.trusts(accept->signer, now)) {
        refused = "enrolment accept signed by a site key the station does not trust";
    } else if (!trust_.empty() && accept->version < trust_.version) {
        refused = "enrolment accept older than the station's trust";
    }
    if (!refused.empty()) {
        g.unlock();
        drop(where, refused);
        return false;
    }
    secure::StationTrust next = trust_;
    if (!trust_.broadcast) {
        // First enrolment: the site's keys as the accept names them.
        next.version = std::max(trust_.version, accept->version);
        next.sites.clear();
        for (const auto& k : accept->sites) next.sites.push_back({k, 0});
    }  // later ones keep the keys and revocations of the site's last update
    next.broadcast = accept->broadcast;
    if (auto stored = store_trust(next); !stored) {
        g.unlock();
        log_.error(std::string(where) + ": enrolment not stored: " + stored.error());
        return false;
    }
    const bool first_use = trust_.empty() && !pinned_;
    trust_ = std::move(next);
    asked_at_.reset();
    g.unlock();
    log_.info(std::string("enrolled with site key ") + secure::fingerprint(accept->signer) +
              (first_use ? " (trusted on first use: compare it with the console's)" : ""));
    return true;
}

bool SecureStation::take_trust_update(std::span<const std::uint8_t> wire, std::string_view where) {
    const std::int64_t now = clock_();
    std::unique_lock g(mutex_);
    auto next = secure::apply_trust_update(trust_, wire, now);
    if (!next) {
        g.unlock();
        drop(where, secure::update_error_text(next.error()));
        return false;
    }
    if (auto stored = store_trust(*next); !stored) {
        g.unlock();
        log_.error(std::string(where) + ": trust update not stored: " + stored.error());
        return false;
    }
    trust_ = std::move(*next);
    log_.info("trust update " + std::to_string(trust_.version) + " taken");
    return true;
}

}  // namespace zv::service
