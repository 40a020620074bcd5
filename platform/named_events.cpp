#include "platform/named_events.h"

#include <fcntl.h>
#include <grp.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/accounts.h"
#include "platform/unique_fd.h"

namespace zv::platform {

namespace {

constexpr std::uint32_t kMagic = 0x5A564556;  // "ZVEV"
constexpr std::uint32_t kVersion = 1;

// The shared file's contents. Only a fully initialised file is ever linked into place, so
// whoever can open the name finds a usable mutex and condition.
struct Shared {
    std::uint32_t magic;
    std::uint32_t version;
    std::uint32_t size;  // sizeof(Shared) of the creator, against a mismatched build
    std::uint32_t manual;
    std::uint32_t state;  // 1 while set; guarded by mutex
    std::uint32_t reserved;
    pthread_mutex_t mutex;  // process-shared, robust
    pthread_cond_t cond;    // process-shared, monotonic clock
};

class SharedEvent final : public NamedEvent {
  public:
    explicit SharedEvent(Shared* s) : s_(s) {}
    ~SharedEvent() override { ::munmap(s_, sizeof(Shared)); }
    SharedEvent(const SharedEvent&) = delete;
    SharedEvent& operator=(const SharedEvent&) = delete;

    void set() override {
        if (!lock()) return;
        s_->state = 1;
        // Everyone wakes; for auto-reset the first to take the lock consumes the set and the
        // others go back to sleep. A signal could be spent on a waiter that was killed.
        ::pthread_cond_broadcast(&s_->cond);
        ::pthread_mutex_unlock(&s_->mutex);
    }

    void reset() override {
        if (!lock()) return;
        s_->state = 0;
        ::pthread_mutex_unlock(&s_->mutex);
    }

