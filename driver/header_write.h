#pragma once
// The header write: the ProtectionHeader built from the filter's persisted settings (and the
// reserved bytes read at load), written as one sector at header cluster x cluster size,
// straight to the lower device — the header cluster is never redirected.
#include <cstdint>

#include "base/nt_status.h"

namespace zv::drv {

class VolumeFilter;
class Request;

// Called when the write has finished (after `to_complete`, if any, was completed) with the
// status the write ended in.
using HeaderWriteDone = void (*)(VolumeFilter& filter, NtStatus status, void* context);

// Starts the write. When it finishes, `to_complete` (may be null) is completed with
// STATUS_SUCCESS when at least one sector was written, STATUS_UNSUCCESSFUL with last error
// 0xDF10 when less was written, or the lower device's status with last error 0x97B0
// (detail 1 = that status, detail 2 = 4) when the disk rejects it; the filter's state is
// never changed by a failed header write. `mark_pending` marks `to_complete` pending first.
// Returns STATUS_PENDING, or STATUS_INSUFFICIENT_RESOURCES with last error 0xDF01 (no
// IoRequest), 0xDF02 (no sector buffer) or 0xDF03 (sub-request not built); then nothing
// was completed and `done` is not called.
//
// A rejected write leaves a Protected or Committing volume as it is: going over to passing
// writes straight down while the ExtentMap holds redirected data would make reads of those
// clusters return stale content. The new value stays in memory and the disk keeps the
// previous header, which the next start reads; the caller learns of it from the status.
// A successful write clears a last error that an earlier header write left (0xDF01..0xDF10,
// or 0x97B0 with detail 2 = 4), and no other.
// A filter without a header cluster (never loaded, or its stream just removed) has nowhere
// to write: 0xDF03, nothing is sent.
NtStatus header_write(VolumeFilter& filter, Request* to_complete, bool mark_pending,
                      HeaderWriteDone done = nullptr, void* context = nullptr);

}  // namespace zv::drv
