#pragma once
// A whole disk behind one NBD export: its partition table read at open, every NTFS
// partition a volume of its own (letter, control socket, protection header, commit), the
// rest of the disk in an overlay while any of them is protected. A disk without a table
// (one NTFS from byte 0) is served as that one volume, exactly as before; a disk whose table
// cannot be used is served read-only, nothing protected, and its volume says why.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/result.h"
#include "driver/partition_table.h"
#include "host/rest_overlay.h"
#include "host/volume_host.h"

namespace zv::host {

struct DiskConfig {
    std::filesystem::path lower;
    // The volumes' letters in table order; where there are fewer, the next free letters
    // follow the last one. Empty: from C:.
    std::string letters;
    platform::StationPaths paths;
    std::uint32_t sector_size = 0;
    std::uint64_t rest_limit = 256ull << 20;  // bytes the rest of the disk may hold
    std::function<void(const std::string&)> log;
    // Tests only: from the first commit request on, every write to the lower device first
    // waits this long, so a test can cut a commit in its middle. Zero (the default): off.
    std::chrono::milliseconds commit_write_pause{0};
    std::function<void()> on_commit_request;  // made by open() from the pause
};

class DiskHost {
  public:
    // Opens the lower device, finishes a cut commit of the rest, reads the table; starts no
    // thread.
    static Result<std::unique_ptr<DiskHost>, std::string> open(const DiskConfig& config);
    ~DiskHost();
    DiskHost(const DiskHost&) = delete;
    DiskHost& operator=(const DiskHost&) = delete;

    // Brings every volume online and serves their sockets.
    Result<void, std::string> start(bool serve_control);
    void stop();

    std::uint64_t size_bytes() const { return device_->size_bytes(); }
    std::uint32_t sector_size() const { return device_->sector_size(); }
    bool writable() const { return !table_error_; }
    // Lines for the log after start: the table, each volume's state, what to know.
    std::vector<std::string> start_notes();

    NtStatus read(void* buffer, std::uint32_t count, std::uint64_t offset);
    NtStatus write(const void* buffer, std::uint32_t count, std::uint64_t offset);
    NtStatus zero(std::uint32_t count, std::uint64_t offset);
    NtStatus flush();
    NtStatus trim(std::uint32_t count, std::uint64_t offset);

    struct Volume {
        drv::disk::Partition partition;  // offset 0, size of the disk for the single form
        char letter = 0;
        std::unique_ptr<VolumeHost> host;
    };
    const std::vector<Volume>& volumes() const { return volumes_; }
    const drv::disk::Layout& layout() const { return layout_; }
    const RestOverlay* rest() const { return rest_.get(); }
    const std::filesystem::path& rest_journal() const { return journal_; }

    struct Key {
        explicit Key() = default;
    };
    DiskHost(Key, DiskConfig config, std::unique_ptr<drv::BlockDevice> disk);

  private:
    Result<void, std::string> build();
    NtStatus commit_rest(const VolumeHost* committing);
    template <class VolumeOp, class RestOp>
    NtStatus route(std::uint32_t count, std::uint64_t offset, VolumeOp on_volume, RestOp on_rest);
    // route() with one operation for both, called with the volume or the rest.
    template <class Op>
    NtStatus route_bytes(std::uint32_t count, std::uint64_t offset, Op op);

    DiskConfig config_;
    std::unique_ptr<drv::BlockDevice> disk_;  // owned here unless the single volume owns it
    drv::BlockDevice* device_ = nullptr;      // the disk, whoever owns it
    drv::disk::Layout layout_;
    std::optional<drv::disk::TableError> table_error_;
    std::unique_ptr<drv::VolumeLoader> refusing_loader_;
    std::vector<Volume> volumes_;  // by offset
    bool single_ = false;
    std::unique_ptr<RestOverlay> rest_;
    std::filesystem::path journal_;
    std::string finished_note_;
};

}  // namespace zv::host
