#pragma once
// The commit of a protected volume: every Extent's data is copied to the clusters it
// belongs to, 16 clusters per transfer pair through the commit buffer, one Extent per step,
// with the file system's waiting requests running between steps. Where Extents block each
// other one is first moved to fresh free space. Ends Passthrough with an empty map
// (EvCommitDone) or, when nothing can move any more, Protected again (EvCommitAborted).
#include <array>
#include <cstddef>
#include <cstdint>

#include "driver/commit_journal.h"
#include "driver/io_request.h"
#include "driver/volume_filter.h"

namespace zv::drv {

// kCommitChunkClusters (driver/volume_filter.h): clusters moved by one transfer pair.
// Steps done that wait for one journal write (and its flush) at most.
inline constexpr std::size_t kJournalBatchSteps = 64;

class Commit final : public CommitHandler {
  public:
    // From the gate DPC while Committing and nothing waits; owns the DPC's gate unit and
    // passes it to the copy it starts, keeps it for a retry, or gives it back at the end.
    void commit_step(VolumeFilter& filter) override;
    // Before the file system's next request runs: the steps done so far go to the journal
    // first, so no request sees an Extent whose move a replay would not know.
    bool before_admit(VolumeFilter& filter) override;

    // Said once per commit that runs without a journal body (no free run for it, or a map
    // grown past it): a cut of that commit is detected at the next start, not finished.
    // Called on the commit's thread, with no lock held.
    using Notice = void (*)(void* context, const char* text);
    void set_notice(Notice notice, void* context) {
        notice_ = notice;
        notice_context_ = context;
    }

    // Map lock held, from the copy's completion: X's copy from `from` is done. While a
    // journal runs, the step waits for its batch and the place it left stays taken.
    void copied(VolumeFilter& f, const JournalStep& step);

  private:
    enum class Mark { None, Running, Closed };
    using Next = void (Commit::*)(VolumeFilter&, IoRequest&);

    // Journal chains: each holds the step's gate unit in its IoRequest; a failure gives the
    // unit back and the next step tries again.
    void begin_journal(VolumeFilter& f);
    void checkpoint(VolumeFilter& f);
    void close_journal(VolumeFilter& f);
    // No request or buffer for the next transfer: give back what was had, keep the commit's
    // unit of the gate, and try again when the retry timer fires.
    static void retry_later(VolumeFilter& f, IoRequest* io);
    // Map lock held: the map into the record's buffer; false when it outgrew the region.
    bool encode_map(VolumeFilter& f, IoRequest& io, std::uint64_t generation);
    void write_then_flush(VolumeFilter& f, IoRequest& io, std::int64_t offset, std::uint8_t* data,
                          std::uint32_t bytes, Next next);
    static void journal_written(IoRequest& io, NtStatus status, std::size_t bytes);
    static void journal_flushed(void* context, NtStatus status, std::size_t bytes);
    void write_root(VolumeFilter& f, IoRequest& io);
    void root_written(VolumeFilter& f, IoRequest& io);
    bool journaling() const { return mark_ == Mark::Running && root_.region >= 0; }
    // The steps waiting go to the log (a checkpoint when the log is full).
    void log_batch(VolumeFilter& f);
    void batch_written(VolumeFilter& f, IoRequest& io);
    // Map lock held: the places the logged steps left are free again.
    void release_pending(VolumeFilter& f);
    std::int64_t region_offset(const VolumeFilter& f, std::uint32_t region) const;
    // Map lock held: the body's clusters leave the FreeMap again.
    void release_body(VolumeFilter& f);

    // Gate-serialised: only the commit step and its own transfers touch these.
    Mark mark_ = Mark::None;
    CommitMark root_;  // as last written (or being written)
    std::int64_t mark_at_ = -1;
    std::uint32_t capacity_ = 0;  // map entries a region holds
    std::uint32_t step_index_ = 0;
    Next next_ = nullptr;
    std::uint64_t sequence_ = 0;
    std::array<JournalStep, kJournalBatchSteps> pending_{};
    std::size_t pending_count_ = 0;
    std::uint32_t batch_sectors_ = 0;
    bool batch_failing_ = false;  // the latest batch write has not ended well (yet)
    Notice notice_ = nullptr;
    void* notice_context_ = nullptr;
};

}  // namespace zv::drv
