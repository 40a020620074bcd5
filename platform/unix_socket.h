#pragma once
// Unix stream sockets by path: listen, accept, connect, and whole sends and receives with
// deadlines that may carry descriptors along (SCM_RIGHTS). Knows nothing of what travels.
#include <sys/types.h>
#include <sys/un.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "platform/deadline.h"
#include "platform/unique_fd.h"

namespace zv::platform {

// The most descriptors one message may carry; more are cut off by the receiver.
inline constexpr std::size_t kMaxPassedFds = 16;

// A listening socket bound to a path. Closing it removes the path, but only while the
// path still names this socket: a newer server may have taken the name since.
class UnixListener {
  public:
    // Creates the folder if needed and replaces a socket file nobody serves any more.
    // Fails (with a message naming the path) when the path is empty or too long, names
    // something that is not a socket, is served by a live process, or cannot be bound.
    static Result<UnixListener, std::string> listen(const std::filesystem::path& path,
                                                    int backlog = 64);

    UnixListener(UnixListener&& o) noexcept;
    UnixListener& operator=(UnixListener&& o) noexcept;
    ~UnixListener() { close(); }

    int fd() const { return fd_.get(); }
    const std::filesystem::path& path() const { return path_; }
    // The next waiting connection (close-on-exec); invalid with errno set when none.
    UniqueFd accept() const;
    void close();

  private:
    UnixListener(UniqueFd fd, std::filesystem::path path, dev_t dev, ino_t ino);
    UniqueFd fd_;
    std::filesystem::path path_;
    dev_t dev_ = 0;
    ino_t ino_ = 0;
};

// A connected socket, or the errno of the failure (ENOENT: nobody ever listened there,
// ECONNREFUSED: a socket file left behind by a server that is gone).
Result<UniqueFd, int> unix_connect(const std::filesystem::path& path);

// The address of a socket file; false for an empty path or one too long for sun_path.
bool unix_address(const std::filesystem::path& path, sockaddr_un& addr);

// Waits until fd is readable or hung up. False at the deadline, on an error, or when
// stop_fd (ignored when negative) becomes readable first.
bool wait_readable(int fd, Deadline deadline, int stop_fd = -1);

// Reads exactly buf.size() bytes. When fds is given, descriptors arriving with them are
// appended to it, and an invalid entry marks descriptors the kernel had to cut off.
// False at the deadline, on stop_fd, an error, or the end of the stream.
bool recv_exact(int fd, std::span<std::uint8_t> buf, Deadline deadline, int stop_fd = -1,
                std::vector<UniqueFd>* fds = nullptr);

// Sends every byte; the descriptors go with the first part. False when the peer is gone,
// at the deadline, or with more than kMaxPassedFds descriptors. Never raises SIGPIPE.
bool send_all(int fd, std::span<const std::uint8_t> bytes, std::span<const int> fds = {},
              Deadline deadline = std::nullopt);

}  // namespace zv::platform
