#include "testing/station.h"

#include <algorithm>
#include <cstring>
#include <fstream>

#include "base/bytes.h"
#include "driver/control_codes.h"

namespace zv::e2e {

using namespace std::chrono_literals;
using namespace zv::test;

// --- Station --------------------------------------------------------------------------------

Station::Station(fs::path image, fs::path dir, char letter)
    : image_(std::move(image)),
      dir_(std::move(dir)),
      letter_(letter),
      nbd_socket_(dir_ / "nbd.sock"),
      log_(dir_ / "nbdkit.log") {
    fs::create_directories(dir_ / "root" / "run");
}

std::vector<std::string> plugin_env() {
    std::vector<std::string> env;
    // A sanitized plugin needs its runtime loaded first into the uninstrumented nbdkit.
    const std::string asan_runtime = ZV_ASAN_RUNTIME;
    if (!asan_runtime.empty()) {
        env.push_back("LD_PRELOAD=" + asan_runtime);
        env.push_back("ASAN_OPTIONS=detect_leaks=0:abort_on_error=1");
    }
    return env;
}

const char* plugin_path() { return ZV_PLUGIN_PATH; }

platform::StationPaths Station::paths() const {
    return platform::StationPaths{dir_ / "root", dir_ / "root" / "run"};
}

bool Station::start(std::string* error) {
    stop();
    std::error_code ec;
    fs::remove(nbd_socket_, ec);
    const auto control = *paths().volume_socket(letter_);
    fs::remove(control, ec);
    std::vector<std::string> env = plugin_env();
    if (commit_pause_.count() > 0)
        env.push_back("ZV_TEST_COMMIT_WRITE_PAUSE_MS=" + std::to_string(commit_pause_.count()));
    std::vector<std::string> args = {"nbdkit",
                                     "-f",
                                     "--unix",
                                     nbd_socket_.string(),
                                     ZV_PLUGIN_PATH,
                                     "lower=" + image_.string(),
                                     std::string("letter=") + letter_,
                                     "root=" + paths().root.string(),
                                     "run=" + paths().run.string()};
    args.insert(args.end(), plugin_args_.begin(), plugin_args_.end());
    if (!nbdkit_.spawn(args, log_, env)) {
        if (error) *error = "nbdkit cannot be started";
        return false;
    }
    const bool up = wait_until(
        [&] { return !nbdkit_.alive() || (fs::exists(control) && fs::exists(nbd_socket_)); }, 20s);
    if (!up || !nbdkit_.alive()) {
        if (error) *error = "nbdkit did not come up: " + log_tail();
        nbdkit_.stop();
        return false;
    }
    return true;
}

void Station::stop() { nbdkit_.stop(); }

std::string Station::log_tail() const {
    std::ifstream in(log_);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return all.size() > 2000 ? all.substr(all.size() - 2000) : all;
}

platform::ControlResult Station::call(std::uint32_t code, std::vector<std::uint8_t> input,
                                      std::uint32_t output_size,
                                      std::vector<const platform::Event*> events) {
    platform::SocketVolumeControl control(paths(), 30s);
    platform::ControlRequest r;
    r.code = code;
    r.input = std::move(input);
    r.output_size = output_size;
    r.events = std::move(events);
    return control.call(std::string(1, letter_) + ":", r);
}

int Station::state() {
    const auto r = call(ctl::kGetState, {}, 4);
    if (!r.ok() || r.output.size() < 4) return -1;
    return static_cast<int>(load_le32(r.output.data()));
}

std::optional<std::pair<std::uint32_t, std::uint64_t>> Station::mode() {
    const auto r = call(ctl::kGetMode, {}, 12);
    if (!r.ok() || r.output.size() < 12) return std::nullopt;
    const std::uint64_t arg = load_le64(r.output.data() + 4);
    return std::make_pair(load_le32(r.output.data()), arg);
}

std::uint32_t Station::last_error() {
    const auto r = call(ctl::kGetLastError, {}, 4);
    if (!r.ok() || r.output.size() < 4) return 0xFFFFFFFF;
    return load_le32(r.output.data());
}

// --- Mount ----------------------------------------------------------------------------------

Mount::Mount(fs::path nbd_socket, fs::path dir)
    : socket_(std::move(nbd_socket)),
      dir_(std::move(dir)),
      nbd_dir_(dir_ / "nbd"),
      mnt_(dir_ / "mnt") {
    fs::create_directories(nbd_dir_);
    fs::create_directories(mnt_);
}

bool Mount::mount(bool read_only, std::string* error) {
    unmount();
    const fs::path pid_file = dir_ / "nbdfuse.pid";
    std::error_code ec;
    fs::remove(pid_file, ec);
    // nbdfuse writes its pid file once the export's file is there.
    if (!nbdfuse_.spawn(
            {"nbdfuse", "-P", pid_file.string(), nbd_dir_.string(), "--unix", socket_.string()},
            dir_ / "nbdfuse.log")) {
        if (error) *error = "nbdfuse cannot be started";
        return false;
    }
    fuse_mounted_ = true;
    if (!wait_until([&] { return !nbdfuse_.alive() || fs::exists(pid_file); }, 20s) ||
        !nbdfuse_.alive()) {
        if (error) *error = "nbdfuse did not come up";
        unmount();
        return false;
    }
    std::vector<std::string> args = {"ntfs-3g", "-o", read_only ? "no_detach,ro" : "no_detach",
                                     (nbd_dir_ / "nbd").string(), mnt_.string()};
    if (!ntfs3g_.spawn(args, dir_ / "ntfs-3g.log")) {
        if (error) *error = "ntfs-3g cannot be started";
        unmount();
        return false;
    }
    ntfs_mounted_ = true;
    if (!wait_until([&] { return !ntfs3g_.alive() || is_mounted(mnt_); }, 20s) ||
        !is_mounted(mnt_)) {
        if (error) *error = "ntfs-3g did not mount the volume";
        unmount();
        return false;
    }
    return true;
}

bool Mount::unmount() {
    bool clean = true;
    if (ntfs_mounted_) {
        // A file the test just closed can keep the mount busy for a moment on a loaded machine.
        if (is_mounted(mnt_) &&
            !wait_until(
                [&] {
                    return !is_mounted(mnt_) || run({"umount", mnt_.string()}) == 0;
                },
                5s)) {
            clean = false;
            run({"umount", "-l", mnt_.string()});
        }
        // The export stays busy until ntfs-3g has closed it.
        if (!ntfs3g_.wait_exit(30s)) clean = false;
        ntfs3g_.stop();
        ntfs_mounted_ = false;
    }
    if (fuse_mounted_) {
        if (is_mounted(nbd_dir_)) {
            const bool done = wait_until(
                [&] {
                    return run({"fusermount3", "-u", nbd_dir_.string()}) == 0;
                },
                5s);
            if (!done) {
                clean = false;
                run({"fusermount3", "-u", "-z", nbd_dir_.string()});
            }
        }
        if (!nbdfuse_.wait_exit(30s)) clean = false;
        nbdfuse_.stop();
        fuse_mounted_ = false;
    }
    return clean;
}

// --- files and images -----------------------------------------------------------------------

std::optional<ClusterBitmap> read_cluster_bitmap(const fs::path& image) {
    const auto boot = [&] {
        std::ifstream in(image, std::ios::binary);
        std::vector<std::uint8_t> b(512);
        in.read(reinterpret_cast<char*>(b.data()), 512);
        return b;
    }();
    ClusterBitmap bm;
    bm.cluster_size = std::uint32_t(load_le16(&boot[11])) * boot[13];
    if (bm.cluster_size == 0) return std::nullopt;
    std::string out;
    if (run({"ntfscat", "-i", "6", image.string()}, &out, std::chrono::seconds(60), false) != 0)
        return std::nullopt;
    bm.bits.assign(out.begin(), out.end());
    return bm;
}

std::vector<std::uint8_t> used_clusters(const std::vector<std::uint8_t>& image,
                                        const ClusterBitmap& bitmap) {
    std::vector<std::uint8_t> v(image.size(), 0);
    const std::uint64_t cs = bitmap.cluster_size;
    for (std::uint64_t c = 0; c * cs < image.size(); ++c) {
        if (!bitmap.used(c)) continue;
        const std::uint64_t n = std::min<std::uint64_t>(cs, image.size() - c * cs);
        std::memcpy(v.data() + c * cs, image.data() + c * cs, n);
    }
    return v;
}

}  // namespace zv::e2e
