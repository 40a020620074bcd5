// The volume host over an NBD export: qemu-nbd serving a qcow2 image on a Unix socket, and
// nbdkit's file plugin behind its log filter, which shows every flush and FUA write that
// reaches the disk below.
#include <gtest/gtest.h>

#include <signal.h>

#include <fstream>
#include <sstream>

#include "base/bytes.h"
#include "driver/control_codes.h"
#include "host/nbd_device.h"
#include "host/volume_host.h"
#include "testing/image_tools.h"
#include "testing/station.h"

namespace zv::host {
namespace {

using namespace std::chrono_literals;
using std::filesystem::path;

TEST(LowerDisk, TellsNbdUrisFromPaths) {
    struct Case {
        const char* lower;
        bool uri;
    };
    for (const Case& c :
         {Case{"nbd://127.0.0.1/disk", true}, Case{"nbd+unix:///?socket=/run/vm1.sock", true},
          Case{"nbds+unix:///disk?socket=s", true}, Case{"nbds://host", true},
          Case{"nbd+vsock:///", true}, Case{"/srv/nbd://x", false}, Case{"nbd", false},
          Case{"nbd:/x", false}, Case{"nbd+://x", true}, Case{"nbdx://x", false},
          Case{"disk-C.img", false}, Case{"/dev/nbd0", false}})
        EXPECT_EQ(is_nbd_uri(c.lower), c.uri) << c.lower;
}

std::string uri_of(const path& socket) { return "nbd+unix:///?socket=" + socket.string(); }

bool wait_for_socket(const path& socket, test::Child& server) {
    return test::wait_until([&] { return std::filesystem::exists(socket) || !server.alive(); },
                            10s) &&
           server.alive();
}

class NbdLower : public ::testing::Test {
  protected:
    void SetUp() override {
        ZV_REQUIRE_TOOLS("mkntfs", "qemu-img", "qemu-nbd");
        ASSERT_FALSE(tmp_.path().empty());
        raw_ = tmp_.path() / "disk.img";
        const test::Command made = test::make_ntfs_image(raw_, {32, 512, 4096});
        ASSERT_EQ(made.status, 0) << made.output;
        const auto boot = test::read_bytes(raw_, 0, 512);
        mft_offset_ = load_le64(boot.data() + 48) * 512u * boot[13];
        qcow2_ = tmp_.path() / "disk.qcow2";
        std::string out;
        ASSERT_EQ(test::run({"qemu-img", "convert", "-f", "raw", "-O", "qcow2", raw_.string(),
                             qcow2_.string()},
                            &out),
                  0)
            << out;
        socket_ = tmp_.path() / "qemu-nbd.sock";
        config_.lower = uri_of(socket_);
        config_.letter = 'C';
        config_.paths = platform::StationPaths{tmp_.path() / "root", tmp_.path() / "root" / "run"};
    }

    void serve(std::vector<std::string> extra = {}) {
        // -t: the export outlives a client, as a restart of the volume reconnects.
        std::vector<std::string> args{"qemu-nbd", "-t", "-k", socket_.string(), "-f", "qcow2"};
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back(qcow2_.string());
        ASSERT_TRUE(server_.spawn(args, tmp_.path() / "qemu-nbd.log"));
        ASSERT_TRUE(wait_for_socket(socket_, server_))
            << test::read_text(tmp_.path() / "qemu-nbd.log");
    }
    void stop_serving() {
        server_.stop();
        std::filesystem::remove(socket_);
    }

    std::unique_ptr<VolumeHost> start_host() {
        auto h = VolumeHost::open(config_);
        EXPECT_TRUE(h) << h.error();
        if (!h) return nullptr;
        const auto started = (*h)->start(false);
        EXPECT_TRUE(started) << started.error();
        return std::move(*h);
    }

    NtStatus control(VolumeHost& h, std::uint32_t code) {
        platform::ServedRequest r;
        r.code = code;
        r.width = CallerWidth::Bits32;
        return h.control(r).status;
    }

    // The qcow2 image's contents as raw bytes.
    std::vector<std::uint8_t> image_bytes(std::uint64_t at, std::size_t n) {
        const path back = tmp_.path() / "back.img";
        std::string out;
        EXPECT_EQ(test::run({"qemu-img", "convert", "-f", "qcow2", "-O", "raw", qcow2_.string(),
                             back.string()},
                            &out),
                  0)
            << out;
        return test::read_bytes(back, at, n);
    }

