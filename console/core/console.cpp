#include "console/core/console.h"

#include <cstdlib>
#include <system_error>
#include <utility>

#include "base/text.h"
#include "common/keys.h"
#include "platform/arp_cache.h"
#include "secure/sealed_record.h"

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

void Console::apply_sealed_answer(std::span<const std::uint8_t> frame, const std::string& peer) {
    if (!keys_) return drops_.drop("sealed answer without a console key", peer);
    const secure::Trust none;
    const auto opened = secure::open_record(frame, {.self = keys_->console(), .trust = none, .broadcast = std::nullopt, .now = 0, .replay = nullptr});
    if (!opened) return drops_.drop(secure::drop_reason_text(opened.error().reason), peer);
    if (opened->kind != secure::RecordKind::status || opened->target == secure::kBroadcast)
        return drops_.drop("sealed record that is no answer", peer);
    if (opened->payload.size() != TStatusRecord::kSize)
        return drops_.drop("sealed answer of a wrong size", peer);
    auto record = TStatusRecord::decode(
        std::span<const std::uint8_t, TStatusRecord::kSize>(opened->payload.data(),
                                                            TStatusRecord::kSize));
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