    bool wait(std::chrono::milliseconds timeout) override {
        timespec until{};
        if (timeout.count() >= 0) {
            ::clock_gettime(CLOCK_MONOTONIC, &until);
            auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(timeout).count();
            until.tv_sec += static_cast<time_t>(ns / 1'000'000'000);
            until.tv_nsec += static_cast<long>(ns % 1'000'000'000);
            if (until.tv_nsec >= 1'000'000'000) {
                ++until.tv_sec;
                until.tv_nsec -= 1'000'000'000;
            }
        }
        if (!lock()) return false;
        bool got = false;
        for (;;) {
            if (s_->state != 0) {
                if (!s_->manual) s_->state = 0;
                got = true;
                break;
            }
            int rc = timeout.count() >= 0 ? ::pthread_cond_timedwait(&s_->cond, &s_->mutex, &until)
                                          : ::pthread_cond_wait(&s_->cond, &s_->mutex);
            if (rc == EOWNERDEAD) {
                ::pthread_mutex_consistent(&s_->mutex);
            } else if (rc == ETIMEDOUT) {
                got = s_->state != 0;  // set just as the time ran out
                if (got && !s_->manual) s_->state = 0;
                break;
            } else if (rc != 0) {
                ::pthread_mutex_unlock(&s_->mutex);
                return false;
            }
        }
        ::pthread_mutex_unlock(&s_->mutex);
        return got;
    }

    EventReset reset_mode() const override {
        return s_->manual ? EventReset::Manual : EventReset::Auto;
    }

  private:
    // A holder that died leaves the lock to us; the state is one word, always consistent.
    bool lock() {
        int rc = ::pthread_mutex_lock(&s_->mutex);
        if (rc == EOWNERDEAD) {
            ::pthread_mutex_consistent(&s_->mutex);
            return true;
        }
        return rc == 0;
    }

    Shared* s_;
};

// Maps an existing event file; Failed for anything that is not one of ours.
Result<std::unique_ptr<NamedEvent>, NamedEventError> map_event(int fd) {
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        st.st_size < static_cast<off_t>(sizeof(Shared)))
        return Unexpected(NamedEventError::Failed);
    void* p = ::mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) return Unexpected(NamedEventError::Failed);
    auto* s = static_cast<Shared*>(p);
    if (s->magic != kMagic || s->version != kVersion || s->size != sizeof(Shared)) {
        ::munmap(p, sizeof(Shared));
        return Unexpected(NamedEventError::Failed);
    }
    return std::unique_ptr<NamedEvent>(std::make_unique<SharedEvent>(s));
}

// Writes a complete event file under a temporary name in `dir`; its path on success.
std::optional<std::filesystem::path> make_event_file(const std::filesystem::path& dir,
                                                     std::string_view name, EventReset reset,
                                                     bool initially_set, std::string_view group) {
    std::random_device rd;
    std::string tmp_name = ".";
    tmp_name.append(name).append(".new.").append(std::to_string(::getpid()));
    tmp_name.append(".").append(std::to_string(rd()));
    const std::filesystem::path tmp = dir / tmp_name;
    UniqueFd fd(::open(tmp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd) return std::nullopt;
    auto fail = [&] {
        ::unlink(tmp.c_str());
        return std::nullopt;
    };
    if (::ftruncate(fd.get(), sizeof(Shared)) != 0 || ::fchmod(fd.get(), 0660) != 0) return fail();
    if (!group.empty() && ::geteuid() == 0) {
        if (auto gid = group_id(group); gid && ::fchown(fd.get(), 0, *gid) != 0) return fail();
    }
    void* p = ::mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED, fd.get(), 0);
    if (p == MAP_FAILED) return fail();
    auto* s = static_cast<Shared*>(p);
    pthread_mutexattr_t ma;
    pthread_condattr_t ca;
    ::pthread_mutexattr_init(&ma);
    ::pthread_mutexattr_setpshared(&ma, PTHREAD_PROCESS_SHARED);
    ::pthread_mutexattr_setrobust(&ma, PTHREAD_MUTEX_ROBUST);
    ::pthread_condattr_init(&ca);
    ::pthread_condattr_setpshared(&ca, PTHREAD_PROCESS_SHARED);
    ::pthread_condattr_setclock(&ca, CLOCK_MONOTONIC);
    bool ok = ::pthread_mutex_init(&s->mutex, &ma) == 0 && ::pthread_cond_init(&s->cond, &ca) == 0;
    ::pthread_mutexattr_destroy(&ma);
    ::pthread_condattr_destroy(&ca);
    s->manual = reset == EventReset::Manual ? 1 : 0;
    s->state = initially_set ? 1 : 0;
    s->size = sizeof(Shared);
    s->version = kVersion;
    s->magic = kMagic;
    ok = ok && ::msync(p, sizeof(Shared), MS_SYNC) == 0;
    ::munmap(p, sizeof(Shared));
    if (!ok) return fail();
    return tmp;
}

UniqueFd open_existing(const std::filesystem::path& path) {
    return UniqueFd(::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW));
}

}  // namespace

Result<std::unique_ptr<NamedEvent>, NamedEventError> NamedEvent::open_or_create(
    const StationPaths& paths, std::string_view name, EventReset reset, bool initially_set,
    std::string_view group) {
    auto path = paths.event(name);
    if (!path) return Unexpected(NamedEventError::BadName);
    std::error_code ec;
    std::filesystem::create_directories(path->parent_path(), ec);
    // Whoever links first creates the event; the others open what it made.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (UniqueFd fd = open_existing(*path)) return map_event(fd.get());
        if (errno != ENOENT) return Unexpected(NamedEventError::Failed);
        auto tmp = make_event_file(path->parent_path(), name, reset, initially_set, group);
        if (!tmp) return Unexpected(NamedEventError::Failed);
        int rc = ::link(tmp->c_str(), path->c_str());
        int err = errno;
        UniqueFd fd = rc == 0 ? open_existing(*tmp) : UniqueFd();
        ::unlink(tmp->c_str());
        if (rc == 0) {
            if (!fd) return Unexpected(NamedEventError::Failed);
            return map_event(fd.get());
        }
        if (err != EEXIST) return Unexpected(NamedEventError::Failed);
    }
    return Unexpected(NamedEventError::Failed);
}

Result<std::unique_ptr<NamedEvent>, NamedEventError> NamedEvent::open(const StationPaths& paths,
                                                                      std::string_view name) {
    auto path = paths.event(name);
    if (!path) return Unexpected(NamedEventError::BadName);
    UniqueFd fd = open_existing(*path);
    if (!fd) return Unexpected(NamedEventError::Failed);
    return map_event(fd.get());
}

}  // namespace zv::platform
