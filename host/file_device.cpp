#include "host/file_device.h"

#include <fcntl.h>
#include <linux/falloc.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace zv::host {

namespace {

struct Moved {
    NtStatus status = STATUS_SUCCESS;
    std::size_t bytes = 0;
};

// Runs one pread or pwrite (`call(bytes moved so far)`) until `length` bytes have moved.
// End of file inside the volume (the image shrank under us) or a write that takes nothing
// ends it short: the request then fails rather than inventing data or spinning.
template <class Call>
Moved move_all(std::size_t length, Call call) {
    Moved m;
    while (m.bytes < length) {
        const ssize_t n = call(m.bytes);
        if (n < 0) {
            if (errno == EINTR) continue;
            m.status = status_from_errno(errno);
            break;
        }
        if (n == 0) break;
        m.bytes += static_cast<std::size_t>(n);
    }
    return m;
}

}  // namespace

NtStatus status_from_errno(int err) {
    switch (err) {
        case ENOSPC:
        case EDQUOT:
            return STATUS_DISK_FULL;
        case ENOMEM:
            return STATUS_INSUFFICIENT_RESOURCES;
        case EINVAL:
            return STATUS_INVALID_PARAMETER;
        default:
            return STATUS_IO_DEVICE_ERROR;
    }
}

Result<std::unique_ptr<FileDevice>, std::string> FileDevice::open(const std::filesystem::path& path,
                                                                  std::uint32_t sector_size,
                                                                  std::u16string device_name) {
    auto fail = [&](const std::string& what) { return Unexpected(path.string() + ": " + what); };
    if (sector_size != 0 && !valid_sector_size(sector_size))
        return fail("sector size must be a power of two from 512 to 65536");
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return fail(std::strerror(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int e = errno;
        ::close(fd);
        return fail(std::strerror(e));
    }
    const bool block = S_ISBLK(st.st_mode);
    std::uint64_t size = 0;
    std::uint32_t own_sector = 512;
    if (block) {
        int ss = 0;
        if (::ioctl(fd, BLKGETSIZE64, &size) != 0 || ::ioctl(fd, BLKSSZGET, &ss) != 0) {
            const int e = errno;
            ::close(fd);
            return fail(std::strerror(e));
        }
        own_sector = static_cast<std::uint32_t>(ss);
    } else if (S_ISREG(st.st_mode)) {
        size = static_cast<std::uint64_t>(st.st_size);
    } else {
        ::close(fd);
        return fail("neither a regular file nor a block device");
    }
    const std::uint32_t sector = sector_size ? sector_size : own_sector;
    if (!valid_sector_size(sector)) {
        ::close(fd);
        return fail("unusable sector size " + std::to_string(sector));
    }
    size -= size % sector;
    if (size == 0) {
        ::close(fd);
        return fail("smaller than one sector");
    }
    return std::make_unique<FileDevice>(Key{}, fd, block, sector, size, std::move(device_name));
}

FileDevice::FileDevice(Key, int fd, bool block_device, std::uint32_t sector_size,
                       std::uint64_t size, std::u16string name)
    : LowerDevice(std::move(name), sector_size, size), fd_(fd), block_device_(block_device) {}

FileDevice::~FileDevice() { ::close(fd_); }

void FileDevice::read(std::uint64_t offset, std::uint8_t* buffer, std::size_t length,
                      drv::IoCompletion done, void* context) {
    length = within_disk(size_bytes(), offset, length);
    const Moved m = move_all(length, [&](std::size_t at) {
        return ::pread(fd_, buffer + at, length - at, static_cast<off_t>(offset + at));
    });
    done(context, m.status, m.bytes);
}

void FileDevice::write(std::uint64_t offset, const std::uint8_t* buffer, std::size_t length,
                       drv::IoCompletion done, void* context) {
    length = within_disk(size_bytes(), offset, length);
    if (const auto pause = write_pause_ms_.load(); pause > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(pause));
    const Moved m = move_all(length, [&](std::size_t at) {
        return ::pwrite(fd_, buffer + at, length - at, static_cast<off_t>(offset + at));
    });
    done(context, m.status, m.bytes);
}

NtStatus FileDevice::sync() {
    return ::fdatasync(fd_) == 0 ? STATUS_SUCCESS : status_from_errno(errno);
}

NtStatus FileDevice::discard(std::uint64_t offset, std::uint64_t length) {
    if (block_device_) {
        // A block device discards whole sectors only; what lies outside them stays.
        const std::uint64_t ss = sector_size();
        const std::uint64_t first = (offset + ss - 1) / ss * ss;
        const std::uint64_t end = (offset + length) / ss * ss;
        if (end <= first) return STATUS_SUCCESS;
        std::uint64_t range[2] = {first, end - first};
        if (::ioctl(fd_, BLKDISCARD, &range) != 0 && errno != EOPNOTSUPP)
            return status_from_errno(errno);
        return STATUS_SUCCESS;
    }
    if (::fallocate(fd_, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(offset),
                    static_cast<off_t>(length)) != 0 &&
        errno != EOPNOTSUPP)
        return status_from_errno(errno);
    return STATUS_SUCCESS;
}

}  // namespace zv::host
