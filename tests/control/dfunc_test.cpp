#include "control/dfunc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

#include "common/md5.h"
#include "testing/fake_volume.h"
#include "testing/recording_power.h"
#include "testing/temp_dir.h"

using namespace zv;
using platform::Hive;
namespace ctl = zv::ctl;

namespace {

constexpr const char* kSessionManager = "SYSTEM\\CurrentControlSet\\Control\\Session Manager";

// 1899-12-30 12:00 in the driver's local FILETIME.
constexpr std::uint64_t kHalfDayAfterEpoch = 94353552000000000ULL;
static_assert(kHalfDayAfterEpoch == 1092055ULL * kFileTimeTicksPerDay / 10);

class DriverCallsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        paths = platform::StationPaths{dir.path(), dir.path() / "run"};
        ASSERT_TRUE(c.serve(*paths.volume_socket('C')));
    }

    DriverCalls calls(ProgramKind kind, bool with_registry = true) {
        DriverEnvironment env;
        env.volumes = &volumes;
        env.registry = with_registry ? &registry : nullptr;
        env.power = &power;
        env.drives = station_drives(paths);
        env.report = [this](const std::string& t) { reports.push_back(t); };
        env.program_version = {1, 2, 3, 4};
        return DriverCalls(kind, std::move(env));
    }

    std::vector<std::uint8_t> boot_execute_bytes() {
        auto v = registry.read_value(Hive::LocalMachine, kSessionManager, "BootExecute");
        if (!v) return {};
        EXPECT_EQ(v->type, platform::RegType::MultiSz);
        return v->data;
    }

    // The inputs the volume received for one code, in order.
    std::vector<std::vector<std::uint8_t>> inputs_of(test::FakeVolume& v, std::uint32_t code) {
        auto g = v.lock();
        std::vector<std::vector<std::uint8_t>> out;
        for (const auto& [c, in] : v.data().requests)
            if (c == code) out.push_back(in);
        return out;
    }

    test::TempDir dir;
    platform::StationPaths paths;
    test::FakeVolume c;
    platform::SocketVolumeControl volumes;
    platform::Registry registry{dir.path() / "registry.db"};
    platform::RecordingPower power;
    std::vector<std::string> reports;

  public:
    DriverCallsTest() : volumes(platform::StationPaths{dir.path(), dir.path() / "run"}) {}
};

// ---- Texts and dates (no volume needed) ---------------------------------------------------

struct ModeCase {
    std::optional<ctl::ModeRecord> mode;
    std::string text;
    std::string looked_up = {};  // through a lookup that knows the texts' English
};

TEST(ModeTextTest, EachModeAndFailure) {
    const auto christmas = filetime_from_tdatetime(*encode_date_time({2026, 12, 24, 18, 30}));
    ASSERT_TRUE(christmas);
    const ModeCase cases[] = {
        {std::nullopt, "Status unbekannt.", "Status unknown."},
        {ctl::ModeRecord{0, 0}, "", ""},
        {ctl::ModeRecord{1, 0}, "wird aktiviert nach Neustart.", "on at restart"},
        {ctl::ModeRecord{2, 3}, "ungeschützt für 3 Neustart(s)", "off for 3 restart(s)"},
        // Only the low 32 bits count.
        {ctl::ModeRecord{2, 0x1'0000'0003ULL}, "ungeschützt für 3 Neustart(s)",
         "off for 3 restart(s)"},
        {ctl::ModeRecord{3, *christmas}, "ungeschützt bis 24.12.2026 18:30:00",
         "off until 24.12.2026 18:30:00"},
        // A stored value that is no date, and a mode the driver does not know.
        {ctl::ModeRecord{3, std::numeric_limits<std::uint64_t>::max()}, "Status unbekannt.",
         "Status unknown."},
        {ctl::ModeRecord{7, 0}, "Status unbekannt.", "Status unknown."},
    };
    const std::map<std::string, std::string> english = {
        {kStatusUnknownText, "Status unknown."},
        {kProtectAtRestartText, "on at restart"},
        {kUnprotectedForRestartsText, "off for %1 restart(s)"},
        {kUnprotectedUntilText, "off until %1"},
    };
    const TextLookup lookup = [&english](const char* text) { return english.at(text); };
    for (const auto& tc : cases) {
        EXPECT_EQ(ModeText(tc.mode), tc.text);
        EXPECT_EQ(ModeText(tc.mode, FormatDateTime, lookup), tc.looked_up);
    }
}

