#include "platform/private_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/accounts.h"
#include "platform/unique_fd.h"

namespace zv::platform {
namespace fs = std::filesystem;

namespace {

std::string failed(const fs::path& p, const char* what) {
    return p.string() + ": " + what + ": " + std::strerror(errno);
}

}  // namespace

Result<void, std::string> write_private_file(const fs::path& file,
                                             const std::vector<std::uint8_t>& bytes,
                                             std::string_view group) {
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    if (ec) return Unexpected(file.parent_path().string() + ": " + ec.message());
    const fs::path tmp = file.string() + ".zvtmp";
    ::unlink(tmp.c_str());
    UniqueFd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0640));
    if (!fd) return Unexpected(failed(tmp, "open"));
    // The mode is fixed whatever the umask; the group is best effort (only root may give a
    // file to a group it is not in, and a test root has no such group).
    ::fchmod(fd.get(), 0640);
    if (const auto gid = group_id(group)) {
        if (::fchown(fd.get(), static_cast<uid_t>(-1), *gid) != 0 && errno != EPERM)
            return Unexpected(failed(tmp, "chown"));
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const std::string e = failed(tmp, "write");
            ::unlink(tmp.c_str());
            return Unexpected(e);
        }
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd.get()) != 0) {
        const std::string e = failed(tmp, "fsync");
        ::unlink(tmp.c_str());
        return Unexpected(e);
    }
    fd.reset();
    if (::rename(tmp.c_str(), file.c_str()) != 0) {
        const std::string e = failed(file, "rename");
        ::unlink(tmp.c_str());
        return Unexpected(e);
    }
    UniqueFd dir(::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir) ::fsync(dir.get());
    return {};
}

Result<std::vector<std::uint8_t>, std::string> read_private_file(const fs::path& file,
                                                                 std::size_t limit) {
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd) return Unexpected(failed(file, "open"));
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return Unexpected(failed(file, "stat"));
    if (!S_ISREG(st.st_mode)) return Unexpected(file.string() + ": not a regular file");
    if (st.st_mode & 0007) return Unexpected(file.string() + ": readable by others");
    if (static_cast<std::uint64_t>(st.st_size) > limit)
        return Unexpected(file.string() + ": larger than expected");
    std::vector<std::uint8_t> out(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    while (done < out.size()) {
        const ssize_t n = ::read(fd.get(), out.data() + done, out.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Unexpected(failed(file, "read"));
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    out.resize(done);
    return out;
}

}  // namespace zv::platform
