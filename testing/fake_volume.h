#pragma once
// A volume host whose answers follow the filter's control requests closely enough for the
// callers: size checks, the state check, settings kept in memory, one-shot subscriptions
// and a commit that ends (or aborts) as soon as it starts.
#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "driver/control_codes.h"
#include "platform/control_server.h"

namespace zv::test {

class FakeVolume {
  public:
    enum class CommitEnd { Done, Aborted, Never };

    // Everything the volume keeps; read and change it under lock() between calls.
    struct Data {
        std::uint32_t state = raw(ctl::FilterState::Protected);
        std::uint32_t mode = raw(ctl::ProtectionMode::On);
        std::uint64_t argument = 0;
        std::uint32_t selection = ctl::drive_selection::kUnconfigured;
        std::array<std::uint8_t, 16> digest{};
        std::uint32_t job_flag = 0;
        ctl::LastErrorRecord last_error{};
        CommitEnd commit_end = CommitEnd::Done;
        std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> requests;
        std::size_t subscriptions = 0;
        // What get commit progress answers; a commit that ends sets its phase and counts it.
        ctl::CommitProgressRecord progress{};
        // The cluster usage answer.
        ctl::ClusterUsageRecord usage{8, 1000, 42};
    };

    std::unique_lock<std::mutex> lock() { return std::unique_lock(mu_); }
    Data& data() { return data_; }

    // Starts serving `socket`; false when it cannot.
    bool serve(const std::filesystem::path& socket) {
        auto server = platform::ControlServer::start(
            socket, [this](const platform::ServedRequest& r) { return handle(r); });
        if (!server) return false;
        server_ = std::move(*server);
        return true;
    }
    // Ends a commit left running (CommitEnd::Never), as the filter would.
    void end_commit(bool done) {
        std::lock_guard g(mu_);
        data_.state = raw(done ? ctl::FilterState::Passthrough : ctl::FilterState::Protected);
        data_.progress.phase = raw(done ? ctl::CommitPhase::Done : ctl::CommitPhase::Aborted);
        ++data_.progress.ended;
        signal(done ? ctl::EvCommitDone : ctl::EvCommitAborted);
    }
    // The volume goes away: opening it fails from now on.
    void stop() { server_.reset(); }

  private:
    using Answer = platform::ServedAnswer;

    static Answer status(NtStatus s) { return Answer{s, 0, {}}; }
    static Answer u32(std::uint32_t v) {
        Answer a{STATUS_SUCCESS, 4, std::vector<std::uint8_t>(4)};
        ctl::U32Record{v}.encode(a.output);
        return a;
    }

    void signal(std::uint32_t bits) {
        bits |= ctl::EvStateChanged;
        for (auto it = subs_.begin(); it != subs_.end();) {
            if (it->second & bits) {
                it->first->signal();
                it = subs_.erase(it);
            } else {
                ++it;
            }
        }
        data_.subscriptions = subs_.size();
    }

