#pragma once
// One running copy of a program per user: an exclusive flock on a lock file in the user's
// runtime directory. The lock goes with the process, so a crashed copy never blocks the
// next start.
#include <filesystem>
#include <string_view>

#include "base/result.h"
#include "platform/unique_fd.h"

namespace zv::platform {

enum class InstanceError {
    AlreadyRunning,  // another process holds the lock
    Failed,          // the lock file cannot be made or opened
};

class InstanceLock {
  public:
    // Takes the lock on `file` (made when missing), without waiting.
    static Result<InstanceLock, InstanceError> acquire(const std::filesystem::path& file);
    InstanceLock(InstanceLock&&) noexcept = default;
    InstanceLock& operator=(InstanceLock&&) noexcept = default;

  private:
    explicit InstanceLock(UniqueFd fd) : fd_(std::move(fd)) {}
    UniqueFd fd_;
};

// $XDG_RUNTIME_DIR/NAME.lock; without that variable /tmp/NAME-UID.lock.
std::filesystem::path instance_lock_path(std::string_view name);

}  // namespace zv::platform
