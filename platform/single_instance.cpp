#include "platform/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace zv::platform {

Result<InstanceLock, InstanceError> InstanceLock::acquire(const std::filesystem::path& file) {
    // O_NOFOLLOW: in a shared /tmp a planted link must not make us open someone else's file.
    UniqueFd fd(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd) return Unexpected(InstanceError::Failed);
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
        return Unexpected(errno == EWOULDBLOCK ? InstanceError::AlreadyRunning
                                               : InstanceError::Failed);
    return InstanceLock(std::move(fd));
}

std::filesystem::path instance_lock_path(std::string_view name) {
    const std::string file(name);
    if (const char* dir = std::getenv("XDG_RUNTIME_DIR"); dir && *dir)
        return std::filesystem::path(dir) / (file + ".lock");
    return std::filesystem::path("/tmp") / (file + "-" + std::to_string(::getuid()) + ".lock");
}

}  // namespace zv::platform