    Answer handle(const platform::ServedRequest& r) {
        std::lock_guard g(mu_);
        data_.requests.emplace_back(r.code,
                                    std::vector<std::uint8_t>(r.input.begin(), r.input.end()));
        const bool usable = data_.state <= raw(ctl::FilterState::Committing);
        for (const auto& s : ctl::kRequestSizes) {
            if (s.code != r.code) continue;
            if (r.output_size < s.min_output) return status(STATUS_BUFFER_TOO_SMALL);
            if (r.input.size() < s.min_input) return status(STATUS_INVALID_PARAMETER);
        }
        auto in32 = [&] { return ctl::U32Record::decode(r.input)->value; };
        switch (r.code) {
            case ctl::kGetVersion:
                return u32(ctl::kDriverVersion);
            case ctl::kGetState:
                return u32(data_.state);
            case ctl::kGetMode: {
                Answer a{STATUS_SUCCESS, 12, std::vector<std::uint8_t>(12)};
                ctl::ModeRecord{data_.mode, data_.argument}.encode(a.output);
                return a;
            }
            case ctl::kGetLastError: {
                Answer a{STATUS_SUCCESS, 0, std::vector<std::uint8_t>(12)};
                a.information = static_cast<std::uint32_t>(data_.last_error.encode_prefix(
                    std::span(a.output).first(std::min<std::size_t>(12, r.output_size))));
                a.output.resize(a.information);
                return a;
            }
            case ctl::kGetClusterUsage: {
                if (data_.state == raw(ctl::FilterState::Passthrough))
                    return status(STATUS_INVALID_DEVICE_STATE);
                if (!usable) return status(STATUS_INTERNAL_ERROR);
                Answer a{STATUS_SUCCESS, 20, std::vector<std::uint8_t>(20)};
                data_.usage.encode(a.output);
                return a;
            }
            case ctl::kGetCommitProgress: {
                Answer a{STATUS_SUCCESS, 32, std::vector<std::uint8_t>(32)};
                data_.progress.encode(a.output);
                return a;
            }
            default:
                break;
        }
        if (!usable) return status(STATUS_INTERNAL_ERROR);
        switch (r.code) {
            case ctl::kGetDriveSelection:
                return u32(data_.selection);
            case ctl::kGetJobFlag:
                return u32(data_.job_flag);
            case ctl::kGetPasswordDigest:
                return Answer{STATUS_SUCCESS, 16,
                              std::vector<std::uint8_t>(data_.digest.begin(), data_.digest.end())};
            case ctl::kProtectAtNextStart:
                data_.mode = raw(ctl::ProtectionMode::On);
                return status(STATUS_SUCCESS);
            case ctl::kUnprotect:
                data_.mode = raw(ctl::ProtectionMode::Off);
                return status(STATUS_SUCCESS);
            case ctl::kSetDriveSelection:
                data_.selection = in32();
                return status(STATUS_SUCCESS);
            case ctl::kSetPasswordDigest:
                std::copy_n(r.input.begin(), 16, data_.digest.begin());
                return status(STATUS_SUCCESS);
            case ctl::kUnprotectForRestarts:
                data_.mode = raw(ctl::ProtectionMode::OffForRestarts);
                data_.argument = in32();
                return status(STATUS_SUCCESS);
            case ctl::kUnprotectUntil:
                data_.mode = raw(ctl::ProtectionMode::OffUntilDate);
                data_.argument = ctl::U64Record::decode(r.input)->value;
                return status(STATUS_SUCCESS);
            case ctl::kSetJobFlag:
                data_.job_flag = in32();
                return status(STATUS_SUCCESS);
            case ctl::kSubscribeEvents: {
                auto rec = ctl::SubscribeRecord::decode(r.input, r.width);
                if (!rec) return status(STATUS_INVALID_PARAMETER);
                if (rec->mask == 0) return status(STATUS_INVALID_PARAMETER);
                auto ev = r.event_for(rec->handle);
                if (!ev) return status(STATUS_OBJECT_TYPE_MISMATCH);
                subs_.emplace_back(std::move(ev), rec->mask);
                data_.subscriptions = subs_.size();
                return status(STATUS_SUCCESS);
            }
            case ctl::kCommit:
                if (data_.state == raw(ctl::FilterState::Passthrough))
                    return status(STATUS_INVALID_DEVICE_STATE);
                if (data_.state == raw(ctl::FilterState::Committing))
                    return status(STATUS_DEVICE_BUSY);
                data_.state = raw(ctl::FilterState::Committing);
                data_.progress.phase = raw(ctl::CommitPhase::Running);
                signal(ctl::EvCommitStarted);
                if (data_.commit_end == CommitEnd::Done) {
                    data_.state = raw(ctl::FilterState::Passthrough);
                    data_.progress.phase = raw(ctl::CommitPhase::Done);
                    ++data_.progress.ended;
                    signal(ctl::EvCommitDone);
                } else if (data_.commit_end == CommitEnd::Aborted) {
                    data_.state = raw(ctl::FilterState::Protected);
                    data_.progress.phase = raw(ctl::CommitPhase::Aborted);
                    ++data_.progress.ended;
                    signal(ctl::EvCommitAborted);
                }
                return status(STATUS_SUCCESS);
            default:
                return status(STATUS_INVALID_DEVICE_REQUEST);
        }
    }

    std::mutex mu_;
    Data data_;
    std::vector<std::pair<std::shared_ptr<platform::SignalableEvent>, std::uint32_t>> subs_;
    std::unique_ptr<platform::ControlServer> server_;
};

}  // namespace zv::test
