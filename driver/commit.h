#pragma once
// The commit of a protected volume: every Extent's data is copied to the clusters it
// belongs to, 16 clusters per transfer pair through the commit buffer, one Extent per step,
// with the file system's waiting requests running between steps. Where Extents block each
// other one is first moved to fresh free space. Ends Passthrough with an empty map
// (EvCommitDone) or, when nothing can move any more, Protected again (EvCommitAborted).
#include <cstdint>

#include "driver/io_request.h"
#include "driver/volume_filter.h"

namespace zv::drv {

// Clusters moved by one transfer pair of a commit copy.
inline constexpr std::int64_t kCommitChunkClusters = 16;

class Commit final : public CommitHandler {
public:
    // From the gate DPC while Committing and nothing waits; owns the DPC's gate unit and
    // passes it to the copy it starts, keeps it for a retry, or gives it back at the end.
    void commit_step(VolumeFilter& filter) override;

private:
    enum class Mark { None, Running, Closed };
    // Writes the commit mark (Running or Idle) with the step's gate unit; the next step
    // follows when it is on the disk.
    void write_mark(VolumeFilter& filter, std::int64_t offset, bool running);
    static void mark_written(IoRequest& io, NtStatus status, std::size_t bytes);

    // Gate-serialised: only the commit step and its own transfers touch these.
    Mark mark_ = Mark::None;
    bool mark_running_in_flight_ = false;
    std::uint64_t sequence_ = 0;
};

}  // namespace zv::drv
