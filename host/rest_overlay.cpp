#include "host/rest_overlay.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "base/bytes.h"
#include "base/checked.h"
#include "driver/commit_journal.h"  // crc32
#include "host/device_io.h"

namespace zv::host {

namespace {

constexpr char kMagic[8] = {'Z', 'V', 'R', 'E', 'S', 'T', 'J', '1'};
constexpr std::size_t kHead = 8 + 8 + 4;   // magic, disk size, block count
constexpr std::size_t kBlockHead = 8 + 4;  // offset, length

bool write_all(int fd, const std::uint8_t* p, std::size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

bool sync_folder(const std::filesystem::path& file) {
    const int fd = ::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

std::optional<std::vector<std::uint8_t>> read_whole(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::vector<std::uint8_t> bytes;
    std::uint8_t chunk[65536];
    while (true) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    ::close(fd);
    return bytes;
}

NtStatus write_blocks(drv::BlockDevice& disk, const std::vector<RestBlock>& blocks) {
    for (const RestBlock& b : blocks)
        if (!write_now(disk, b.offset, b.bytes.data(), b.bytes.size()).whole(b.bytes.size()))
            return STATUS_IO_DEVICE_ERROR;
    return flush_now(disk);
}

}  // namespace

std::vector<std::uint8_t> rest_journal_bytes(const std::vector<RestBlock>& blocks,
                                             std::uint64_t disk_size) {
    std::vector<std::uint8_t> out(kHead);
    std::memcpy(out.data(), kMagic, 8);
    store_le64(out.data() + 8, disk_size);
    store_le32(out.data() + 16, static_cast<std::uint32_t>(blocks.size()));
    for (const RestBlock& b : blocks) {
        std::uint8_t head[kBlockHead];
        store_le64(head, b.offset);
        store_le32(head + 8, static_cast<std::uint32_t>(b.bytes.size()));
        out.insert(out.end(), head, head + kBlockHead);
        out.insert(out.end(), b.bytes.begin(), b.bytes.end());
    }
    std::uint8_t crc[4];
    store_le32(crc, drv::crc32(out));
    out.insert(out.end(), crc, crc + 4);
    return out;
}

std::optional<std::vector<RestBlock>> parse_rest_journal(std::span<const std::uint8_t> file,
                                                         std::uint64_t disk_size) {
    if (file.size() < kHead + 4 || std::memcmp(file.data(), kMagic, 8) != 0) return std::nullopt;
    const std::size_t body = file.size() - 4;
    if (drv::crc32(file.first(body)) != load_le32(file.data() + body)) return std::nullopt;
    if (load_le64(file.data() + 8) != disk_size) return std::nullopt;
    const std::uint32_t count = load_le32(file.data() + 16);
    std::vector<RestBlock> blocks;
    std::size_t at = kHead;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (body - at < kBlockHead) return std::nullopt;
        RestBlock b;
        b.offset = load_le64(file.data() + at);
        const std::uint32_t length = load_le32(file.data() + at + 8);
        at += kBlockHead;
        if (length > kRestBlock || body - at < length || !range_within(b.offset, length, disk_size))
            return std::nullopt;
        b.bytes.assign(file.data() + at, file.data() + at + length);
        at += length;
        blocks.push_back(std::move(b));
    }
    if (at != body) return std::nullopt;
    return blocks;
}

RestOverlay::RestOverlay(drv::BlockDevice& disk, std::uint64_t limit)
    : disk_(disk), limit_(limit) {}

void RestOverlay::set_active(bool active) {
    std::lock_guard g(m_);
    active_ = active;
}

bool RestOverlay::active() const {
    std::lock_guard g(m_);
    return active_;
}

std::uint64_t RestOverlay::bytes_held() const {
    std::lock_guard g(m_);
    return blocks_.size() * std::uint64_t(kRestBlock);
}

std::uint32_t RestOverlay::block_length(std::uint64_t block) const {
    const std::uint64_t start = block * kRestBlock;
    const std::uint64_t size = disk_.size_bytes();
    return start >= size
               ? 0
               : static_cast<std::uint32_t>(std::min<std::uint64_t>(kRestBlock, size - start));
}

NtStatus RestOverlay::read(std::uint8_t* buffer, std::uint32_t count, std::uint64_t offset) {
    std::lock_guard g(m_);
    if (!read_now(disk_, offset, buffer, count).whole(count)) return STATUS_IO_DEVICE_ERROR;
    if (!active_ || blocks_.empty()) return STATUS_SUCCESS;
    const std::uint64_t end = offset + count;
    for (auto it = blocks_.lower_bound(offset / kRestBlock);
         it != blocks_.end() && it->first * kRestBlock < end; ++it) {
        const std::uint64_t start = it->first * kRestBlock;
        const std::uint64_t from = std::max(start, offset);
        const std::uint64_t to = std::min<std::uint64_t>(start + it->second.size(), end);
        if (from < to)
            std::memcpy(buffer + (from - offset), it->second.data() + (from - start), to - from);
    }
    return STATUS_SUCCESS;
}

NtStatus RestOverlay::write(const std::uint8_t* buffer, std::uint32_t count, std::uint64_t offset) {
    std::lock_guard g(m_);
    if (!active_)
        return write_now(disk_, offset, buffer, count).whole(count) ? STATUS_SUCCESS
                                                                    : STATUS_IO_DEVICE_ERROR;
    const std::uint64_t end = offset + count;
    for (std::uint64_t block = offset / kRestBlock; block * kRestBlock < end; ++block) {
        const std::uint64_t start = block * kRestBlock;
        auto it = blocks_.find(block);
        if (it == blocks_.end()) {
            if ((blocks_.size() + 1) * std::uint64_t(kRestBlock) > limit_) return STATUS_DISK_FULL;
            std::vector<std::uint8_t> bytes(block_length(block));
            if (!read_now(disk_, start, bytes.data(), bytes.size()).whole(bytes.size()))
                return STATUS_IO_DEVICE_ERROR;
            it = blocks_.emplace(block, std::move(bytes)).first;
        }
        const std::uint64_t from = std::max(start, offset);
        const std::uint64_t to = std::min<std::uint64_t>(start + it->second.size(), end);
        if (from < to)
            std::memcpy(it->second.data() + (from - start), buffer + (from - offset), to - from);
    }
    return STATUS_SUCCESS;
}

NtStatus RestOverlay::commit(const std::filesystem::path& journal) {
    std::lock_guard g(m_);
    if (blocks_.empty()) return STATUS_SUCCESS;
    std::vector<RestBlock> blocks;
    for (const auto& [index, bytes] : blocks_) blocks.push_back({index * kRestBlock, bytes});
    const std::vector<std::uint8_t> file = rest_journal_bytes(blocks, disk_.size_bytes());
    const std::filesystem::path part = journal.string() + ".new";
    const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return STATUS_IO_DEVICE_ERROR;
    const bool written = write_all(fd, file.data(), file.size()) && ::fdatasync(fd) == 0;
    ::close(fd);
    if (!written || ::rename(part.c_str(), journal.c_str()) != 0 || !sync_folder(journal)) {
        ::unlink(part.c_str());
        return STATUS_IO_DEVICE_ERROR;
    }
    // From here on the journal is whole: a cut copy is finished at the next start.
    const NtStatus st = write_blocks(disk_, blocks);
    if (!nt_success(st)) return st;
    ::unlink(journal.c_str());
    sync_folder(journal);
    blocks_.clear();
    return STATUS_SUCCESS;
}

std::optional<std::size_t> RestOverlay::finish_cut_commit(drv::BlockDevice& disk,
                                                          const std::filesystem::path& journal) {
    ::unlink((journal.string() + ".new").c_str());  // never renamed: the commit had not begun
    const auto file = read_whole(journal);
    if (!file) return std::size_t(0);
    const auto blocks = parse_rest_journal(*file, disk.size_bytes());
    if (!blocks || !nt_success(write_blocks(disk, *blocks))) return std::nullopt;
    ::unlink(journal.c_str());
    sync_folder(journal);
    return blocks->size();
}

}  // namespace zv::host
