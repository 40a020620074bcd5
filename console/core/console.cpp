#include "console/core/console.h"

#include <cstdlib>
#include <system_error>
#include <utility>

#include "base/text.h"
#include "common/command_words.h"
#include "common/keys.h"
#include "platform/arp_cache.h"
#include "secure/enrolment.h"
#include "secure/sealed_record.h"
#include "secure/trust.h"

namespace zv::console {

std::filesystem::path default_database_path() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    std::filesystem::path base;
    if (xdg && *xdg)
        base = xdg;
    else if (const char* home = std::getenv("HOME"); home && *home)
        base = std::filesystem::path(home) / ".local" / "share";
    else
        base = ".";
    return base / "zorvik" / "stations.db";
}

Console::Console(ConsoleSettings settings, gui::Clock& clock, ConsoleView* view)
    : settings_(std::move(settings)),
      state_(view, settings_.debug),
      stations_(state_, settings_.arp),
      groups_(state_, stations_, settings_),
      passwords_(state_),
      fanout_(state_, stations_, settings_, clock, sender_),
      waker_(stations_, groups_, sender_),
      drops_(settings_.debug) {
    if (!settings_.arp) {
        auto cache = std::make_shared<platform::ArpCache>();
        settings_.arp = [cache](const std::string& ip) { return cache->lookup(ip); };
    }
}

Console::~Console() {
    if (listener_) listener_->stop();
}

bool Console::database_exists() const {
    std::error_code ec;
    return std::filesystem::exists(settings_.database, ec);
}

SqlResult<void> Console::create_database() {
    const auto& path = settings_.database;
    std::error_code ec;
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
    auto made = StationDatabase::create_from_template(path, key(KeyName::DefaultPassword));
    if (!made) declined_ = true;
    return made;
}

SqlResult<void> Console::open_database() {
    auto db = StationDatabase::open(settings_.database);
    if (!db) {
        declined_ = true;
        return Unexpected(db.error());
    }
    std::lock_guard g(state_.lock);
    state_.db.emplace(std::move(*db));
    return {};
}

std::string Console::stored_console_password() {
    std::lock_guard g(state_.lock);
    if (!state_.db) return {};
    auto p = state_.db->console_password();
    return p ? *p : std::string();
}

void Console::signed_in(const std::string& password_utf8) {
    passwords_.set_session_password(password_utf8);
    add_known_password(password_utf8);
}

bool Console::show(std::string* why) {
    {
        std::lock_guard g(state_.lock);
        fanout_.new_session_locked();
        groups_.select_first_locked();
    }
    groups_.build_group_list();
    stations_.load();
    auto listen = settings_.listener;
    listen.sealed = [this](std::span<const std::uint8_t> frame, const std::string& peer) {
        apply_sealed_answer(frame, peer);
    };
    listener_ = StatusListener::start(
        listen,
        [this](TStatusRecord r) {
            const std::string name = r.computer_name;
            apply_status_record(std::move(r));
            if (settings_.debug) settings_.debug("TCP Execute, PC name: " + ansi_to_utf8(name));
        },
        why);
    fanout_.start_polling();
    return listener_ != nullptr;
}

void Console::close() {
    if (listener_) listener_->stop();
    listener_.reset();
    fanout_.stop_polling();
    if (declined_ || !state_.db) return;
    groups_.renumber_groups();
    stations_.save();
}

bool Console::change_console_password(const std::string& password_utf8) {
    bool open = true;
    const bool stored = state_.locked([&]() -> std::optional<SqlError> {
        if (!state_.db) open = false;
        return open ? error_of(state_.db->set_console_password(password_utf8)) : std::nullopt;
    });
    if (!open || !stored) return false;
    // Later checks in this run (the "ZvCons Kennwort" field) compare with the new one.
    signed_in(password_utf8);
    return true;
}

std::uint16_t Console::listener_port() const { return listener_ ? listener_->port() : 0; }

void Console::apply_status_record(TStatusRecord record) {
    std::string dropped;
    {
        std::lock_guard g(state_.lock);
        // No silent fall-back: a station in secure mode speaks sealed or not at all.
        if (const int i = stations_.find_locked(record.computer_name);
            i >= 0 && stations_.at_locked(i).key &&
            stations_.at_locked(i).mode == secure::Mode::secure) {
            dropped = record.station_address;
        } else {
            const std::string current = groups_.current_name_locked();
            const bool authenticated = passwords_.known_locked(record.password_digest);
            stations_.apply_locked(std::move(record), current, authenticated);
            return;
        }
    }
    drops_.drop("plain answer for a station in secure mode", dropped);
}

