#include "testing/station.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "driver/control_codes.h"

extern char** environ;

namespace zv::e2e {

namespace {

using namespace std::chrono_literals;

std::vector<char*> argv_of(const std::vector<std::string>& args) {
    std::vector<char*> v;
    for (const auto& a : args) v.push_back(const_cast<char*>(a.c_str()));
    v.push_back(nullptr);
    return v;
}

template <class Pred>
bool wait_until(Pred pred, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

std::uint32_t get_u32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}

}  // namespace

std::optional<fs::path> find_program(const std::string& name) {
    std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
    path += ":/usr/sbin:/sbin";
    std::stringstream ss(path);
    std::string dir;
    while (std::getline(ss, dir, ':')) {
        if (dir.empty()) continue;
        const fs::path p = fs::path(dir) / name;
        if (::access(p.c_str(), X_OK) == 0) return p;
    }
    return std::nullopt;
}

std::string missing_tool(const std::vector<std::string>& programs, bool need_fuse) {
    for (const auto& p : programs)
        if (!find_program(p)) return p;
    if (need_fuse && ::access("/dev/fuse", R_OK | W_OK) != 0) return "/dev/fuse";
    return {};
}

TempDir::TempDir() {
    std::string templ = (fs::temp_directory_path() / "zv-e2e-XXXXXX").string();
    if (::mkdtemp(templ.data())) path_ = templ;
}

TempDir::~TempDir() {
    std::error_code ec;
    // Never remove through a mount that is still there.
    if (!path_.empty()) {
        for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
            if (it->is_directory(ec) && is_mounted(it->path())) return;
        fs::remove_all(path_, ec);
    }
}

int run(const std::vector<std::string>& args, std::string* output, std::chrono::seconds timeout,
        bool with_errors) {
    char out_templ[] = "/tmp/zv-e2e-out-XXXXXX";
    const int out_fd = ::mkstemp(out_templ);
    if (out_fd < 0) return -1;
    ::unlink(out_templ);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, out_fd, 1);
    if (with_errors) {
        posix_spawn_file_actions_adddup2(&fa, out_fd, 2);
    } else {
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    }
    auto argv = argv_of(args);
    pid_t pid = -1;
    const auto program = find_program(args.at(0));
    const int rc = posix_spawn(&pid, program ? program->c_str() : args[0].c_str(), &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) {
        ::close(out_fd);
        return -1;
    }
    int status = 0;
    const bool ended = wait_until([&] { return ::waitpid(pid, &status, WNOHANG) == pid; },
                                  std::chrono::duration_cast<std::chrono::milliseconds>(timeout));
    if (!ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    if (output) {
        output->clear();
        ::lseek(out_fd, 0, SEEK_SET);
        char buf[4096];
        ssize_t n;
        while ((n = ::read(out_fd, buf, sizeof buf)) > 0) output->append(buf, static_cast<std::size_t>(n));
    }
    ::close(out_fd);
    if (!ended || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// --- Child ----------------------------------------------------------------------------------

bool Child::spawn(const std::vector<std::string>& args, const fs::path& log,
                  const std::vector<std::string>& extra_env) {
    stop();
    const auto program = find_program(args.at(0));
    if (!program) return false;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    // Ours first, each name once: the first entry of a name is the one programs see.
    std::vector<std::string> env_strings(extra_env);
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        const std::string name = entry.substr(0, entry.find('=') + 1);
        const bool overridden = std::any_of(extra_env.begin(), extra_env.end(),
                                            [&](const std::string& x) { return x.rfind(name, 0) == 0; });
        if (!overridden) env_strings.push_back(entry);
    }
    auto envp = argv_of(env_strings);
    auto argv = argv_of(args);
    const int rc = posix_spawn(&pid_, program->c_str(), &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) pid_ = -1;
    return rc == 0;
}

bool Child::alive() {
    if (pid_ <= 0) return false;
    if (::waitpid(pid_, &status_, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
    }
    return true;
}

bool Child::wait_exit(std::chrono::milliseconds timeout) {
    return wait_until([&] { return !alive(); }, timeout);
}

int Child::stop(std::chrono::milliseconds grace) {
    if (!alive()) return status_;
    ::kill(pid_, SIGTERM);
    if (!wait_exit(grace)) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status_, 0);
        pid_ = -1;
    }
    return status_;
}

// --- Station --------------------------------------------------------------------------------

Station::Station(fs::path image, fs::path dir, char letter)
    : image_(std::move(image)), dir_(std::move(dir)), letter_(letter),
      nbd_socket_(dir_ / "nbd.sock"), log_(dir_ / "nbdkit.log") {
    fs::create_directories(dir_ / "root" / "run");
}

platform::StationPaths Station::paths() const {
    return platform::StationPaths{dir_ / "root", dir_ / "root" / "run"};
}

bool Station::start(std::string* error) {
    stop();
    std::error_code ec;
    fs::remove(nbd_socket_, ec);
    const auto control = *paths().volume_socket(letter_);
    fs::remove(control, ec);
    std::vector<std::string> env;
    // A sanitized plugin needs its runtime loaded first into the uninstrumented nbdkit.
    const std::string asan_runtime = ZV_ASAN_RUNTIME;
    if (!asan_runtime.empty()) {
        env.push_back("LD_PRELOAD=" + asan_runtime);
        env.push_back("ASAN_OPTIONS=detect_leaks=0:abort_on_error=1");
    }
    const std::vector<std::string> args = {
        "nbdkit", "-f", "--unix", nbd_socket_.string(), ZV_PLUGIN_PATH,
        "lower=" + image_.string(), std::string("letter=") + letter_,
        "root=" + paths().root.string(), "run=" + paths().run.string()};
    if (!nbdkit_.spawn(args, log_, env)) {
        if (error) *error = "nbdkit cannot be started";
        return false;
    }
    const bool up = wait_until(
        [&] {
            return !nbdkit_.alive() || (fs::exists(control) && fs::exists(nbd_socket_));
        },
        20s);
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
    return static_cast<int>(get_u32(r.output.data()));
}

std::optional<std::pair<std::uint32_t, std::uint64_t>> Station::mode() {
    const auto r = call(ctl::kGetMode, {}, 12);
    if (!r.ok() || r.output.size() < 12) return std::nullopt;
    const std::uint64_t arg = get_u32(r.output.data() + 4) | (std::uint64_t(get_u32(r.output.data() + 8)) << 32);
    return std::make_pair(get_u32(r.output.data()), arg);
}

std::uint32_t Station::last_error() {
    const auto r = call(ctl::kGetLastError, {}, 4);
    if (!r.ok() || r.output.size() < 4) return 0xFFFFFFFF;
    return get_u32(r.output.data());
}

// --- Mount ----------------------------------------------------------------------------------

bool is_mounted(const fs::path& where) {
    std::ifstream in("/proc/self/mounts");
    std::string dev, mnt, rest;
    while (in >> dev >> mnt && std::getline(in, rest))
        if (mnt == where.string()) return true;
    return false;
}

Mount::Mount(fs::path nbd_socket, fs::path dir)
    : socket_(std::move(nbd_socket)), dir_(std::move(dir)), nbd_dir_(dir_ / "nbd"), mnt_(dir_ / "mnt") {
    fs::create_directories(nbd_dir_);
    fs::create_directories(mnt_);
}

bool Mount::mount(bool read_only, std::string* error) {
    unmount();
    const fs::path pid_file = dir_ / "nbdfuse.pid";
    std::error_code ec;
    fs::remove(pid_file, ec);
    // nbdfuse writes its pid file once the export's file is there.
    if (!nbdfuse_.spawn({"nbdfuse", "-P", pid_file.string(), nbd_dir_.string(), "--unix", socket_.string()},
                        dir_ / "nbdfuse.log")) {
        if (error) *error = "nbdfuse cannot be started";
        return false;
    }
    fuse_mounted_ = true;
    if (!wait_until([&] { return !nbdfuse_.alive() || fs::exists(pid_file); }, 20s) || !nbdfuse_.alive()) {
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
    if (!wait_until([&] { return !ntfs3g_.alive() || is_mounted(mnt_); }, 20s) || !is_mounted(mnt_)) {
        if (error) *error = "ntfs-3g did not mount the volume";
        unmount();
        return false;
    }
    return true;
}

bool Mount::unmount() {
    bool clean = true;
    if (ntfs_mounted_) {
        if (is_mounted(mnt_) && run({"umount", mnt_.string()}) != 0) {
            clean = false;
            run({"umount", "-l", mnt_.string()});
        }
        // The export stays busy until ntfs-3g has closed it.
        if (!ntfs3g_.wait_exit(10s)) clean = false;
        ntfs3g_.stop();
        ntfs_mounted_ = false;
    }
    if (fuse_mounted_) {
        if (is_mounted(nbd_dir_)) {
            const bool done = wait_until([&] { return run({"fusermount3", "-u", nbd_dir_.string()}) == 0; }, 5s);
            if (!done) {
                clean = false;
                run({"fusermount3", "-u", "-z", nbd_dir_.string()});
            }
        }
        if (!nbdfuse_.wait_exit(10s)) clean = false;
        nbdfuse_.stop();
        fuse_mounted_ = false;
    }
    return clean;
}

// --- files and images -----------------------------------------------------------------------

std::vector<std::uint8_t> read_file(const fs::path& p) {
    return read_part(p, 0, SIZE_MAX);
}

std::vector<std::uint8_t> read_part(const fs::path& p, std::uint64_t offset, std::size_t bytes) {
    std::ifstream in(p, std::ios::binary | std::ios::ate);
    if (!in) return {};
    const auto size = static_cast<std::uint64_t>(in.tellg());
    if (offset >= size) return {};
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(bytes, size - offset));
    std::vector<std::uint8_t> v(n);
    in.seekg(static_cast<std::streamoff>(offset));
    in.read(reinterpret_cast<char*>(v.data()), static_cast<std::streamsize>(n));
    v.resize(static_cast<std::size_t>(in.gcount()));
    return v;
}

bool write_file(const fs::path& p, const std::vector<std::uint8_t>& data) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    out.close();
    return static_cast<bool>(out);
}

