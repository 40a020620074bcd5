#pragma once
// Named events shared by the processes (and users) of one station: RUN/events/NAME, a small
// shared file holding a process-shared mutex and condition variable. Manual-reset events stay
// set until reset; auto-reset events release one waiter per set.
#include <chrono>
#include <memory>
#include <string_view>

#include "base/result.h"
#include "platform/event.h"
#include "platform/paths.h"

namespace zv::platform {

enum class NamedEventError { BadName, Failed };

class NamedEvent {
  public:
    // Opens the event, creating it with `reset` and `initially_set` if it does not exist
    // yet (an existing event keeps its own reset mode and state). File mode 0660; owned by
    // root and the group given when we are root and the group exists. Concurrent creators
    // end up sharing one event: only a fully initialised file is linked into place.
    static Result<std::unique_ptr<NamedEvent>, NamedEventError> open_or_create(
        const StationPaths& paths, std::string_view name, EventReset reset,
        bool initially_set = false, std::string_view group = {});
    // Opens an existing event only.
    static Result<std::unique_ptr<NamedEvent>, NamedEventError> open(const StationPaths& paths,
                                                                     std::string_view name);
    virtual ~NamedEvent() = default;

    virtual void set() = 0;
    virtual void reset() = 0;
    // True when set within the timeout (negative: no limit). Auto-reset: consumes the set.
    virtual bool wait(std::chrono::milliseconds timeout) = 0;
    virtual EventReset reset_mode() const = 0;
};

}  // namespace zv::platform
