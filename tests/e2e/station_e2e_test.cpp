// A station as an administrator runs it: nbdkit with the zorvikdv plugin over an NTFS image
// made by mkntfs, control requests over the volume's socket, the volume mounted through
// nbdfuse and ntfs-3g, and restarts in between.
#include <gtest/gtest.h>

#include <signal.h>

#include <memory>
#include <thread>

#include "driver/control_codes.h"
#include "testing/station.h"

namespace zv::e2e {
namespace {

using namespace std::chrono_literals;
using namespace zv::test;

constexpr test::Geom kImage{64, 512, 4096};  // 64 MiB, 512-byte sectors, 4 KiB clusters

#ifdef ZV_ZVCTL_PATH
constexpr const char* kZvctl = ZV_ZVCTL_PATH;
#else
constexpr const char* kZvctl = "";
#endif

std::vector<std::uint8_t> u32_bytes(std::uint32_t v) { return ctl::encoded(ctl::U32Record{v}); }

// What the volume holds before protection, and what a protected start changes.
struct Files {
    std::vector<std::uint8_t> a_old = bytes_of("alte Fassung\n");
    std::vector<std::uint8_t> a_new = bytes_of(std::string(5000, 'n') + "neue Fassung\n");
    std::vector<std::uint8_t> b = pattern(3u << 20, 1);
    std::vector<std::uint8_t> c = bytes_of("bleibt\n");
    std::vector<std::uint8_t> d = pattern(5u << 20, 2);
    std::vector<std::uint8_t> e = bytes_of("neu im Ordner\n");
};

class StationE2E : public ::testing::Test {
  protected:
    void SetUp() override {
        ZV_REQUIRE_TOOLS("nbdkit", "nbdfuse", "ntfs-3g", "mkntfs", "ntfscat", "ntfsinfo",
                         "fusermount3", "umount", "/dev/fuse");
        ASSERT_FALSE(tmp_.path().empty());
        image_ = tmp_.path() / "disk-C.img";
        const test::Command made = test::make_ntfs_image(image_, kImage);
        ASSERT_EQ(made.status, 0) << made.output;
        station_ = std::make_unique<Station>(image_, tmp_.path() / "station");
        mount_ = std::make_unique<Mount>(station_->nbd_socket(), tmp_.path() / "mount");
    }

    void start() {
        std::string error;
        ASSERT_TRUE(station_->start(&error)) << error;
    }
    void restart() {
        station_->stop();
        start();
    }
    void mount(bool read_only = false) {
        std::string error;
        ASSERT_TRUE(mount_->mount(read_only, &error)) << error << "\n" << station_->log_tail();
    }
    void unmount() { ASSERT_TRUE(mount_->unmount()); }
    fs::path at(const char* name) const { return mount_->root() / name; }

    // First start on a fresh volume: the header stream is created and the volume runs
    // unprotected with mode Off.
    void first_start() {
        start();
        EXPECT_EQ(station_->state(), 0);
        EXPECT_EQ(station_->last_error(), 0u);
        const auto mode = station_->mode();
        ASSERT_TRUE(mode);
        EXPECT_EQ(mode->first, 0u);
        std::string info;
        ASSERT_EQ(run({"ntfsinfo", "-i", "3", image_.string()}, &info), 0) << info;
        EXPECT_NE(info.find("$ZorvikDrv"), std::string::npos) << info;
    }

    void write_old_files() {
        mount();
        ASSERT_TRUE(write_file(at("a.txt"), files_.a_old));
        ASSERT_TRUE(write_file(at("b.bin"), files_.b));
        fs::create_directories(at("docs"));
        ASSERT_TRUE(write_file(at("docs") / "c.txt", files_.c));
        unmount();
    }

    // zvctl as the administrator runs it against this station: its output lines.
    std::string zvctl(std::vector<std::string> args) {
        const auto p = station_->paths();
        std::vector<std::string> cmd = {kZvctl, "--root", p.root.string(), "--run", p.run.string()};
        cmd.insert(cmd.end(), args.begin(), args.end());
        std::string out;
        EXPECT_EQ(run(cmd, &out), 0) << out;
        return out;
    }

    void protect() {
        if (*kZvctl) {
            zvctl({"protect", "C:"});
        } else {
            const auto r = station_->call(ctl::kProtectAtNextStart);
            ASSERT_TRUE(r.ok()) << std::hex << r.status;
        }
        const auto mode = station_->mode();
        ASSERT_TRUE(mode);
        EXPECT_EQ(mode->first, 1u);
    }