std::vector<std::uint8_t> pattern(std::size_t bytes, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> v(bytes);
    for (auto& b : v) b = static_cast<std::uint8_t>(rng());
    return v;
}

std::vector<std::uint8_t> bytes_of(const std::string& s) { return std::vector<std::uint8_t>(s.begin(), s.end()); }

bool make_ntfs_image(const fs::path& image, std::uint64_t bytes, std::string* error) {
    {
        std::ofstream f(image, std::ios::binary | std::ios::trunc);
    }
    std::error_code ec;
    fs::resize_file(image, bytes, ec);
    if (ec) {
        if (error) *error = ec.message();
        return false;
    }
    std::string out;
    if (run({"mkntfs", "-F", "-Q", "-q", "-s", "512", "-c", "4096", "-L", "zv-e2e", image.string()}, &out) != 0) {
        if (error) *error = "mkntfs: " + out;
        return false;
    }
    return true;
}

std::optional<ClusterBitmap> read_cluster_bitmap(const fs::path& image) {
    const auto boot = [&] {
        std::ifstream in(image, std::ios::binary);
        std::vector<std::uint8_t> b(512);
        in.read(reinterpret_cast<char*>(b.data()), 512);
        return b;
    }();
    ClusterBitmap bm;
    bm.cluster_size = static_cast<std::uint32_t>(boot[11] | (boot[12] << 8)) * boot[13];
    if (bm.cluster_size == 0) return std::nullopt;
    std::string out;
    if (run({"ntfscat", "-i", "6", image.string()}, &out, std::chrono::seconds(60), false) != 0) return std::nullopt;
    bm.bits.assign(out.begin(), out.end());
    return bm;
}

std::vector<std::uint8_t> used_clusters(const std::vector<std::uint8_t>& image, const ClusterBitmap& bitmap) {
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