TEST(WriteMultiStringTest, NeedsKeyAndValueName) {
    test::TempDir dir;
    platform::Registry reg(dir.path() / "r.db");
    EXPECT_FALSE(WriteMultiString(reg, Hive::LocalMachine, "BootExecute", {"x"}));
    ASSERT_TRUE(WriteMultiString(reg, Hive::LocalMachine, "A\\B\\Name", {"x", "yz"}));
    EXPECT_EQ(reg.read_multi_string(Hive::LocalMachine, "A\\B", "Name").value(),
              (std::vector<std::string>{"x", "yz"}));
}

// ---- Calls against a volume ---------------------------------------------------------------

TEST_F(DriverCallsTest, StateAndFailureReadAsPassthrough) {
    auto dc = calls(ProgramKind::Manager);
    EXPECT_EQ(dc.DriveGetState("C:"), raw(ctl::FilterState::Protected));
    EXPECT_TRUE(dc.DriveIsProtected("c"));
    EXPECT_EQ(dc.DriveGetState("D:"), 0u);
    EXPECT_EQ(dc.client().state("D:").error(), STATUS_INVALID_HANDLE);
    EXPECT_FALSE(dc.DriveIsProtected("D:"));
}

TEST_F(DriverCallsTest, AnyDriveProtectedLooksAtEveryFixedDrive) {
    test::FakeVolume d;
    ASSERT_TRUE(d.serve(*paths.volume_socket('D')));
    {
        auto g = c.lock();
        c.data().state = raw(ctl::FilterState::Passthrough);
    }
    auto dc = calls(ProgramKind::Service);
    EXPECT_TRUE(dc.AnyDriveProtected());
    {
        auto g = d.lock();
        d.data().state = raw(ctl::FilterState::Committing);
    }
    EXPECT_FALSE(dc.AnyDriveProtected());
}

TEST_F(DriverCallsTest, ModeTextOfTheVolume) {
    auto dc = calls(ProgramKind::Manager);
    EXPECT_EQ(dc.DriveModeText("C:"), "wird aktiviert nach Neustart.");
    ASSERT_TRUE(dc.UnprotectForRestarts("C:", 3));
    EXPECT_EQ(dc.DriveModeText("C:"), "ungeschützt für 3 Neustart(s)");
    EXPECT_EQ(dc.DriveModeRecord("C:")->argument, 3u);
    EXPECT_EQ(dc.DriveModeText("Q:"), "Status unbekannt.");
    EXPECT_FALSE(dc.DriveModeRecord("Q:"));
}

TEST_F(DriverCallsTest, VersionTextsPerProgram) {
    EXPECT_EQ(calls(ProgramKind::Manager).DriverVersionText(), "2.100");
    EXPECT_EQ(calls(ProgramKind::Manager).ProgramVersionText(), "1.2.3.4");
    c.stop();  // C: no longer served
    EXPECT_EQ(calls(ProgramKind::Manager).DriverVersionText(), "Error");
    EXPECT_EQ(calls(ProgramKind::Service).DriverVersionText(), "Nix wissen");
}

TEST_F(DriverCallsTest, LastErrorIsCopiedOnlyOnSuccess) {
    {
        auto g = c.lock();
        c.data().last_error = {0x97B0, 0xC0000185, 4};
    }
    auto dc = calls(ProgramKind::Manager);
    ctl::LastErrorRecord e{1, 2, 3};
    EXPECT_FALSE(dc.DriveGetLastError("D:", e));
    EXPECT_EQ(e.code, 1u);
    ASSERT_TRUE(dc.DriveGetLastError("C:", e));
    EXPECT_EQ(e.code, 0x97B0u);
    EXPECT_EQ(e.detail1, 0xC0000185u);
    EXPECT_EQ(e.detail2, 4u);
}

TEST_F(DriverCallsTest, SelectionFormsPerProgram) {
    struct Case {
        std::optional<std::uint32_t> stored;  // nullopt: the volume refuses (Failed)
        std::uint32_t number;
        const char* service;
        const char* install;
    };
    const Case cases[] = {
        {0, 0, "0", "Unkonfiguriert"}, {1, 1, "1", "Ungeschützt"},        {2, 2, "2", "Geschützt"},
        {5, 5, "3", "Fehler"},         {std::nullopt, 99, "3", "Fehler"},
    };
    for (const auto& tc : cases) {
        {
            auto g = c.lock();
            c.data().state =
                tc.stored ? raw(ctl::FilterState::Protected) : raw(ctl::FilterState::Failed);
            c.data().selection = tc.stored.value_or(0);
        }
        SCOPED_TRACE(tc.number);
        EXPECT_EQ(calls(ProgramKind::Manager).DriveGetSelection("C:"), tc.number);
        EXPECT_EQ(calls(ProgramKind::Service).DriveGetSelectionText("C:"), tc.service);
        EXPECT_EQ(calls(ProgramKind::InstallManager).DriveGetSelectionText("C:"), tc.install);
    }
}

