#pragma once
// Real processes for end-to-end scenarios: a station's nbdkit with the zorvikdv plugin, an
// nbdfuse export with ntfs-3g on top, and the NTFS tools. Every process is started here,
// kept by pid and ended by pid, and every mount is undone, whatever the test's outcome.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/control_client.h"
#include "platform/event.h"
#include "testing/files.h"
#include "testing/image_tools.h"
#include "testing/process.h"
#include "testing/temp_dir.h"
#include "testing/tools.h"

namespace zv::e2e {

namespace fs = std::filesystem;

// The plugin as built, and what nbdkit needs in its environment to load it (the sanitizer
// runtime of a sanitized build).
const char* plugin_path();
std::vector<std::string> plugin_env();

// One volume of a station: nbdkit in the foreground with the plugin, on a Unix socket.
class Station {
  public:
    Station(fs::path image, fs::path dir, char letter = 'C');
    ~Station() { stop(); }
    // A start of the station's volume; true once the control socket answers.
    bool start(std::string* error);
    // More of the plugin's key=value arguments for the starts from now on.
    void set_plugin_args(std::vector<std::string> args) { plugin_args_ = std::move(args); }
    void stop();
    bool running() { return nbdkit_.alive(); }
    pid_t pid() const { return nbdkit_.pid(); }

    platform::ControlResult call(std::uint32_t code, std::vector<std::uint8_t> input = {},
                                 std::uint32_t output_size = 0,
                                 std::vector<const platform::Event*> events = {});
    // FilterState, or -1 when the request fails.
    int state();
    // ProtectionMode and its argument.
    std::optional<std::pair<std::uint32_t, std::uint64_t>> mode();
    std::uint32_t last_error();
    // From its next start on, each write of a commit waits `pause` (0: off): a commit long
    // enough to be cut in its middle.
    void slow_commit(std::chrono::milliseconds pause) { commit_pause_ = pause; }

    const fs::path& nbd_socket() const { return nbd_socket_; }
    const fs::path& log() const { return log_; }
    std::string log_tail() const;
    const fs::path& image() const { return image_; }
    platform::StationPaths paths() const;

  private:
    fs::path image_;
    fs::path dir_;
    char letter_;
    std::vector<std::string> plugin_args_;
    fs::path nbd_socket_;
    fs::path log_;
    std::chrono::milliseconds commit_pause_{0};
    test::Child nbdkit_;
};

// The volume's NBD export as a file (nbdfuse) with the NTFS file system on it (ntfs-3g).
class Mount {
  public:
    Mount(fs::path nbd_socket, fs::path dir);
    ~Mount() { unmount(); }
    bool mount(bool read_only, std::string* error);
    // Unmounts the file system, then the export; ends both programs. False when either
    // needed force.
    bool unmount();
    const fs::path& root() const { return mnt_; }

  private:
    fs::path socket_;
    fs::path dir_;
    fs::path nbd_dir_;
    fs::path mnt_;
    test::Child nbdfuse_;
    test::Child ntfs3g_;
    bool fuse_mounted_ = false;
    bool ntfs_mounted_ = false;
};

// The volume's cluster bitmap as ntfs-3g's tools read it, and the cluster size.
struct ClusterBitmap {
    std::uint32_t cluster_size = 0;
    std::vector<std::uint8_t> bits;
    bool used(std::uint64_t cluster) const {
        return cluster / 8 < bits.size() && ((bits[cluster / 8] >> (cluster % 8)) & 1);
    }
};
std::optional<ClusterBitmap> read_cluster_bitmap(const fs::path& image);
// The image with every cluster that is free in `bitmap` zeroed: what the volume's file
// system can see of it.
std::vector<std::uint8_t> used_clusters(const std::vector<std::uint8_t>& image,
                                        const ClusterBitmap& bitmap);

}  // namespace zv::e2e