    void expect_protected() {
        if (*kZvctl) {
            EXPECT_EQ(zvctl({"state", "C:"}), "1 Geschützt\n");
        }
        EXPECT_EQ(station_->state(), 1) << std::hex << station_->last_error() << "\n"
                                        << station_->log_tail();
    }

    // Creates, changes and deletes files, and reads them back through a fresh mount.
    void change_files() {
        mount();
        ASSERT_TRUE(write_file(at("a.txt"), files_.a_new));
        fs::remove(at("b.bin"));
        ASSERT_TRUE(write_file(at("d.bin"), files_.d));
        ASSERT_TRUE(write_file(at("docs") / "e.txt", files_.e));
        unmount();
        mount(true);
        expect_new_files();
        unmount();
    }

    void expect_old_files() {
        EXPECT_EQ(read_file(at("a.txt")), files_.a_old);
        EXPECT_EQ(read_file(at("b.bin")), files_.b);
        EXPECT_EQ(read_file(at("docs") / "c.txt"), files_.c);
        EXPECT_FALSE(fs::exists(at("d.bin")));
        EXPECT_FALSE(fs::exists(at("docs") / "e.txt"));
    }

    void expect_new_files() {
        EXPECT_EQ(read_file(at("a.txt")), files_.a_new);
        EXPECT_FALSE(fs::exists(at("b.bin")));
        EXPECT_EQ(read_file(at("docs") / "c.txt"), files_.c);
        EXPECT_EQ(read_file(at("d.bin")), files_.d);
        EXPECT_EQ(read_file(at("docs") / "e.txt"), files_.e);
    }

