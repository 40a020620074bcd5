#pragma once
// One volume of a station on Linux: the filter stack over a disk or image, started the way
// Windows brings a volume up (add-device, start, device name, online with the loader run to
// its end, drive-letter link), serving the volume's control socket, and turning the block
// requests of an NBD client into read, write, flush and trim requests through the filter.
// The nbdkit plugin is a thin adapter over this class.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "base/result.h"
#include "driver/volume_filter.h"
#include "driver/volume_loader.h"
#include "driver/volume_stack.h"
#include "host/lower_device.h"
#include "platform/control_server.h"
#include "platform/paths.h"

namespace zv::host {

struct HostConfig {
    std::filesystem::path lower;  // image file, block device or NBD URI
    char letter = 'C';            // A to Z
    platform::StationPaths paths;
    std::uint32_t sector_size = 0;  // 0: the lower device's
    // Where the volume says what an administrator must know while it serves (nbdkit's
    // log); none: not said.
    std::function<void(const std::string&)> log;
    // Tests only: called at every commit request before it is handled (the disk slows its
    // writes from then on, so a test can cut a commit in its middle). None: nothing.
    std::function<void()> on_commit_request;
};

// The name the volume device answers to the mount manager, e.g. "\Device\ZorvikVolumeC".
std::u16string volume_device_name(char letter);
const char* state_name(drv::FilterState state);

class VolumeHost {
  public:
    // Opens (or connects to) the lower disk; starts no thread (nbdkit may still fork after this).
    static Result<std::unique_ptr<VolumeHost>, std::string> open(const HostConfig& config);
    // Over a device already open (a partition of a whole disk).
    static Result<std::unique_ptr<VolumeHost>, std::string> over(
        const HostConfig& config, std::unique_ptr<drv::BlockDevice> device);
    ~VolumeHost();  // stop()
    VolumeHost(const VolumeHost&) = delete;
    VolumeHost& operator=(const VolumeHost&) = delete;

    // Attaches the filter and brings the volume online; the loader has finished when this
    // returns. serve_control: also serve RUN/volumes/X.sock. A message when the filter
    // cannot be attached or the socket cannot be served. A volume that starts Failed is
    // no error here: it runs unprotected, and start_advice() says why.
    Result<void, std::string> start(bool serve_control);
    // Runs before a commit request reaches a Protected volume (the rest of a whole disk
    // goes home first); a failure answers the request and the volume stays as it is.
    void set_before_commit(std::function<NtStatus()> hook) { before_commit_ = std::move(hook); }
    // The loader run at start instead of the NTFS loader; set before start.
    void set_loader(drv::VolumeLoader* loader) { loader_override_ = loader; }
    // Stops serving the socket and removes the filter (nothing is written). Idempotent.
    void stop();

    std::uint64_t size_bytes() const { return device_->size_bytes(); }
    std::uint32_t sector_size() const { return device_->sector_size(); }
    drv::FilterState state() const;
    drv::VolumeFilter* filter() { return stack_ ? &stack_->filter() : nullptr; }
    const std::filesystem::path& socket_path() const { return socket_; }
    // For a volume that started Failed: what its last error means and what to do about
    // it, in one sentence for the log; empty otherwise.
    std::string start_advice();
    // For a volume that can keep no commit journal at all (clusters of one sector): one
    // sentence for the log; empty otherwise.
    std::string journal_advice() const;

    // Block requests through the filter; any byte range inside the volume (partial
    // sectors are read, patched and written whole). The request's status.
    NtStatus read(void* buffer, std::uint32_t count, std::uint64_t offset);
    NtStatus write(const void* buffer, std::uint32_t count, std::uint64_t offset);
    // Zeroes are written like any data, so a protected volume redirects them too.
    NtStatus zero(std::uint32_t count, std::uint64_t offset);
    NtStatus flush();
    NtStatus trim(std::uint32_t count, std::uint64_t offset);

    // One request of the control socket: a device control of the caller's width whose
    // system buffer holds max(input, output) bytes; the caller's events are its handles.
    platform::ServedAnswer control(const platform::ServedRequest& request);

    struct Key {
        explicit Key() = default;
    };
    VolumeHost(Key, HostConfig config, std::unique_ptr<drv::BlockDevice> device);

  private:
    NtStatus transfer(drv::MajorFunction major, std::uint8_t* buffer, std::uint32_t count,
                      std::uint64_t offset);
    NtStatus device_control(std::uint32_t code, std::uint8_t* buffer, std::uint32_t input,
                            std::uint32_t output, std::uint64_t* information = nullptr);

    HostConfig config_;
    std::function<NtStatus()> before_commit_;
    drv::VolumeLoader* loader_override_ = nullptr;
    std::unique_ptr<drv::BlockDevice> device_;
    std::unique_ptr<drv::Pool> pool_;
    drv::NtfsLoader loader_;
    std::unique_ptr<drv::VolumeStack> stack_;
    std::unique_ptr<platform::ControlServer> server_;
    std::filesystem::path socket_;
    // Writes of partial sectors read, patch and write whole ones: one at a time, so two
    // of them that share a sector keep both changes.
    std::mutex partial_write_m_;
    std::mutex stop_m_;
};

}  // namespace zv::host