TEST_F(DriverCallsTest, SetSelectionSendsTwoOrOne) {
    auto dc = calls(ProgramKind::DeployTool);
    ASSERT_TRUE(dc.DriveSetSelection("C:", true));
    ASSERT_TRUE(dc.DriveSetSelection("C:", false));
    const auto in = inputs_of(c, ctl::kSetDriveSelection);
    ASSERT_EQ(in.size(), 2u);
    EXPECT_EQ(in[0], (std::vector<std::uint8_t>{2, 0, 0, 0}));
    EXPECT_EQ(in[1], (std::vector<std::uint8_t>{1, 0, 0, 0}));
}

TEST_F(DriverCallsTest, DigestAndPassword) {
    const std::string none = "00000000000000000000000000000000";
    EXPECT_EQ(calls(ProgramKind::Manager).DigestHex(), none);
    // The service vouches for the default password while none is set.
    EXPECT_EQ(calls(ProgramKind::Service).DigestHex(), md5_hex(std::string_view("kilp")));

    // The digest is taken over the Windows-1252 bytes: "ü" is one byte 0xFC.
    ASSERT_TRUE(calls(ProgramKind::Manager).SetPassword(Password::from_utf8("Grün")));
    const std::string expected = md5_hex(std::string_view("Gr\xFCn"));
    EXPECT_EQ(calls(ProgramKind::Manager).DigestHex(), expected);
    EXPECT_EQ(calls(ProgramKind::Service).DigestHex(), expected);

    {
        auto g = c.lock();
        c.data().state = raw(ctl::FilterState::Loading);
    }
    EXPECT_EQ(calls(ProgramKind::Manager).DigestHex(), "Fehler");
    EXPECT_EQ(calls(ProgramKind::Service).DigestHex(), "Fehler");
}

// A volume layer whose every answer is a success with the given output.
class SuccessWith : public platform::VolumeControl {
  public:
    explicit SuccessWith(std::vector<std::uint8_t> out) : out_(std::move(out)) {}
    platform::ControlResult call(std::string_view, const platform::ControlRequest&) override {
        return {platform::ControlOutcome::Answered, STATUS_SUCCESS,
                static_cast<std::uint32_t>(out_.size()), out_};
    }

  private:
    std::vector<std::uint8_t> out_;
};

// An answer too short for its record takes the fallback. Read as zeros it would be an
// unset digest, which the service turns into the default password's.
TEST(DriverCallsFallbackTest, ShortAnswersAreFailures) {
    SuccessWith two_bytes({0, 0});
    for (auto kind : {ProgramKind::Manager, ProgramKind::Service, ProgramKind::InstallManager,
                      ProgramKind::DeployTool}) {
        DriverEnvironment env;
        env.volumes = &two_bytes;
        DriverCalls dc(kind, env);
        EXPECT_EQ(dc.DigestHex(), "Fehler");
        EXPECT_FALSE(dc.PasswordMatches(Password::from_utf8("kilp")));
        EXPECT_EQ(dc.DriveGetSelection("C:"), 99u);
        EXPECT_EQ(dc.GetJobFlag(), 255u);
        EXPECT_EQ(dc.DriveModeText("C:"), "Status unbekannt.");
        EXPECT_FALSE(dc.DriveModeRecord("C:"));
        EXPECT_FALSE(dc.DriveClusterUsage("C:"));
        ctl::LastErrorRecord e{1, 2, 3};
        EXPECT_FALSE(dc.DriveGetLastError("C:", e));
        EXPECT_EQ(e.code, 1u);
    }
    DriverEnvironment env;
    env.volumes = &two_bytes;
    EXPECT_EQ(DriverCalls(ProgramKind::Service, env).DriverVersionText(), "Nix wissen");
}

TEST_F(DriverCallsTest, PasswordCheckAgainstTheVolume) {
    // None set: the service alone takes the default password.
    EXPECT_TRUE(calls(ProgramKind::Service).PasswordMatches(Password::from_utf8("kilp")));
    for (auto kind : {ProgramKind::Manager, ProgramKind::InstallManager, ProgramKind::DeployTool})
        EXPECT_FALSE(calls(kind).PasswordMatches(Password::from_utf8("kilp")));
    // Set from a file's Windows-1252 bytes, checked against what a user types.
    ASSERT_TRUE(calls(ProgramKind::DeployTool).SetPassword(Password::from_windows1252("sch\xF6n")));
    for (auto kind : {ProgramKind::Manager, ProgramKind::Service, ProgramKind::InstallManager,
                      ProgramKind::DeployTool}) {
        auto dc = calls(kind);
        EXPECT_TRUE(dc.PasswordMatches(Password::from_utf8("schön")));
        EXPECT_FALSE(dc.PasswordMatches(Password::from_utf8("kilp")));
    }
}

