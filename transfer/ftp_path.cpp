#include "transfer/ftp_path.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace zv::platform::ftp {

namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

int last_errno() { return errno != 0 ? errno : EIO; }

std::atomic<unsigned> upload_counter{0};

}  // namespace

Result<std::string, PathError> resolve(std::string_view cwd, std::string_view argument) {
    if (argument.find('\0') != std::string_view::npos || cwd.find('\0') != std::string_view::npos)
        return Unexpected(PathError::NulByte);
    std::vector<std::string_view> parts;
    auto walk = [&](std::string_view path) -> bool {
        while (!path.empty()) {
            std::size_t n = 0;
            while (n < path.size() && !is_separator(path[n])) ++n;
            const auto part = path.substr(0, n);
            path.remove_prefix(n < path.size() ? n + 1 : n);
            if (part.empty() || part == ".") continue;
            if (part == "..") {
                if (parts.empty()) return false;
                parts.pop_back();
                continue;
            }
            parts.push_back(part);
        }
        return true;
    };
    if (argument.empty() || !is_separator(argument.front()))
        if (!walk(cwd)) return Unexpected(PathError::OutsideRoot);
    if (!walk(argument)) return Unexpected(PathError::OutsideRoot);
    std::string out;
    for (auto p : parts) out.append("/").append(p);
    return out.empty() ? std::string("/") : out;
}

std::string below_root(std::string_view resolved) {
    while (!resolved.empty() && resolved.front() == '/') resolved.remove_prefix(1);
    return resolved.empty() ? std::string(".") : std::string(resolved);
}

std::string last_name(std::string_view resolved) {
    const auto slash = resolved.rfind('/');
    return std::string(slash == std::string_view::npos ? resolved : resolved.substr(slash + 1));
}

// ---- The root --------------------------------------------------------------------------

Result<UniqueFd, int> Root::open_root() const {
    if (folder_.empty()) return Unexpected(ENOENT);
    UniqueFd fd(::open(folder_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!fd) return Unexpected(last_errno());
    return fd;
}

Result<UniqueFd, int> Root::open_beneath(std::string_view resolved, int flags) const {
    auto root = open_root();
    if (!root) return Unexpected(root.error());
    const std::string below = below_root(resolved);
    open_how how{};
    // openat2 refuses flags that do not apply, such as O_NOCTTY with O_PATH.
    const int extra = (flags & O_PATH) ? 0 : O_NOCTTY;
    how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC | extra);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    const long fd = ::syscall(SYS_openat2, root->get(), below.c_str(), &how, sizeof how);
    if (fd < 0) return Unexpected(last_errno());
    return UniqueFd(static_cast<int>(fd));
}

Result<UniqueFd, int> Root::open_parent(std::string_view resolved, std::string& name) const {
    name = last_name(resolved);
    if (name.empty()) return Unexpected(EISDIR);  // the root itself
    const auto slash = resolved.rfind('/');
    const std::string_view parent = slash == 0 ? std::string_view("/") : resolved.substr(0, slash);
    return open_beneath(parent, O_PATH | O_DIRECTORY);
}

Result<UniqueFd, int> Root::open_file(std::string_view resolved) const {
    // Non-blocking: a FIFO in the tree must not hang the session on open.
    auto fd = open_beneath(resolved, O_RDONLY | O_NONBLOCK);
    if (!fd) return fd;
    struct stat st {};
    if (::fstat(fd->get(), &st) != 0) return Unexpected(last_errno());
    if (S_ISDIR(st.st_mode)) return Unexpected(EISDIR);
    if (!S_ISREG(st.st_mode)) return Unexpected(EINVAL);
    return fd;
}

Result<UniqueFd, int> Root::open_directory(std::string_view resolved) const {
    return open_beneath(resolved, O_RDONLY | O_DIRECTORY);
}

Result<struct stat, int> Root::status(std::string_view resolved) const {
    auto fd = open_beneath(resolved, O_PATH);
    if (!fd) return Unexpected(fd.error());
    struct stat st {};
    if (::fstat(fd->get(), &st) != 0) return Unexpected(last_errno());
    return st;
}

