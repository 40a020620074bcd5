#pragma once
// The descriptors of every child the platform starts. Sockets and files the parent opened
// without close-on-exec (Asio's, for one) must not live on in a program we start: a restart
// command would keep the service's ports bound and the new service could not listen. So a
// child gets what its caller sets up for 0, 1 and 2, and every descriptor above is closed
// just before exec (close_range, or a walk over /proc/self/fd where the kernel lacks it).
#include <spawn.h>

namespace zv::platform {

class ChildFiles {
  public:
    ChildFiles();
    ~ChildFiles();
    ChildFiles(const ChildFiles&) = delete;
    ChildFiles& operator=(const ChildFiles&) = delete;

    // Each is done in the child in the order given, before the closing.
    void open(int fd, const char* path, int flags);
    void dup2(int from, int to);
    void chdir(const char* dir);

    // The actions for posix_spawn, ending with "close everything above 2". Nothing may be
    // added after this.
    const posix_spawn_file_actions_t* get();

  private:
    posix_spawn_file_actions_t fa_;
    bool closed_ = false;
};

}  // namespace zv::platform
