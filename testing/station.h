#pragma once
// Real processes for end-to-end scenarios: a station's nbdkit with the zorvikdv plugin, an
// nbdfuse export with ntfs-3g on top, and the NTFS tools. Every process is started here,
// kept by pid and ended by pid, and every mount is undone, whatever the test's outcome.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/control_client.h"

namespace zv::e2e {

namespace fs = std::filesystem;

// The first of the tools a scenario needs that this machine lacks, or empty.
std::string missing_tool(const std::vector<std::string>& programs, bool need_fuse);
std::optional<fs::path> find_program(const std::string& name);

// A folder of its own under the system's temporary folder, removed at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Runs a program to its end (killed after the timeout); its exit code, or -1. The output
// holds what it printed, its error output too unless with_errors is false.
int run(const std::vector<std::string>& args, std::string* output = nullptr,
        std::chrono::seconds timeout = std::chrono::seconds(60), bool with_errors = true);

// A started program, ended by its pid at the latest when this object goes.
class Child {
public:
    Child() = default;
    ~Child() { stop(); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // Output goes to log (appended). extra_env: "NAME=value" entries added to ours.
    bool spawn(const std::vector<std::string>& args, const fs::path& log,
               const std::vector<std::string>& extra_env = {});
    bool alive();
    // SIGTERM, then SIGKILL after the grace time; reaps the process. Its exit status.
    int stop(std::chrono::milliseconds grace = std::chrono::seconds(10));
    // Waits for the program to end by itself; false on timeout.
    bool wait_exit(std::chrono::milliseconds timeout);
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int status_ = 0;
};

// One volume of a station: nbdkit in the foreground with the plugin, on a Unix socket.
class Station {
public:
    Station(fs::path image, fs::path dir, char letter = 'C');
    ~Station() { stop(); }
    // A start of the station's volume; true once the control socket answers.
    bool start(std::string* error);
    void stop();
    bool running() { return nbdkit_.alive(); }

    platform::ControlResult call(std::uint32_t code, std::vector<std::uint8_t> input = {},
                                 std::uint32_t output_size = 0,
                                 std::vector<const platform::Event*> events = {});
    // FilterState, or -1 when the request fails.
    int state();
    // ProtectionMode and its argument.
    std::optional<std::pair<std::uint32_t, std::uint64_t>> mode();
    std::uint32_t last_error();

    const fs::path& nbd_socket() const { return nbd_socket_; }
    const fs::path& log() const { return log_; }
    std::string log_tail() const;
    const fs::path& image() const { return image_; }
    platform::StationPaths paths() const;

private:
    fs::path image_;
    fs::path dir_;
    char letter_;
    fs::path nbd_socket_;
    fs::path log_;
    Child nbdkit_;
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
    Child nbdfuse_;
    Child ntfs3g_;
    bool fuse_mounted_ = false;
    bool ntfs_mounted_ = false;
};

bool is_mounted(const fs::path& where);

// Whole-file helpers.
std::vector<std::uint8_t> read_file(const fs::path& p);
std::vector<std::uint8_t> read_part(const fs::path& p, std::uint64_t offset, std::size_t bytes);
bool write_file(const fs::path& p, const std::vector<std::uint8_t>& data);
std::vector<std::uint8_t> pattern(std::size_t bytes, std::uint32_t seed);
std::vector<std::uint8_t> bytes_of(const std::string& s);

// A sparse image of this size formatted by mkntfs (512-byte sectors, 4 KiB clusters).
bool make_ntfs_image(const fs::path& image, std::uint64_t bytes, std::string* error);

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
std::vector<std::uint8_t> used_clusters(const std::vector<std::uint8_t>& image, const ClusterBitmap& bitmap);

}  // namespace zv::e2e
