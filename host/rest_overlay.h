#pragma once
// The rest of a whole disk (its tables, the EFI and recovery partitions, the gaps) while a
// volume of it is protected: writes there are kept in memory, in blocks of 4 KiB, and a
// restart drops them. A commit writes them home through a journal file outside the disk,
// so a commit cut short is finished at the next start.
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "base/nt_status.h"
#include "driver/block_device.h"

namespace zv::host {

inline constexpr std::uint32_t kRestBlock = 4096;

struct RestBlock {
    std::uint64_t offset = 0;  // bytes on the disk
    std::vector<std::uint8_t> bytes;
};

// The journal file: its blocks, or nothing when it is not one whole journal of a disk of
// `disk_size` bytes (torn, foreign, or for another disk). Never reads past `file`.
std::optional<std::vector<RestBlock>> parse_rest_journal(std::span<const std::uint8_t> file,
                                                         std::uint64_t disk_size);
std::vector<std::uint8_t> rest_journal_bytes(const std::vector<RestBlock>& blocks,
                                             std::uint64_t disk_size);

class RestOverlay {
  public:
    // limit: bytes the overlay may hold; a write that needs more fails as a full disk.
    RestOverlay(drv::BlockDevice& disk, std::uint64_t limit);

    void set_active(bool active);
    bool active() const;
    NtStatus read(std::uint8_t* buffer, std::uint32_t count, std::uint64_t offset);
    NtStatus write(const std::uint8_t* buffer, std::uint32_t count, std::uint64_t offset);
    std::uint64_t bytes_held() const;

    // Writes every held block home and empties the overlay: journal written and synced
    // beside `journal`, renamed into place, blocks copied, disk flushed, journal removed.
    NtStatus commit(const std::filesystem::path& journal);
    // A journal left by a commit cut short is finished on `disk`; the number of blocks
    // written home, 0 without a journal; nothing when one is there but cannot be used
    // (it is then left for the administrator).
    static std::optional<std::size_t> finish_cut_commit(drv::BlockDevice& disk,
                                                        const std::filesystem::path& journal);

  private:
    std::uint32_t block_length(std::uint64_t block) const;

    drv::BlockDevice& disk_;
    std::uint64_t limit_;
    mutable std::mutex m_;
    bool active_ = false;
    std::map<std::uint64_t, std::vector<std::uint8_t>> blocks_;  // block index -> bytes
};

}  // namespace zv::host
