#include "platform/child_files.h"

namespace zv::platform {

ChildFiles::ChildFiles() { ::posix_spawn_file_actions_init(&fa_); }

ChildFiles::~ChildFiles() { ::posix_spawn_file_actions_destroy(&fa_); }

void ChildFiles::open(int fd, const char* path, int flags) {
    ::posix_spawn_file_actions_addopen(&fa_, fd, path, flags, 0);
}

void ChildFiles::dup2(int from, int to) { ::posix_spawn_file_actions_adddup2(&fa_, from, to); }

void ChildFiles::chdir(const char* dir) { ::posix_spawn_file_actions_addchdir_np(&fa_, dir); }

const posix_spawn_file_actions_t* ChildFiles::get() {
    // glibc does this with close_range and falls back to /proc/self/fd; a child where
    // neither works is not started at all.
    if (!closed_) ::posix_spawn_file_actions_addclosefrom_np(&fa_, 3);
    closed_ = true;
    return &fa_;
}

}  // namespace zv::platform