Result<void, int> Root::make_directories(std::string_view resolved) const {
    auto root = open_root();
    if (!root) return Unexpected(root.error());
    std::string prefix;
    UniqueFd parent = std::move(*root);
    std::string_view rest = resolved;
    while (!rest.empty()) {
        while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
        if (rest.empty()) break;
        const auto slash = rest.find('/');
        const std::string name(rest.substr(0, slash));
        rest.remove_prefix(slash == std::string_view::npos ? rest.size() : slash);
        // One plain name below a folder already known to lie inside the root.
        if (::mkdirat(parent.get(), name.c_str(), 0755) != 0 && errno != EEXIST)
            return Unexpected(last_errno());
        prefix += "/" + name;
        auto next = open_beneath(prefix, O_PATH | O_DIRECTORY);
        if (!next) return Unexpected(next.error());
        parent = std::move(*next);
    }
    return {};
}

Result<void, int> Root::remove_file(std::string_view resolved) const {
    std::string name;
    auto dir = open_parent(resolved, name);
    if (!dir) return Unexpected(dir.error());
    if (::unlinkat(dir->get(), name.c_str(), 0) != 0) return Unexpected(last_errno());
    return {};
}

Result<Root::Upload, int> Root::begin_upload(std::string_view resolved) const {
    std::string name;
    auto dir = open_parent(resolved, name);
    if (!dir) return Unexpected(dir.error());
    struct stat st {};
    if (::fstatat(dir->get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
        return Unexpected(EISDIR);
    for (int attempt = 0; attempt < 16; ++attempt) {
        // Short, whatever the final name's length; hidden from listings by the dot.
        const std::string temp = ".zvftp-" + std::to_string(::getpid()) + "-" +
                                 std::to_string(upload_counter.fetch_add(1)) + ".part";
        UniqueFd file(::openat(dir->get(), temp.c_str(),
                               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (file) return Upload(std::move(*dir), std::move(file), temp, name);
        if (errno != EEXIST) return Unexpected(last_errno());
    }
    return Unexpected(EEXIST);
}

// ---- Upload ----------------------------------------------------------------------------

Root::Upload::Upload(UniqueFd dir, UniqueFd file, std::string temp_name, std::string final_name)
    : dir_(std::move(dir)),
      file_(std::move(file)),
      temp_name_(std::move(temp_name)),
      final_name_(std::move(final_name)) {}

Root::Upload::~Upload() { discard(); }

Root::Upload& Root::Upload::operator=(Upload&& o) noexcept {
    if (this != &o) {
        discard();
        dir_ = std::move(o.dir_);
        file_ = std::move(o.file_);
        temp_name_ = std::move(o.temp_name_);
        final_name_ = std::move(o.final_name_);
    }
    return *this;
}

Result<void, int> Root::Upload::write(const char* data, std::size_t n) {
    if (!file_) return Unexpected(EBADF);
    while (n > 0) {
        const ssize_t w = ::write(file_.get(), data, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return Unexpected(last_errno());
        }
        data += w;
        n -= static_cast<std::size_t>(w);
    }
    return {};
}

Result<void, int> Root::Upload::commit() {
    if (!file_) return Unexpected(EBADF);
    if (::fsync(file_.get()) != 0) {
        const int e = last_errno();
        discard();
        return Unexpected(e);
    }
    file_.reset();
    if (::renameat(dir_.get(), temp_name_.c_str(), dir_.get(), final_name_.c_str()) != 0) {
        const int e = last_errno();
        discard();
        return Unexpected(e);
    }
    temp_name_.clear();
    dir_.reset();
    return {};
}

void Root::Upload::discard() {
    file_.reset();
    if (dir_ && !temp_name_.empty()) ::unlinkat(dir_.get(), temp_name_.c_str(), 0);
    temp_name_.clear();
    dir_.reset();
}

}  // namespace zv::platform::ftp
