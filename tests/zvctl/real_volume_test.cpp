// The calls and zvctl against the real driver stack over an NTFS image made by mkntfs,
// served in this process on the volume's control socket. A "restart" is a new host over
// the same image: the map is gone and the loader decides again from the header.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "common/md5.h"
#include "control/dfunc.h"
#include "host/volume_host.h"
#include "testing/image_tools.h"
#include "testing/temp_dir.h"
#include "zvctl/zvctl.h"

using namespace zv;
namespace ctl = zv::ctl;
namespace fs = std::filesystem;

namespace {

class RealStation : public ::testing::Test {
  protected:
    void SetUp() override {
        ZV_REQUIRE_TOOLS("mkntfs");
        image = dir.path() / "c.img";
        const test::Command mk = test::make_ntfs_image(image, test::Geom{8, 512, 4096});
        ASSERT_EQ(mk.status, 0) << mk.output;
        ASSERT_TRUE(boot());
    }

    // Brings C: up (again) over the image.
    bool boot() {
        host.reset();
        auto opened = host::VolumeHost::open(host::HostConfig{image, 'C', paths, 0, {}, {}});
        if (!opened) {
            ADD_FAILURE() << opened.error();
            return false;
        }
        host = std::move(*opened);
        const auto started = host->start(true);
        if (!started) ADD_FAILURE() << started.error();
        return started.has_value();
    }

    DriverCalls calls() {
        DriverEnvironment env;
        env.volumes = &volumes;
        env.registry = &registry;
        env.drives = station_drives(paths);
        return DriverCalls(ProgramKind::Manager, std::move(env));
    }

    zvctl::Outcome zvctl_run(std::vector<std::string> args) {
        zvctl::Context ctx;
        ctx.volumes = &volumes;
        ctx.registry = &registry;
        ctx.drives = station_drives(paths);
        ctx.commit_timeout = std::chrono::seconds(60);
        return zvctl::run(args, ctx);
    }

    std::vector<std::uint8_t> read_image(std::uint64_t offset, std::size_t n) {
        return test::read_bytes(image, offset, n);
    }

    test::TempDir dir;
    platform::StationPaths paths{dir.path(), dir.path() / "run"};
    fs::path image;
    std::unique_ptr<host::VolumeHost> host;
    platform::SocketVolumeControl volumes{paths};
    platform::Registry registry{dir.path() / "registry.db"};
};

TEST_F(RealStation, SettingsSurviveARestartAndProtectionFollows) {
    auto dc = calls();
    EXPECT_EQ(dc.DriverVersionText(), "2.100");
    EXPECT_EQ(dc.FixedDrives(), (std::vector<std::string>{"C:"}));
    ASSERT_EQ(dc.DriveGetState("C:"), raw(ctl::FilterState::Passthrough));

    ASSERT_TRUE(dc.SetProtection("C:", true));
    ASSERT_TRUE(dc.DriveSetSelection("C:", true));
    ASSERT_TRUE(dc.SetPassword(Password::from_utf8("geheim")));
    ASSERT_TRUE(dc.SetJobFlag(3));
    EXPECT_EQ(dc.DriveModeText("C:"), "wird aktiviert nach Neustart.");
    // Changing the mode does not change what the filter does now.
    EXPECT_EQ(dc.DriveGetState("C:"), raw(ctl::FilterState::Passthrough));

    ASSERT_TRUE(boot());
    EXPECT_EQ(dc.DriveGetState("C:"), raw(ctl::FilterState::Protected));
    EXPECT_TRUE(dc.AnyDriveProtected());
    EXPECT_EQ(dc.DriveGetSelection("C:"), ctl::drive_selection::kProtected);
    EXPECT_EQ(dc.DigestHex(), md5_hex(std::string_view("geheim")));
    // A protected load clears the service's job flag.
    EXPECT_EQ(dc.GetJobFlag(), 0u);

    // Two unprotected starts, counted down, then protected again.
    ASSERT_TRUE(dc.UnprotectForRestarts("C:", 2));
    ASSERT_TRUE(boot());
    EXPECT_EQ(dc.DriveGetState("C:"), raw(ctl::FilterState::Passthrough));
    EXPECT_EQ(dc.DriveModeText("C:"), "ungeschützt für 1 Neustart(s)");
    ASSERT_TRUE(boot());
    EXPECT_EQ(dc.DriveModeText("C:"), "ungeschützt für 0 Neustart(s)");
    ASSERT_TRUE(boot());
    EXPECT_EQ(dc.DriveGetState("C:"), raw(ctl::FilterState::Protected));

    // A date in the past protects at the next start.
    ASSERT_TRUE(dc.UnprotectUntil(*encode_date_time({2001, 1, 1, 12, 0})));
    EXPECT_EQ(dc.DriveModeText("C:"), "ungeschützt bis 01.01.2001 12:00:00");
    ASSERT_TRUE(boot());
    EXPECT_EQ(dc.DriveGetState("C:"), raw(ctl::FilterState::Protected));
}

TEST_F(RealStation, ZvctlCommitsWhatWasWritten) {
    EXPECT_EQ(zvctl_run({"commit", "C:"}).lines, (std::vector<std::string>{"Fehler: 0xC0000184"}));
    ASSERT_EQ(zvctl_run({"protect", "C:"}).exit_code, 0);
    ASSERT_TRUE(boot());
    ASSERT_EQ(zvctl_run({"state", "C:"}).lines, (std::vector<std::string>{"1 Geschützt"}));

    // A write into a cluster that held data (the MFT's reserved records 12 to 15), so the
    // protected volume puts it elsewhere and only the commit brings it home.
    std::vector<std::uint8_t> data(4096, 0x5A);
    const auto lcn = read_image(0x30, 8);
    std::uint64_t mft = 0;
    for (int i = 7; i >= 0; --i) mft = (mft << 8) | lcn[static_cast<std::size_t>(i)];
    const std::uint64_t offset = (mft + 3) * 4096;
    ASSERT_TRUE(nt_success(host->write(data.data(), 4096, offset)));
    EXPECT_NE(read_image(offset, 4096), data);
    const auto usage = zvctl_run({"usage", "C:"});
    ASSERT_EQ(usage.exit_code, 0);
    ASSERT_EQ(usage.lines.size(), 3u);
    EXPECT_EQ(usage.lines[0], "Sektoren je Cluster 8");

    EXPECT_EQ(zvctl_run({"commit", "C:"}).lines, (std::vector<std::string>{"abgeschlossen"}));
    EXPECT_EQ(zvctl_run({"state", "C:"}).lines, (std::vector<std::string>{"0 Ungeschützt"}));
    EXPECT_EQ(zvctl_run({"lasterror", "C:"}).lines,
              (std::vector<std::string>{"0x00000000 0x00000000 0x00000000"}));

    // The committed data is on the disk itself.
    host->stop();
    EXPECT_EQ(read_image(offset, 4096), data);
}

}  // namespace