    // Declared in teardown order: mounts go first, then the station, then the folder.
    TempDir tmp_;
    fs::path image_;
    Files files_;
    std::unique_ptr<Station> station_;
    std::unique_ptr<Mount> mount_;
};

TEST_F(StationE2E, ProtectedChangesAreGoneAfterRestart) {
    first_start();
    write_old_files();
    protect();
    station_->stop();

    // What the file system can see of the volume before its protected start.
    const auto before_bitmap = read_cluster_bitmap(image_);
    ASSERT_TRUE(before_bitmap);
    const auto before = used_clusters(read_file(image_), *before_bitmap);

    start();
    expect_protected();
    change_files();
    restart();
    expect_protected();
    station_->stop();

    // Every cluster that held data is as it was; redirected writes only ever went to
    // clusters that were free, and the file system's map of them is unchanged.
    const auto after_bitmap = read_cluster_bitmap(image_);
    ASSERT_TRUE(after_bitmap);
    EXPECT_EQ(after_bitmap->bits, before_bitmap->bits);
    EXPECT_TRUE(used_clusters(read_file(image_), *before_bitmap) == before);

    start();
    expect_protected();
    mount(true);
    expect_old_files();
}

TEST_F(StationE2E, CommitKeepsProtectedChanges) {
    first_start();
    write_old_files();
    protect();
    restart();
    expect_protected();
    change_files();

    // As the Manager does: subscribe an auto-reset event for the end of the commit, send
    // the commit, wait for the event.
    auto done = platform::Event::create(platform::EventReset::Auto);
    ASSERT_TRUE(done);
    auto record = u32_bytes(static_cast<std::uint32_t>(done->handle()));
    const auto mask = u32_bytes(8);
    record.insert(record.end(), mask.begin(), mask.end());
    const auto sub = station_->call(ctl::kSubscribeEvents, record, 0, {done.get()});
    ASSERT_TRUE(sub.ok()) << std::hex << sub.status;
    const auto commit = station_->call(ctl::kCommit);
    ASSERT_TRUE(commit.ok()) << std::hex << commit.status;
    ASSERT_TRUE(done->wait(20s)) << "no commit-done event; state " << station_->state();
    EXPECT_EQ(station_->state(), 0);

    // The mode stays On: the next start protects the committed content.
    restart();
    expect_protected();
    mount(true);
    expect_new_files();
    unmount();

    std::string check;
    station_->stop();
    EXPECT_EQ(run({"ntfsfix", "-n", image_.string()}, &check), 0) << check;
}

TEST_F(StationE2E, UnprotectedForTwoRestartsThenProtected) {
    first_start();
    const auto r = station_->call(ctl::kUnprotectForRestarts, u32_bytes(2));
    ASSERT_TRUE(r.ok()) << std::hex << r.status;

    const std::pair<int, std::pair<std::uint32_t, std::uint64_t>> starts[] = {
        {0, {2u, 1u}},  // first unprotected start counts down
        {0, {2u, 0u}},  // second one
        {1, {1u, 0u}},  // then protected, mode On
        {1, {1u, 0u}},
    };
    for (const auto& [state, mode] : starts) {
        restart();
        EXPECT_EQ(station_->state(), state);
        const auto m = station_->mode();
        ASSERT_TRUE(m);
        EXPECT_EQ(*m, mode);
    }
}

// An NBD client's zero, trim, flush and FUA writes of any alignment on a protected volume:
// read back as written, and gone after the restart like every other write.
TEST_F(StationE2E, NbdZeroTrimAndFuaOnAProtectedVolume) {
    ZV_REQUIRE_TOOLS("qemu-io");
    first_start();
    protect();
    station_->stop();
    const auto bitmap = read_cluster_bitmap(image_);
    ASSERT_TRUE(bitmap);
    const auto before = used_clusters(read_file(image_), *bitmap);
    // The MFT's first clusters: in use, so every write there is redirected.
    const auto boot = read_bytes(image_, 0, 512);
    std::uint64_t mft = 0;
    for (int i = 7; i >= 0; --i) mft = (mft << 8) | boot[48 + i];
    const std::uint64_t o = mft * bitmap->cluster_size;
    ASSERT_TRUE(bitmap->used(mft));

    start();
    expect_protected();
    auto at = [&](std::uint64_t delta) { return std::to_string(o + delta); };
    const std::vector<std::string> steps = {
        "write -P 0xab " + at(0) + " 65536",
        "write -z " + at(0) + " 4096",        // zeroes, written like data
        "write -z -f " + at(4096) + " 512",   // with FUA
        "discard " + at(8192) + " 4096",      // trim: the data stays
        "write -P 0x11 -f " + at(13) + " 7",  // a partial sector, FUA
        "flush",
        "read -P 0 " + at(20) + " 4076",
        "read -P 0x11 " + at(13) + " 7",
        "read -P 0 " + at(4096) + " 512",
        "read -P 0xab " + at(4608) + " 3584",
        "read -P 0xab " + at(8192) + " 57344",
    };
    std::vector<std::string> cmd = {"qemu-io", "-f", "raw",
                                    "nbd+unix:///?socket=" + station_->nbd_socket().string()};
    for (const auto& step : steps) {
        cmd.push_back("-c");
        cmd.push_back(step);
    }
    std::string out;
    EXPECT_EQ(run(cmd, &out), 0) << out;
    EXPECT_EQ(out.find("failed"), std::string::npos) << out;

    restart();
    expect_protected();
    station_->stop();
    EXPECT_TRUE(used_clusters(read_file(image_), *bitmap) == before);
}

// The plugin's parameters are exactly lower, letter, root, run and sector-size; nbdkit
// refuses to serve with anything missing or malformed.
TEST_F(StationE2E, PluginRefusesBadParameters) {
    const fs::path root = tmp_.path() / "params";
    const std::string lower = "lower=" + image_.string();
    const std::string root_arg = "root=" + root.string();
    const std::vector<std::vector<std::string>> cases = {
        {lower, "letter=C"},             // no root
        {"letter=C", root_arg},          // no lower
        {lower, root_arg},               // no letter
        {lower, "letter=CD", root_arg},  // not a letter
        {lower, "letter=7", root_arg},
        {lower, "letter=C", root_arg, "sector-size=abc"},
        {lower, "letter=C", root_arg, "sector-size=1000"},  // not a power of two
        {lower, "letter=C", root_arg, "color=blue"},        // unknown
        {"lower=" + (tmp_.path() / "none.img").string(), "letter=C", root_arg},
    };
    for (const auto& params : cases) {
        std::vector<std::string> cmd = {"env"};
        if (!std::string(ZV_ASAN_RUNTIME).empty()) {
            cmd.push_back(std::string("LD_PRELOAD=") + ZV_ASAN_RUNTIME);
            cmd.push_back("ASAN_OPTIONS=detect_leaks=0");
        }
        cmd.insert(cmd.end(),
                   {"nbdkit", "-f", "--unix", (tmp_.path() / "p.sock").string(), ZV_PLUGIN_PATH});
        cmd.insert(cmd.end(), params.begin(), params.end());
        // Under the preloaded sanitizer runtime nbdkit may hang in a library's exit
        // handler after it has refused; it is ended (by pid) after a short while.
        std::string out;
        EXPECT_NE(run(cmd, &out, 5s), 0) << params.back() << ": " << out;
        EXPECT_NE(out.find("error"), std::string::npos) << out;
    }
    EXPECT_FALSE(fs::exists(root / "run" / "volumes" / "C.sock"));
}

// nbdkit in the background works from "/": paths given relative to where it was started
// still name the image and the station's folders there.
TEST_F(StationE2E, RelativePathsHoldInTheBackground) {
    const fs::path dir = tmp_.path() / "relative";
    fs::create_directories(dir);
    fs::copy_file(image_, dir / "d.img");
    std::string preload;
    if (!std::string(ZV_ASAN_RUNTIME).empty())
        preload = std::string("LD_PRELOAD=") + ZV_ASAN_RUNTIME + " ASAN_OPTIONS=detect_leaks=0 ";
    std::string out;
    ASSERT_EQ(
        run({"sh", "-c",
             "cd '" + dir.string() + "' && " + preload + "exec nbdkit -P pid --unix nbd.sock '" +
                 ZV_PLUGIN_PATH + "' lower=d.img letter=C root=r"},
            &out),
        0)
        << out;
    const fs::path socket = dir / "r" / "run" / "volumes" / "C.sock";
    for (int i = 0; i < 200 && !fs::exists(socket); ++i) std::this_thread::sleep_for(50ms);
    const auto pid_text = read_file(dir / "pid");
    ASSERT_FALSE(pid_text.empty()) << out;
    const pid_t pid = std::stoi(std::string(pid_text.begin(), pid_text.end()));
    EXPECT_TRUE(fs::exists(socket));
    platform::SocketVolumeControl control(platform::StationPaths{dir / "r", dir / "r" / "run"},
                                          10s);
    platform::ControlRequest r;
    r.code = ctl::kGetState;
    r.output_size = 4;
    EXPECT_TRUE(control.call("C:", r).ok());
    // Not our child once it went to the background: ended by the pid it wrote.
    ::kill(pid, SIGTERM);
    for (int i = 0; i < 200 && fs::exists("/proc/" + std::to_string(pid)); ++i)
        std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(fs::exists(socket));
}

// scripts/station as an administrator calls it, on a given image and folder.
TEST_F(StationE2E, StationScriptStartsRestartsAndStopsItsVolume) {
    const fs::path dir = tmp_.path() / "scripted";
    const std::string script = std::string(ZV_SOURCE_DIR) + "/scripts/station";
    auto station = [&](const char* command, std::string* out) {
        std::vector<std::string> cmd = {"env"};
        // The script's nbdkit loads a sanitized plugin only with the runtime in front.
        if (!std::string(ZV_ASAN_RUNTIME).empty()) {
            cmd.push_back(std::string("LD_PRELOAD=") + ZV_ASAN_RUNTIME);
            cmd.push_back("ASAN_OPTIONS=detect_leaks=0");
        }
        for (const char* a : {"bash", script.c_str(), command, "--dir"}) cmd.emplace_back(a);
        cmd.insert(cmd.end(), {dir.string(), "--image", image_.string(), "--build", ZV_BINARY_DIR});
        return run(cmd, out);
    };
    auto pid = [&] {
        const auto b = read_file(dir / "nbdkit-C.pid");
        return std::string(b.begin(), b.end());
    };
    std::string out;
    ASSERT_EQ(station("start", &out), 0) << out;
    const std::string first = pid();
    ASSERT_FALSE(first.empty());
    EXPECT_TRUE(fs::exists("/proc/" + std::to_string(std::stoi(first))));
    EXPECT_TRUE(fs::exists(dir / "root" / "run" / "volumes" / "C.sock"));

    ASSERT_EQ(station("restart", &out), 0) << out;
    const std::string second = pid();
    EXPECT_NE(second, first);
    EXPECT_FALSE(fs::exists("/proc/" + std::to_string(std::stoi(first))));

    ASSERT_EQ(station("stop", &out), 0) << out;
    EXPECT_FALSE(fs::exists(dir / "nbdkit-C.pid"));
    EXPECT_FALSE(fs::exists("/proc/" + std::to_string(std::stoi(second))));
}

}  // namespace
}  // namespace zv::e2e