TEST_F(DriverCallsTest, ProtectionKeepsBootExecute) {
    auto dc = calls(ProgramKind::Manager);
    ASSERT_TRUE(dc.SetProtection("C:", true));
    EXPECT_EQ(
        registry.read_multi_string(Hive::LocalMachine, kSessionManager, "BootExecute").value(),
        (std::vector<std::string>{"zvppboot"}));
    EXPECT_EQ(boot_execute_bytes().size(), 2u * (8 + 1 + 1));

    ASSERT_TRUE(dc.SetProtection("C:", false));
    EXPECT_EQ(
        registry.read_multi_string(Hive::LocalMachine, kSessionManager, "BootExecute").value(),
        (std::vector<std::string>{"zvppboot", "autocheck autochk *"}));
    EXPECT_EQ(boot_execute_bytes().size(), 2u * (8 + 1 + 19 + 1 + 1));
    {
        auto g = c.lock();
        EXPECT_EQ(c.data().mode, raw(ctl::ProtectionMode::Off));
    }

    ASSERT_TRUE(dc.SetProtection("C:", true));
    ASSERT_TRUE(dc.DriveCommit("C:"));
    EXPECT_EQ(boot_execute_bytes().size(), 60u);
}

TEST_F(DriverCallsTest, DeployToolLeavesBootExecuteAlone) {
    ASSERT_TRUE(calls(ProgramKind::DeployTool).SetProtection("C:", false));
    EXPECT_TRUE(boot_execute_bytes().empty());
}

TEST_F(DriverCallsTest, FailedRegistryWriteStillSendsTheRequest) {
    auto dc = calls(ProgramKind::Service, /*with_registry=*/false);
    ASSERT_TRUE(dc.SetProtection("C:", false));
    auto g = c.lock();
    EXPECT_EQ(c.data().mode, raw(ctl::ProtectionMode::Off));
}

TEST_F(DriverCallsTest, UnprotectAllDrives) {
    test::FakeVolume d;
    ASSERT_TRUE(d.serve(*paths.volume_socket('D')));
    ASSERT_TRUE(calls(ProgramKind::Service).UnprotectAllDrives());
    for (auto* v : {&c, &d}) {
        auto g = v->lock();
        EXPECT_EQ(v->data().mode, raw(ctl::ProtectionMode::Off));
    }
    auto g = d.lock();
    d.data().state = raw(ctl::FilterState::Failed);
    g.unlock();
    EXPECT_FALSE(calls(ProgramKind::Service).UnprotectAllDrives());
}

TEST_F(DriverCallsTest, JobFlag) {
    auto dc = calls(ProgramKind::Service);
    ASSERT_TRUE(dc.SetJobFlag(7));
    EXPECT_EQ(dc.GetJobFlag(), 7u);
    {
        auto g = c.lock();
        c.data().state = raw(ctl::FilterState::Failed);
    }
    EXPECT_EQ(dc.GetJobFlag(), 255u);
    c.stop();
    EXPECT_EQ(dc.GetJobFlag(), 255u);
}

TEST_F(DriverCallsTest, UnprotectUntilSendsTheDriverTime) {
    auto dc = calls(ProgramKind::Manager);
    ASSERT_TRUE(dc.UnprotectUntil(0.5));
    const auto in = inputs_of(c, ctl::kUnprotectUntil);
    ASSERT_EQ(in.size(), 1u);
    EXPECT_EQ(ctl::U64Record::decode(in[0])->value, kHalfDayAfterEpoch);
    EXPECT_EQ(dc.DriveModeText("C:"), "ungeschützt bis 30.12.1899 12:00:00");

    // Not a date: nothing is sent.
    EXPECT_FALSE(dc.UnprotectUntil(std::nan("")));
    EXPECT_EQ(inputs_of(c, ctl::kUnprotectUntil).size(), 1u);
}

