// The command server's secure mode: sealed records in, the mode's judgement of legacy ones,
// the secure words, enrolment, and sealed answers. Without a SecureStation every record is
// taken as before.
#include <algorithm>

#include "base/text.h"
#include "common/command_words.h"
#include "common/framing.h"
#include "platform/messages.h"
#include "secure/enrolment.h"
#include "secure/mode.h"
#include "secure/sealed_record.h"
#include "service/command_server.h"
#include "service/secure_station.h"

namespace zv::service {

namespace {

constexpr std::size_t kMaxSealedFrame = 8 * 1024;

bool starts_with(std::span<const std::uint8_t> bytes, std::string_view magic) {
    return bytes.size() >= magic.size() &&
           std::equal(magic.begin(), magic.end(), bytes.begin(),
                      [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

}  // namespace

std::size_t CommandServer::max_console_frame() const {
    return secure_ ? kMaxSealedFrame : TCmdRecord::kSize;
}

bool CommandServer::secure_console_bytes(std::span<const std::uint8_t> bytes,
                                         const std::string& local_ipv4, std::string_view where) {
    if (!secure_) return false;
    if (starts_with(bytes, "ZVA1")) {
        secure_->take_accept(bytes, where);
        return true;
    }
    if (starts_with(bytes, "ZVU1")) {
        secure_->take_trust_update(bytes, where);
        return true;
    }
    if (!secure::looks_sealed(bytes)) return false;
    auto opened = secure_->open_command(bytes, secure::RecordKind::command, where);
    if (!opened) return true;
    const auto record = frame_record<TCmdRecord::kSize>(opened->payload);
    if (!record) {
        secure_->drop(where, "sealed command whose payload is no command record");
        return true;
    }
    std::lock_guard g(mutex_);
    request_ = TCmdRecord::decode(*record);
    if (!opened->grant->allows(request_.command)) {
        secure_->drop(where, "command \"" + ansi_to_utf8(request_.command) +
                                 "\" not allowed to console " + opened->grant->name);
        return true;
    }
    answer_key_ = opened->sender;
    if (request_.command == command::kSendConf) notice_key_ = opened->sender;
    if (!secure_word(local_ipv4)) dispatch_console(local_ipv4);
    after_console_request(local_ipv4);
    answer_key_.reset();
    return true;
}

bool CommandServer::secure_command_line_bytes(std::span<const std::uint8_t> bytes) {
    if (!secure_ || !secure::looks_sealed(bytes)) return false;
    constexpr std::string_view where = "UDP 50002";
    auto opened = secure_->open_command(bytes, secure::RecordKind::command_line, where);
    if (!opened) return true;
    const auto record = frame_record<TCmdLineRecord::kSize>(opened->payload);
    if (!record) {
        secure_->drop(where, "sealed command whose payload is no command-line record");
        return true;
    }
    std::lock_guard g(mutex_);
    command_line_ = TCmdLineRecord::decode(*record);
    // A grant names command-line codes by their decimal number.
    if (!opened->grant->allows(std::to_string(command_line_.command_code))) {
        secure_->drop(where, "command-line code " + std::to_string(command_line_.command_code) +
                                 " not allowed to console " + opened->grant->name);
        return true;
    }
    line_sealed_ = true;
    dispatch_command_line();
    line_sealed_ = false;
    return true;
}

bool CommandServer::legacy_refused(std::string_view where) {
    if (!secure_) return false;
    const secure::Mode mode = secure_->mode();
    const std::string& word = request_.command;
    if (secure::legacy_command_allowed(mode, word)) return false;
    // Asking to be enrolled changes nothing on the station.
    if (mode == secure::Mode::mixed && word == command::kEnrol) return false;
    secure_->drop(where, "legacy command \"" + ansi_to_utf8(word.substr(0, 16)) + "\" in " +
                             secure::mode_text(mode) + " mode");
    return true;
}

bool CommandServer::legacy_line_refused() {
    if (!secure_) return false;
    const secure::Mode mode = secure_->mode();
    if (secure::legacy_command_line_allowed(mode)) return false;
    secure_->drop("UDP 50002", std::string("legacy command-line record in ") +
                                   secure::mode_text(mode) + " mode");
    return true;
}

bool CommandServer::secure_word(const std::string& local_ipv4) {
    if (!secure_) return false;
    const std::string& word = request_.command;
    if (word == command::kSecureMode) {
        if (!answer_key_) {
            secure_->drop("UDP/TCP 50001", "legacy command \"securemode\"");
            return true;
        }
        const auto mode = secure::parse_mode(request_.parameter);
        if (!mode || *mode == secure::Mode::legacy) {
            secure_->drop("UDP/TCP 50001", "securemode with parameter \"" +
                                               ansi_to_utf8(request_.parameter.substr(0, 16)) +
                                               "\"");
            return true;
        }
        if (auto set = secure_->set_mode(*mode); !set) {
            ctx_.log.error("secure mode not stored: " + set.error());
            set_message(platform::msg("Modus nicht gespeichert"));
        } else {
            status_.message.clear();
        }
        answer(local_ipv4);
        return true;
    }
    if (word == command::kEnrol) {
        refill(local_ipv4);
        const auto request =
            secure_->enrolment_request(ansi_to_utf8(status_.computer_name), status_.mac_address,
                                       status_.station_address, true);
        if (!request.empty()) send_frame(encode_frame(request), "enrolment request");
        return true;
    }
    return false;
}

void CommandServer::after_console_request(const std::string& local_ipv4) {
    // A station that trusts no site yet asks the console that polls it.
    if (!secure_ || request_.command != command::kSendConf || !secure_->needs_enrolment()) return;
    const auto request =
        secure_->enrolment_request(ansi_to_utf8(status_.computer_name), status_.mac_address,
                                   local_ipv4.empty() ? status_.station_address : local_ipv4);
    if (!request.empty()) send_frame(encode_frame(request), "enrolment request");
}

std::vector<std::uint8_t> CommandServer::answer_bytes() {
    if (secure_ && answer_key_) {
        const auto plain = status_.encode();
        auto sealed = secure_->seal_answer(*answer_key_, plain);
        if (!sealed.empty()) return sealed;
    }
    const auto record = encode_enciphered(status_, kStatusRecordKey);
    return {record.begin(), record.end()};
}

}  // namespace zv::service
