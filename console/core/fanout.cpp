#include "console/core/fanout.h"

#include <chrono>

#include "base/text.h"
#include "common/command_words.h"
#include "common/keys.h"
#include "console/core/station_version.h"
#include "platform/system_info.h"
#include "secure/sealed_record.h"

namespace zv::console {

namespace {

constexpr const char* kNotAuthenticated = "Fehler: Nicht authentifiziert!";
constexpr const char* kCommitGateHint =
    "Diese Version wird nicht unterstützt. Bitte führen Sie ein Update durch (> Build 223).";
constexpr const char* kUpdateGateHint =
    "Diese Version wird nicht unterstützt. Bitte führen Sie ein Update durch (>= Build 500).";

}  // namespace

Fanout::Fanout(CoreState& state, StationTable& stations, const ConsoleSettings& settings,
               gui::Clock& clock, DatagramSender& sender)
    : state_(state),
      stations_(stations),
      settings_(settings),
      clock_(clock),
      sender_(sender),
      random_(std::random_device{}()) {}

std::uint32_t Fanout::draw_session_id() {
    // A new round must differ from the last, or the PCs would stay silent.
    std::uniform_int_distribution<std::uint32_t> d(0, 999);
    std::uint32_t id;
    do id = d(random_);
    while (id == session_id_);
    return id;
}

void Fanout::new_session_locked() {
    session_id_ = draw_session_id();
    polls_ = 0;
}

void Fanout::refresh() {
    std::lock_guard g(state_.lock);
    new_session_locked();
    stations_.mark_unanswered_locked();
}

std::uint32_t Fanout::session_id() const {
    std::lock_guard g(state_.lock);
    return session_id_;
}

unsigned Fanout::polls_this_session() const {
    std::lock_guard g(state_.lock);
    return polls_;
}

void Fanout::start_polling() {
    poll_timer_ = clock_.make_timer([this] { broadcast_status(); });
    poll_timer_->start(settings_.poll_interval, true);
    polling_ = true;
}

void Fanout::stop_polling() {
    if (poll_timer_) poll_timer_->stop();
    polling_ = false;
}

std::string Fanout::reply_address() const {
    return settings_.reply_address.empty() ? platform::local_ipv4() : settings_.reply_address;
}

void Fanout::clear_selection() {
    std::lock_guard g(state_.lock);
    state_.view->selection_cleared();
}

void Fanout::use_keys(const ConsoleKeys* keys) {
    std::lock_guard g(seal_lock_);
    keys_ = keys;
    shared_.clear();
}

std::uint64_t Fanout::sealed_sent() const {
    std::lock_guard g(seal_lock_);
    return sealed_sent_;
}

std::vector<std::uint8_t> Fanout::seal(const TCmdRecord& record, const secure::PublicKey& target) {
    std::lock_guard g(seal_lock_);
    if (!keys_ || keys_->grant().empty()) return {};
    std::optional<secure::SharedKey> key;
    if (target == secure::kBroadcast) {
        key = keys_->broadcast();
    } else {
        // One key agreement per station and run: a fan-out to a room costs a signature each.
        auto it = shared_.find(target);
        if (it == shared_.end())
            it = shared_.emplace(target, secure::shared_key(keys_->console(), target)).first;
        key = it->second;
    }
    if (!key) return {};
    const auto now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    counter_ = secure::next_counter(counter_, static_cast<std::uint64_t>(now_ms));
    const auto plain = record.encode();
    ++sealed_sent_;
    return secure::seal_record(keys_->console(), *key,
                               {.kind = secure::RecordKind::command,
                                .target = target,
                                .counter = counter_,
                                .grant = keys_->grant(),
                                .payload = plain});
}

bool Fanout::send_command(std::string_view code, const std::string& data_utf8, Target target,
                          const std::vector<std::string>& marked) {
    std::string data = data_utf8;
    // Each address with the key its record is sealed to, if any.
    std::vector<std::pair<std::string, std::optional<secure::PublicKey>>> addresses;
    if (target == Target::Address) {
        if (code == command::kRunSetup) {
            const auto semi = data.find(';');
            addresses.emplace_back(data.substr(0, semi), std::nullopt);
            data = semi == std::string::npos ? std::string() : data.substr(semi + 1);
        } else {
            addresses.emplace_back(data, std::nullopt);
        }
        // A station known at that address is reached the way it listens.
        std::lock_guard g(state_.lock);
        addresses.back().second = stations_.sealed_key_at_locked(addresses.back().first);
    }
    TCmdRecord record;
    record.reply_address = reply_address();
    record.session_id = session_id();
    record.command = std::string(code);
    record.parameter = utf8_to_ansi(data);

    if (poll_timer_) poll_timer_->stop();
    if (target == Target::Selection) {
        std::lock_guard g(state_.lock);
        for (const auto& name : marked) {
            const int i = stations_.find_locked(name);
            if (i < 0) continue;
            const auto& e = stations_.at_locked(i);
            // The grant stands for the password with a station that takes sealed records.
            if (e.sealed())
                addresses.emplace_back(e.record.station_address, e.key);
            else if (e.record.authenticated)
                addresses.emplace_back(e.record.station_address, std::nullopt);
            else if (e.record.protection_state != TStatusRecord::kGoingDown)
                state_.view->row_hint(name, kNotAuthenticated);
            if (code == command::kCommit && !passes_commit_gate(e.record.product_version))
                state_.view->row_hint(name, kCommitGateHint);
            if (code == command::kWindowsUpdate && !passes_update_gate(e.record.product_version))
                state_.view->row_hint(name, kUpdateGateHint);
        }
    }
    // One encryption for the legacy stations, one sealing per secure one, one datagram per
    // target, back to back.
    const auto wire = encode_enciphered(record, kCmdRecordKey);
    bool ok = true;
    for (const auto& [address, key] : addresses) {
        bool sent;
        if (key) {
            const auto sealed = seal(record, *key);
            if (sealed.empty()) {
                // Without a grant nothing can reach it: said once per send, never sent legacy.
                if (state_.debug) state_.debug("no console grant: nothing sent to " + address);
                continue;
            }
            sent = sender_.send({address, settings_.command_port}, sealed);
        } else {
            sent = sender_.send({address, settings_.command_port}, wire);
        }
        if (!sent) {
            ok = false;
            break;
        }
    }
    if (poll_timer_ && polling_) poll_timer_->start(settings_.poll_interval, true);
    return ok;
}

void Fanout::show_row_hint(const std::string& computer_name, const std::string& hint_utf8) {
    std::lock_guard g(state_.lock);
    state_.view->row_hint(computer_name, hint_utf8);
}

void Fanout::broadcast_status() {
    TCmdRecord record;
    record.reply_address = reply_address();
    record.session_id = session_id();
    record.command = std::string(command::kSendConf);
    record.parameter = std::string(command::kNoParameter);
    if (poll_timer_) poll_timer_->stop();
    (void)sender_.send(settings_.status_broadcast, encode_enciphered(record, kCmdRecordKey));
    std::vector<std::pair<std::string, secure::PublicKey>> unicast;
    bool sealed_needed;
    {
        std::lock_guard g(state_.lock);
        sealed_needed = stations_.any_secure_locked();
        if (sealed_needed) unicast = stations_.secure_targets_locked();
    }
    if (sealed_needed) {
        if (auto all = seal(record, secure::kBroadcast); !all.empty())
            (void)sender_.send(settings_.status_broadcast, all);
        else
            // No broadcast key on this console: each station in secure mode on its own.
            for (const auto& [address, key] : unicast)
                if (auto one = seal(record, key); !one.empty())
                    (void)sender_.send({address, settings_.command_port}, one);
    }
    {
        std::lock_guard g(state_.lock);
        state_.view->poll_sent(++polls_);
    }
    if (poll_timer_ && polling_) poll_timer_->start(settings_.poll_interval, true);
}

}  // namespace zv::console
