#pragma once
// The protection driver's control requests as typed calls: each opens the volume, sends one
// request and closes it again. Every call answers with the decoded record or the status
// that stopped it:
//   - a volume that cannot be opened (no socket, nobody serving it): STATUS_INVALID_HANDLE;
//   - a refusal: the volume's own status;
//   - a success answer too short for its record: STATUS_INFO_LENGTH_MISMATCH, since a
//     record padded with zeros would pass for a real value (state 0, an all-zero digest).
// The programs' fallback values ("Status unbekannt.", 99, "Fehler") live in DriverCalls.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/nt_status.h"
#include "base/result.h"
#include "driver/control_codes.h"
#include "platform/control_client.h"
#include "platform/event.h"
#include "platform/host_watch.h"

namespace zv {

template <class T>
using DriverResult = Result<T, NtStatus>;

class DriverClient {
  public:
    // The programs of this system are 32-bit callers: their subscription record is 8 bytes.
    explicit DriverClient(platform::VolumeControl& volumes, CallerWidth width = CallerWidth::Bits32)
        : volumes_(volumes), width_(width) {}

    // ---- Queries ----
    DriverResult<ctl::FilterState> state(std::string_view drive);
    DriverResult<ctl::ModeRecord> mode(std::string_view drive);
    // High 16 bits major, low 16 bits minor.
    DriverResult<std::uint32_t> version(std::string_view drive);
    DriverResult<ctl::LastErrorRecord> last_error(std::string_view drive);
    DriverResult<std::uint32_t> drive_selection(std::string_view drive);
    DriverResult<ctl::DigestRecord> digest(std::string_view drive);
    DriverResult<std::uint32_t> job_flag(std::string_view drive);
    DriverResult<ctl::ClusterUsageRecord> cluster_usage(std::string_view drive);
    // The latest commit of the volume's current start (phase None before any).
    DriverResult<ctl::CommitProgressRecord> commit_progress(std::string_view drive);
    DriverResult<std::uint32_t> spare_value(std::string_view drive, std::uint32_t index);
    // The UTF-16 name without its terminating zero; a name longer than the first answer
    // is asked for again at its full length.
    DriverResult<std::u16string> name(std::string_view drive, std::uint32_t selector);

    // ---- Changes: each takes effect at the volume's next start unless said otherwise ----
    DriverResult<void> protect_at_next_start(std::string_view drive);
    DriverResult<void> unprotect(std::string_view drive);
    DriverResult<void> set_drive_selection(std::string_view drive, std::uint32_t value);
    DriverResult<void> set_digest(std::string_view drive, const ctl::DigestRecord& digest);
    DriverResult<void> unprotect_for_restarts(std::string_view drive, std::uint32_t count);
    // `until` is a local FILETIME.
    DriverResult<void> unprotect_until(std::string_view drive, std::uint64_t until);
    DriverResult<void> set_job_flag(std::string_view drive, std::uint32_t value);
    DriverResult<void> set_spare_value(std::string_view drive, std::uint32_t index,
                                       std::uint32_t value);
    // Starts the commit now; its end shows only through a subscription and the state.
    DriverResult<void> commit(std::string_view drive);
    // One-shot subscription of `event` for the bits of `mask`.
    DriverResult<void> subscribe(std::string_view drive, const platform::Event& event,
                                 std::uint32_t mask);
    // The same for a new auto-reset event whose wait also ends when the volume's host does.
    // The host is watched from before the subscription: one that is replaced in between
    // counts as gone, since the subscription went to the other.
    DriverResult<std::unique_ptr<platform::WatchedEvent>> subscribe_watched(std::string_view drive,
                                                                            std::uint32_t mask);

  private:
    platform::ControlResult call(std::string_view drive, std::uint32_t code,
                                 std::vector<std::uint8_t> input, std::uint32_t output_size,
                                 const platform::Event* event = nullptr);
    // Sends a query and decodes its record.
    template <class Record>
    DriverResult<Record> query(std::string_view drive, std::uint32_t code,
                               std::vector<std::uint8_t> input = {});
    DriverResult<std::uint32_t> query_u32(std::string_view drive, std::uint32_t code,
                                          std::vector<std::uint8_t> input = {});
    DriverResult<void> change(std::string_view drive, std::uint32_t code,
                              std::vector<std::uint8_t> input = {},
                              const platform::Event* event = nullptr);

    platform::VolumeControl& volumes_;
    CallerWidth width_;
};

}  // namespace zv