TEST_F(DriverCallsTest, SubscriptionSeesTheCommitEnd) {
    auto dc = calls(ProgramKind::Manager);
    auto done = platform::Event::create(platform::EventReset::Auto);
    auto started = platform::Event::create(platform::EventReset::Auto);
    ASSERT_TRUE(done && started);
    ASSERT_TRUE(dc.DriveSubscribe("C:", *done, ctl::EvCommitDone));
    ASSERT_TRUE(dc.DriveSubscribe("C:", *started, ctl::EvCommitStarted));
    // The record is the 8-byte form of a 32-bit caller.
    EXPECT_EQ(inputs_of(c, ctl::kSubscribeEvents)[0].size(), 8u);
    ASSERT_TRUE(dc.DriveCommit("C:"));
    EXPECT_TRUE(started->wait(std::chrono::seconds(5)));
    EXPECT_TRUE(done->wait(std::chrono::seconds(5)));
    EXPECT_EQ(dc.DriveGetState("C:"), raw(ctl::FilterState::Passthrough));
    auto g = c.lock();
    EXPECT_EQ(c.data().subscriptions, 0u);  // both consumed
    g.unlock();
    // A second commit on a volume that passes through is refused.
    EXPECT_FALSE(dc.DriveCommit("C:"));
    EXPECT_TRUE(reports.empty());
}

TEST_F(DriverCallsTest, OnlyTheManagerReportsAVolumeThatCannotBeOpened) {
    auto ev = platform::Event::create(platform::EventReset::Auto);
    ASSERT_TRUE(ev);
    auto svc = calls(ProgramKind::Service);
    EXPECT_FALSE(svc.DriveCommit("E:"));
    EXPECT_FALSE(svc.DriveSubscribe("E:", *ev, 8));
    EXPECT_TRUE(reports.empty());
    auto man = calls(ProgramKind::Manager);
    EXPECT_FALSE(man.DriveSubscribe("E:", *ev, 8));
    EXPECT_FALSE(man.DriveCommit("E:"));
    EXPECT_EQ(reports, (std::vector<std::string>{"ERROR invalid Volume-Handle [NotifyEvent]",
                                                 "ERROR invalid Volume-Handle [Commit]"}));
    // A refused request is no open failure.
    {
        auto g = c.lock();
        c.data().state = raw(ctl::FilterState::Passthrough);
    }
    EXPECT_FALSE(man.DriveCommit("C:"));
    EXPECT_EQ(reports.size(), 2u);
}

TEST_F(DriverCallsTest, FixedDrivesInLetterOrderWithoutOtherTypes) {
    DriverEnvironment env;
    env.volumes = &volumes;
    // C:, D: fixed; E: a CD drive (5); A: removable (2).
    env.drives.logical_drives = [] { return (1u << 0) | (1u << 2) | (1u << 3) | (1u << 4); };
    env.drives.drive_type = [](const std::string& root) -> unsigned {
        if (root == "C:\\" || root == "D:\\") return kDriveFixed;
        return root == "E:\\" ? 5 : 2;
    };
    DriverCalls dc(ProgramKind::InstallManager, env);
    std::vector<std::string> list{"keep"};
    dc.FixedDrives(list);
    EXPECT_EQ(list, (std::vector<std::string>{"keep", "C:", "D:"}));

    // A station's drives are the served letters.
    test::FakeVolume z, d;
    ASSERT_TRUE(z.serve(*paths.volume_socket('Z')));
    ASSERT_TRUE(d.serve(*paths.volume_socket('D')));
    EXPECT_EQ(calls(ProgramKind::Manager).FixedDrives(),
              (std::vector<std::string>{"C:", "D:", "Z:"}));
}

TEST_F(DriverCallsTest, ClusterUsage) {
    auto dc = calls(ProgramKind::Manager);
    auto u = dc.DriveClusterUsage("C:");
    ASSERT_TRUE(u);
    EXPECT_EQ(u->sectors_per_cluster, 8u);
    EXPECT_EQ(u->used_clusters, 42u);
    {
        auto g = c.lock();
        c.data().state = raw(ctl::FilterState::Passthrough);
    }
    EXPECT_FALSE(dc.DriveClusterUsage("C:"));
}

TEST_F(DriverCallsTest, ShutdownWindowsAsksThePowerLayer) {
    auto dc = calls(ProgramKind::Service);
    EXPECT_TRUE(dc.ShutdownWindows(6));
    EXPECT_FALSE(dc.ShutdownWindows(0));  // log off: no power action
    EXPECT_EQ(power.calls(),
              (std::vector<platform::PowerAction>{platform::PowerAction::ForcedRestart}));
    DriverCalls none(ProgramKind::Manager, DriverEnvironment{});
    EXPECT_FALSE(none.ShutdownWindows(6));
}

}  // namespace