std::optional<secure::PublicKey> Console::station_key_at(const std::string& address) const {
    std::lock_guard g(state_.lock);
    for (const auto& e : stations_.entries_locked())
        if (e.key && e.record.station_address == address) return e.key;
    return std::nullopt;
}

Result<void, std::string> Console::open_keys(bool make_site) {
    const auto folder =
        settings_.database.has_parent_path() ? settings_.database.parent_path() : ".";
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    auto keys = ConsoleKeys::open(folder, now, make_site);
    if (!keys) return Unexpected(keys.error());
    fanout_.use_keys(nullptr);
    keys_.emplace(std::move(*keys));
    fanout_.use_keys(&*keys_);
    return {};
}

namespace {

constexpr std::size_t kMaxPending = 1024;

bool starts_with(std::span<const std::uint8_t> bytes, std::string_view magic) {
    return bytes.size() >= magic.size() &&
           std::equal(magic.begin(), magic.end(), bytes.begin(),
                      [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

std::int64_t seconds_now() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

void Console::take_enrolment_request(std::span<const std::uint8_t> frame, const std::string& peer) {
    auto request = secure::read_enrolment_request(frame);
    if (!request) return drops_.drop("enrolment request that does not verify", peer);
    PendingStation p;
    p.computer_name = request->name;
    p.address = peer.substr(0, 15);  // where it asked from, not what it says
    p.mac = request->mac;
    p.key = request->station;
    p.fingerprint = secure::fingerprint(request->station);
    std::lock_guard g(state_.lock);
    // Enrolled already with this key: nothing to ask the administrator.
    if (const int i = stations_.find_key_locked(p.key); i >= 0) return;
    std::erase_if(pending_, [&](const PendingStation& q) { return q.key == p.key; });
    if (pending_.size() >= kMaxPending) pending_.erase(pending_.begin());
    pending_.push_back(std::move(p));
}

std::vector<Console::PendingStation> Console::pending() const {
    std::lock_guard g(state_.lock);
    return pending_;
}

bool Console::accept(const std::string& name, std::string* why) {
    auto fail = [&](const char* w) {
        if (why) *why = w;
        return false;
    };
    if (!keys_ || !keys_->holds_site() || !keys_->broadcast())
        return fail("this console holds no site key");
    std::optional<PendingStation> p;
    {
        std::lock_guard g(state_.lock);
        for (const auto& q : pending_)
            if (q.computer_name == name) p = q;
    }
    if (!p) return fail("no pending request of that name");
    secure::EnrolmentAccept a;
    a.station = p->key;
    a.version = keys_->state().trust_version;
    for (const auto& site : keys_->trust(seconds_now()).sites) a.sites.push_back(site);
    a.broadcast = *keys_->broadcast();
    const auto wire = secure::make_enrolment_accept(*keys_->site(), std::move(a));
    if (!sender_.send({p->address, settings_.command_port}, wire))
        return fail("the accept could not be sent");
    const std::string ansi = utf8_to_ansi(p->computer_name).substr(0, 30);
    {
        std::lock_guard g(state_.lock);
        std::erase_if(pending_, [&](const PendingStation& q) { return q.key == p->key; });
        // A station that never answered a poll gets its row now.
        if (stations_.find_locked(ansi) < 0) {
            TStatusRecord r;
            r.computer_name = ansi;
            r.station_address = p->address;
            r.protection_state = TStatusRecord::kGoingDown;
            stations_.apply_locked(std::move(r), groups_.current_name_locked(), false);
        }
    }
    return stations_.set_secure(ansi, p->key, secure::Mode::mixed, current_group_name());
}

bool Console::ask_enrolment(const std::vector<std::string>& marked) {
    std::vector<std::string> addresses;
    {
        std::lock_guard g(state_.lock);
        for (const auto& name : marked)
            if (const int i = stations_.find_locked(name); i >= 0 && !stations_.at_locked(i).key)
                addresses.push_back(stations_.at_locked(i).record.station_address);
    }
    bool ok = true;
    for (const auto& a : addresses) ok = send_command(command::kEnrol, a, Target::Address) && ok;
    return ok;
}

bool Console::move_to_mode(const std::vector<std::string>& marked, secure::Mode mode) {
    if (mode == secure::Mode::legacy) return false;  // the station takes no way back by record
    {
        std::lock_guard g(state_.lock);
        for (const auto& name : marked)
            if (const int i = stations_.find_locked(name); i < 0 || !stations_.at_locked(i).key)
                return false;
    }
    if (!send_command(command::kSecureMode, secure::mode_text(mode), Target::Selection, marked))
        return false;
    bool ok = true;
    for (const auto& name : marked) {
        const auto e = stations_.station(name);
        ok = e && stations_.set_secure(name, e->key, mode, current_group_name()) && ok;
    }
    return ok;
}

std::size_t Console::push_trust() {
    if (!keys_ || !keys_->holds_site()) return 0;
    const auto now = seconds_now();
    secure::TrustUpdate u;
    u.version = keys_->state().trust_version;
    u.sites.push_back({keys_->site()->public_key(), 0});
    if (keys_->old_site() && now < keys_->state().old_key_until)
        u.sites.push_back({keys_->old_site()->public_key(), keys_->state().old_key_until});
    u.revoked = keys_->state().revoked;
    // Signed by the key the stations know longest: during a rotation they may not know the
    // new one yet.
    const auto& signer = keys_->old_site() && now < keys_->state().old_key_until
                             ? *keys_->old_site()
                             : *keys_->site();
    const auto wire = secure::issue_trust_update(signer, std::move(u));
    std::vector<std::string> addresses;
    {
        std::lock_guard g(state_.lock);
        for (const auto& e : stations_.entries_locked())
            if (e.key && !e.record.station_address.empty())
                addresses.push_back(e.record.station_address);
    }
    std::size_t sent = 0;
    for (const auto& a : addresses) sent += sender_.send({a, settings_.command_port}, wire);
    return sent;
}

void Console::apply_sealed_answer(std::span<const std::uint8_t> frame, const std::string& peer) {
    if (starts_with(frame, "ZVE1")) return take_enrolment_request(frame, peer);
    if (!keys_) return drops_.drop("sealed answer without a console key", peer);
    const secure::Trust none;
    const auto opened = secure::open_record(frame, {.self = keys_->console(),
                                                    .trust = none,
                                                    .broadcast = std::nullopt,
                                                    .now = 0,
                                                    .replay = nullptr});
    if (!opened) return drops_.drop(secure::drop_reason_text(opened.error().reason), peer);
    if (opened->kind != secure::RecordKind::status || opened->target == secure::kBroadcast)
        return drops_.drop("sealed record that is no answer", peer);
    if (opened->payload.size() != TStatusRecord::kSize)
        return drops_.drop("sealed answer of a wrong size", peer);
    auto record = TStatusRecord::decode(std::span<const std::uint8_t, TStatusRecord::kSize>(
        opened->payload.data(), TStatusRecord::kSize));
    const char* why;
    {
        std::lock_guard g(state_.lock);
        const int i = stations_.find_key_locked(opened->sender);
        // Only a known key's counter is kept: unknown keys cost no memory.
        if (i < 0) {
            why = "sealed answer signed by an unknown key";
        } else if (!answers_.accept(opened->sender, opened->counter)) {
            why = "replayed sealed answer";
        } else {
            // The station is who signed, whatever name the record gives; its address is
            // where it connected from.
            record.computer_name = stations_.at_locked(i).record.computer_name;
            record.station_address = peer.substr(0, 15);
            const std::string current = groups_.current_name_locked();
            stations_.apply_locked(std::move(record), current, true);
            return;
        }
    }
    drops_.drop(why, peer + ", " + secure::fingerprint(opened->sender));
}

bool Console::set_station_secure(const std::string& name,
                                 const std::optional<secure::PublicKey>& key, secure::Mode mode) {
    return stations_.set_secure(name, key, mode, current_group_name());
}

void Console::add_known_password(const std::string& password_utf8) {
    std::lock_guard g(state_.lock);
    passwords_.add_locked(password_utf8);
    stations_.authenticate_locked(passwords_.digests_locked(), groups_.current_name_locked());
}

}  // namespace zv::console
