#include "console/core/fanout.h"

#include "base/text.h"
#include "common/command_words.h"
#include "common/keys.h"
#include "console/core/station_version.h"
#include "platform/system_info.h"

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

bool Fanout::send_command(std::string_view code, const std::string& data_utf8, Target target,
                          const std::vector<std::string>& marked) {
    std::string data = data_utf8;
    std::vector<std::string> addresses;
    if (target == Target::Address) {
        if (code == command::kRunSetup) {
            const auto semi = data.find(';');
            addresses.push_back(data.substr(0, semi));
            data = semi == std::string::npos ? std::string() : data.substr(semi + 1);
        } else {
            addresses.push_back(data);
        }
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
            if (e.record.authenticated)
                addresses.push_back(e.record.station_address);
            else if (e.record.protection_state != TStatusRecord::kGoingDown)
                state_.view->row_hint(name, kNotAuthenticated);
            if (code == command::kCommit && !passes_commit_gate(e.record.product_version))
                state_.view->row_hint(name, kCommitGateHint);
            if (code == command::kWindowsUpdate && !passes_update_gate(e.record.product_version))
                state_.view->row_hint(name, kUpdateGateHint);
        }
    }
    // One encryption, one datagram per target, back to back.
    const auto wire = encode_enciphered(record, kCmdRecordKey);
    bool ok = true;
    for (const auto& address : addresses)
        if (!sender_.send({address, settings_.command_port}, wire)) {
            ok = false;
            break;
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
    {
        std::lock_guard g(state_.lock);
        state_.view->poll_sent(++polls_);
    }
    if (poll_timer_ && polling_) poll_timer_->start(settings_.poll_interval, true);
}

}  // namespace zv::console