    test::TempDir tmp_;
    path raw_, qcow2_, socket_;
    std::uint64_t mft_offset_ = 0;
    HostConfig config_;
    test::Child server_;
};

TEST_F(NbdLower, ProtectsAQcow2ImageAndCommitsIntoIt) {
    serve();
    auto h = start_host();
    ASSERT_TRUE(h);
    EXPECT_EQ(h->state(), drv::FilterState::Passthrough);
    EXPECT_EQ(h->size_bytes(), std::filesystem::file_size(raw_));
    ASSERT_EQ(control(*h, ctl::kProtectAtNextStart), STATUS_SUCCESS);
    h.reset();
    h = start_host();
    ASSERT_TRUE(h);
    ASSERT_EQ(h->state(), drv::FilterState::Protected)
        << std::hex << h->filter()->last_error().code;

    // Protected: read back what was written, but the image under qemu-nbd keeps its bytes.
    const std::uint64_t at = mft_offset_ + 4096;
    const auto original = test::read_bytes(raw_, at, 8192);
    const auto data = test::pattern(8192, 7);
    ASSERT_EQ(h->write(data.data(), 8192, at), STATUS_SUCCESS);
    ASSERT_EQ(h->flush(), STATUS_SUCCESS);
    std::vector<std::uint8_t> back(8192);
    ASSERT_EQ(h->read(back.data(), 8192, at), STATUS_SUCCESS);
    EXPECT_EQ(back, data);
    h.reset();
    stop_serving();
    EXPECT_EQ(image_bytes(at, 8192), original);

    // A restart over a new server drops the change; a commit writes the next one home.
    serve();
    h = start_host();
    ASSERT_TRUE(h);
    ASSERT_EQ(h->state(), drv::FilterState::Protected);
    ASSERT_EQ(h->read(back.data(), 8192, at), STATUS_SUCCESS);
    EXPECT_EQ(back, original);
    ASSERT_EQ(h->write(data.data(), 8192, at), STATUS_SUCCESS);
    ASSERT_EQ(control(*h, ctl::kCommit), STATUS_SUCCESS);
    ASSERT_TRUE(test::wait_until([&] { return h->state() == drv::FilterState::Passthrough; }, 20s));
    EXPECT_EQ(h->filter()->last_error().code, drv::kNoError);
    h.reset();
    stop_serving();
    EXPECT_EQ(image_bytes(at, 8192), data);
}

TEST_F(NbdLower, SaysWhyAnExportCannotBeALowerDisk) {
    // Nobody serves yet.
    auto none = VolumeHost::open(config_);
    ASSERT_FALSE(none);
    EXPECT_NE(none.error().find(socket_.string()), std::string::npos) << none.error();
    // The volume writes its header: a read-only export will not do.
    serve({"--read-only"});
    auto ro = VolumeHost::open(config_);
    ASSERT_FALSE(ro);
    EXPECT_NE(ro.error().find("read-only"), std::string::npos) << ro.error();
}

// nbdkit opens the disk, then forks into the background, and its parent exits: the
// connections the child serves on must outlive the parent.
TEST_F(NbdLower, ThePluginInTheBackgroundKeepsItsConnections) {
    ZV_REQUIRE_TOOLS("nbdkit", "qemu-io");
    serve();
    const path served = tmp_.path() / "served.sock";
    const path pid_file = tmp_.path() / "nbdkit.pid";
    std::vector<std::string> args{"env"};
    for (const std::string& e : e2e::plugin_env()) args.push_back(e);
    for (const std::string& a :
         {std::string("nbdkit"), std::string("-P"), pid_file.string(), std::string("--unix"),
          served.string(), std::string(e2e::plugin_path()), "lower=" + uri_of(socket_),
          std::string("letter=C"), "root=" + (tmp_.path() / "root").string(),
          "run=" + (tmp_.path() / "root" / "run").string()})
        args.push_back(a);
    std::string out;
    ASSERT_EQ(test::run(args, &out), 0) << out;
    ASSERT_TRUE(test::wait_until([&] { return std::filesystem::exists(pid_file); }, 10s));
    const pid_t pid = std::stoi(test::read_text(pid_file));
    // Whatever happens below, the background nbdkit goes with the test.
    struct End {
        pid_t pid;
        ~End() {
            ::kill(pid, SIGTERM);
            test::wait_until([&] { return ::kill(pid, 0) != 0; }, 10s);
        }
    } end{pid};
    const std::string offset = std::to_string(mft_offset_ + 4096);
    EXPECT_EQ(test::run({"qemu-io", "-f", "raw", "-c", "write -P 0x5a " + offset + " 4096", "-c",
                         "read -P 0x5a " + offset + " 4096", uri_of(served)},
                        &out),
              0)
        << out;
    EXPECT_EQ(out.find("failed"), std::string::npos) << out;
}

// --- flush and FUA on the disk below ------------------------------------------------------

// Counts the requests in nbdkit's log filter file: "Flush" lines, and writes with fua=1.
struct Seen {
    int flushes = 0;
    int fua_writes = 0;
};
Seen seen_in(const path& log) {
    Seen s;
    std::istringstream in(test::read_text(log));
    for (std::string line; std::getline(in, line);) {
        // One line per request as it is made ("...") and one as it returns ("...:").
        if (line.find(" ...") == std::string::npos) continue;
        if (line.find(" Flush ") != std::string::npos) ++s.flushes;
        if (line.find(" Write ") != std::string::npos && line.find("fua=1") != std::string::npos)
            ++s.fua_writes;
    }
    return s;
}

TEST_F(NbdLower, FlushesReachTheDiskOnEveryPath) {
    ZV_REQUIRE_TOOLS("nbdkit", "qemu-io");
    // The disk below: nbdkit's file plugin over the raw image, every request logged.
    const path below = tmp_.path() / "below.sock";
    const path log = tmp_.path() / "below.log";
    test::Child lower;
    ASSERT_TRUE(lower.spawn({"nbdkit", "-f", "--unix", below.string(), "--filter=log", "file",
                             raw_.string(), "logfile=" + log.string()},
                            tmp_.path() / "below.out"));
    ASSERT_TRUE(wait_for_socket(below, lower)) << test::read_text(tmp_.path() / "below.out");
    config_.lower = uri_of(below);

    auto h = start_host();
    ASSERT_TRUE(h);
    ASSERT_EQ(control(*h, ctl::kProtectAtNextStart), STATUS_SUCCESS);
    h.reset();
    h = start_host();
    ASSERT_TRUE(h);
    ASSERT_EQ(h->state(), drv::FilterState::Protected);
    const auto data = test::pattern(4096, 3);
    const std::uint64_t at = mft_offset_ + 4096;

    // A flush of the protected volume: the redirected write is made durable below.
    Seen before = seen_in(log);
    ASSERT_EQ(h->write(data.data(), 4096, at), STATUS_SUCCESS);
    ASSERT_EQ(h->flush(), STATUS_SUCCESS);
    Seen after = seen_in(log);
    EXPECT_GT(after.flushes, before.flushes);

    // A commit orders its journal with flushes of its own.
    before = after;
    ASSERT_EQ(control(*h, ctl::kCommit), STATUS_SUCCESS);
    ASSERT_TRUE(test::wait_until([&] { return h->state() == drv::FilterState::Passthrough; }, 20s));
    after = seen_in(log);
    EXPECT_GE(after.flushes - before.flushes, 2) << test::read_text(log);
    h.reset();

    // Through the plugin: a client's FUA write is a write and a flush on the disk below.
    const path served = tmp_.path() / "served.sock";
    test::Child plugin;
    ASSERT_TRUE(plugin.spawn(
        {"nbdkit", "-f", "--unix", served.string(), e2e::plugin_path(), "lower=" + uri_of(below),
         "letter=C", "root=" + (tmp_.path() / "root").string(),
         "run=" + (tmp_.path() / "root" / "run").string()},
        tmp_.path() / "plugin.log", e2e::plugin_env()));
    ASSERT_TRUE(wait_for_socket(served, plugin)) << test::read_text(tmp_.path() / "plugin.log");
    before = seen_in(log);
    std::string out;
    ASSERT_EQ(test::run({"qemu-io", "-f", "raw", "-c",
                         "write -f -P 0x5a " + std::to_string(at) + " 4096", uri_of(served)},
                        &out),
              0)
        << out;
    after = seen_in(log);
    EXPECT_GT(after.flushes, before.flushes) << out;
    plugin.stop();
}

}  // namespace
}  // namespace zv::host
