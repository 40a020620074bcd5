#include "control/driver_client.h"

#include <algorithm>

#include "base/bytes.h"
#include "platform/control_frame.h"

namespace zv {

namespace {

std::vector<std::uint8_t> u32_bytes(std::uint32_t v) { return ctl::encoded(ctl::U32Record{v}); }

// Enough for the names a volume has; a longer one is asked for again.
constexpr std::uint32_t kFirstNameOutput = 256;

}  // namespace

platform::ControlResult DriverClient::call(std::string_view drive, std::uint32_t code,
                                           std::vector<std::uint8_t> input,
                                           std::uint32_t output_size,
                                           const platform::Event* event) {
    platform::ControlRequest req;
    req.code = code;
    req.input = std::move(input);
    req.output_size = output_size;
    req.width = width_;
    if (event) req.events.push_back(event);
    auto r = volumes_.call(drive, req);
    if (r.outcome == platform::ControlOutcome::InvalidHandle) r.status = STATUS_INVALID_HANDLE;
    // Nobody answered with success over a broken connection, whatever the frame said.
    else if (r.outcome == platform::ControlOutcome::Transport && nt_success(r.status))
        r.status = STATUS_UNSUCCESSFUL;
    return r;
}

template <class Record>
DriverResult<Record> DriverClient::query(std::string_view drive, std::uint32_t code,
                                         std::vector<std::uint8_t> input) {
    const auto r = call(drive, code, std::move(input), Record::kSize);
    if (!r.ok()) return Unexpected(r.status);
    auto rec = Record::decode(r.output);
    if (!rec) return Unexpected(STATUS_INFO_LENGTH_MISMATCH);
    return *rec;
}

DriverResult<std::uint32_t> DriverClient::query_u32(std::string_view drive, std::uint32_t code,
                                                    std::vector<std::uint8_t> input) {
    auto r = query<ctl::U32Record>(drive, code, std::move(input));
    if (!r) return Unexpected(r.error());
    return r->value;
}

DriverResult<void> DriverClient::change(std::string_view drive, std::uint32_t code,
                                        std::vector<std::uint8_t> input,
                                        const platform::Event* event) {
    const auto r = call(drive, code, std::move(input), 0, event);
    if (!r.ok()) return Unexpected(r.status);
    return {};
}

DriverResult<ctl::FilterState> DriverClient::state(std::string_view drive) {
    auto r = query_u32(drive, ctl::kGetState);
    if (!r) return Unexpected(r.error());
    return static_cast<ctl::FilterState>(*r);
}

DriverResult<ctl::ModeRecord> DriverClient::mode(std::string_view drive) {
    return query<ctl::ModeRecord>(drive, ctl::kGetMode);
}

DriverResult<std::uint32_t> DriverClient::version(std::string_view drive) {
    return query_u32(drive, ctl::kGetVersion);
}

DriverResult<ctl::LastErrorRecord> DriverClient::last_error(std::string_view drive) {
    return query<ctl::LastErrorRecord>(drive, ctl::kGetLastError);
}

DriverResult<std::uint32_t> DriverClient::drive_selection(std::string_view drive) {
    return query_u32(drive, ctl::kGetDriveSelection);
}

DriverResult<ctl::DigestRecord> DriverClient::digest(std::string_view drive) {
    return query<ctl::DigestRecord>(drive, ctl::kGetPasswordDigest);
}

DriverResult<std::uint32_t> DriverClient::job_flag(std::string_view drive) {
    return query_u32(drive, ctl::kGetJobFlag);
}

DriverResult<ctl::ClusterUsageRecord> DriverClient::cluster_usage(std::string_view drive) {
    return query<ctl::ClusterUsageRecord>(drive, ctl::kGetClusterUsage);
}

DriverResult<ctl::CommitProgressRecord> DriverClient::commit_progress(std::string_view drive) {
    return query<ctl::CommitProgressRecord>(drive, ctl::kGetCommitProgress);
}

DriverResult<std::uint32_t> DriverClient::spare_value(std::string_view drive, std::uint32_t index) {
    return query_u32(drive, ctl::kGetSpareValue, u32_bytes(index));
}

DriverResult<std::u16string> DriverClient::name(std::string_view drive, std::uint32_t selector) {
    auto r = call(drive, ctl::kGetName, u32_bytes(selector), kFirstNameOutput);
    // A cut name tells its full length: ask once more for that much.
    if (r.outcome == platform::ControlOutcome::Answered && r.status == STATUS_BUFFER_OVERFLOW &&
        r.information > kFirstNameOutput && r.information <= platform::kMaxControlOutput)
        r = call(drive, ctl::kGetName, u32_bytes(selector), r.information);
    if (!r.ok()) return Unexpected(r.status);
    // UTF-16 with its terminating zero; a volume that sent less sent no name.
    const std::size_t bytes = std::min<std::size_t>(r.output.size(), r.information);
    if (bytes < 2 || bytes % 2 != 0) return Unexpected(STATUS_INFO_LENGTH_MISMATCH);
    std::u16string text;
    for (std::size_t i = 0; i + 1 < bytes; i += 2)
        text.push_back(static_cast<char16_t>(load_le16(&r.output[i])));
    if (text.back() != u'\0') return Unexpected(STATUS_INFO_LENGTH_MISMATCH);
    text.pop_back();
    return text;
}

DriverResult<void> DriverClient::protect_at_next_start(std::string_view drive) {
    return change(drive, ctl::kProtectAtNextStart);
}

DriverResult<void> DriverClient::unprotect(std::string_view drive) {
    return change(drive, ctl::kUnprotect);
}

DriverResult<void> DriverClient::set_drive_selection(std::string_view drive, std::uint32_t value) {
    return change(drive, ctl::kSetDriveSelection, u32_bytes(value));
}

DriverResult<void> DriverClient::set_digest(std::string_view drive,
                                            const ctl::DigestRecord& digest) {
    return change(drive, ctl::kSetPasswordDigest, ctl::encoded(digest));
}

DriverResult<void> DriverClient::unprotect_for_restarts(std::string_view drive,
                                                        std::uint32_t count) {
    return change(drive, ctl::kUnprotectForRestarts, u32_bytes(count));
}

DriverResult<void> DriverClient::unprotect_until(std::string_view drive, std::uint64_t until) {
    return change(drive, ctl::kUnprotectUntil, ctl::encoded(ctl::U64Record{until}));
}

DriverResult<void> DriverClient::set_job_flag(std::string_view drive, std::uint32_t value) {
    return change(drive, ctl::kSetJobFlag, u32_bytes(value));
}

DriverResult<void> DriverClient::set_spare_value(std::string_view drive, std::uint32_t index,
                                                 std::uint32_t value) {
    return change(drive, ctl::kSetSpareValue, ctl::encoded(ctl::SpareValueRecord{index, value}));
}

DriverResult<void> DriverClient::commit(std::string_view drive) {
    return change(drive, ctl::kCommit);
}

DriverResult<void> DriverClient::subscribe(std::string_view drive, const platform::Event& event,
                                           std::uint32_t mask) {
    std::vector<std::uint8_t> rec(ctl::SubscribeRecord::size_for(width_));
    ctl::SubscribeRecord{event.handle(), mask}.encode(rec, width_);
    return change(drive, ctl::kSubscribeEvents, std::move(rec), &event);
}

DriverResult<std::unique_ptr<platform::WatchedEvent>> DriverClient::subscribe_watched(
    std::string_view drive, std::uint32_t mask) {
    auto host = volumes_.watch_host(drive);
    if (!host) return Unexpected(STATUS_INVALID_HANDLE);
    auto event = platform::Event::create(platform::EventReset::Auto);
    if (!event) return Unexpected(STATUS_INSUFFICIENT_RESOURCES);
    if (auto r = subscribe(drive, *event, mask); !r) return Unexpected(r.error());
    return std::make_unique<platform::WatchedEvent>(std::move(event), std::move(host));
}

}  // namespace zv
