#include "zvctl/zvctl.h"

#include <gtest/gtest.h>

#include <thread>

#include "base/datetime.h"
#include "common/md5.h"
#include "testing/fake_volume.h"
#include "testing/process.h"
#include "testing/temp_dir.h"

using namespace zv;
namespace ctl = zv::ctl;

namespace {

class ZvctlTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(c.serve(*paths.volume_socket('C')));
        context.volumes = &volumes;
        context.registry = &registry;
        context.drives = station_drives(paths);
        context.commit_timeout = std::chrono::seconds(10);
    }

    zvctl::Outcome run(std::vector<std::string> args) { return zvctl::run(args, context); }

    test::FakeVolume::Data& data() { return c.data(); }

    test::TempDir dir;
    platform::StationPaths paths{dir.path(), dir.path() / "run"};
    test::FakeVolume c;
    platform::SocketVolumeControl volumes{paths};
    platform::Registry registry{dir.path() / "registry.db"};
    zvctl::Context context;
};

struct Case {
    std::vector<std::string> args;
    std::vector<std::string> lines;
    int exit_code;
};

TEST_F(ZvctlTest, CommandsAgainstAVolume) {
    const auto digest = md5_hex(std::string_view("Gr\xFCn"));
    // In order: each may depend on the changes before it.
    const Case cases[] = {
        {{"state", "C:"}, {"1 Geschützt"}, 0},
        {{"state", "c"}, {"1 Geschützt"}, 0},
        {{"mode", "C:"}, {"1 0", "wird aktiviert nach Neustart."}, 0},
        {{"restarts", "3", "C:"}, {"OK"}, 0},
        {{"mode", "C:"}, {"2 3", "ungeschützt für 3 Neustart(s)"}, 0},
        // Off keeps the last argument; the text is empty.
        {{"unprotect", "C:"}, {"OK"}, 0},
        {{"mode", "C:"}, {"0 3"}, 0},
        {{"until", "2026-12-24 18:30", "C:"}, {"OK"}, 0},
        {{"until", "2026-12-24", "18:30", "C:"}, {"OK"}, 0},
        {{"protect", "C:"}, {"OK"}, 0},
        {{"selection", "C:"}, {"0 Unkonfiguriert"}, 0},
        {{"select", "2", "C:"}, {"OK"}, 0},
        {{"selection", "C:"}, {"2 Geschützt"}, 0},
        {{"digest", "C:"}, {"00000000000000000000000000000000"}, 0},
        {{"password", "Grün", "C:"}, {"OK"}, 0},
        {{"digest", "C:"}, {digest}, 0},
        {{"lasterror", "C:"}, {"0x00000000 0x00000000 0x00000000"}, 0},
        {{"usage", "C:"},
         {"Sektoren je Cluster 8", "Cluster in der Freiliste 1000", "Belegte Cluster 42"},
         0},
        {{"version"}, {"2.100"}, 0},
        {{"version", "C:"}, {"2.100"}, 0},
        {{"drives"}, {"C:"}, 0},
        {{"state", "D:"}, {"Fehler: 0xC0000008"}, 1},
    };
    for (const auto& tc : cases) {
        const auto out = run(tc.args);
        EXPECT_EQ(out.lines, tc.lines) << tc.args[0];
        EXPECT_EQ(out.exit_code, tc.exit_code) << tc.args[0];
    }
    auto g = c.lock();
    EXPECT_EQ(data().mode, raw(ctl::ProtectionMode::On));
    EXPECT_EQ(data().selection, 2u);
}

// Scripts read the leading number; the words are German like every other line.
TEST(ZvctlTextTest, StateLines) {
    const char* const lines[] = {"0 Ungeschützt",       "1 Geschützt", "2 Übernahme läuft",
                                 "3 Wartet auf Volume", "4 Lädt",      "5 Ausgefallen",
                                 "6 unbekannt"};
    for (std::uint32_t s = 0; s < std::size(lines); ++s) EXPECT_EQ(zvctl::state_line(s), lines[s]);
    EXPECT_EQ(zvctl::state_line(0xFFFFFFFF), "4294967295 unbekannt");
    const auto u = zvctl::usage("Kein Laufwerk: X");
    EXPECT_EQ(u.exit_code, zvctl::kExitUsage);
    ASSERT_GT(u.lines.size(), 1u);
    EXPECT_EQ(u.lines[0], "Kein Laufwerk: X");
    EXPECT_TRUE(u.lines[1].starts_with("Aufruf: zvctl"));
}

TEST(ZvctlTextTest, NoVolumeLayerIsAnInvalidHandle) {
    const zvctl::Context none;
    const auto out = zvctl::run({"state", "C:"}, none);
    EXPECT_EQ(out.lines, (std::vector<std::string>{"Fehler: 0xC0000008"}));
    EXPECT_EQ(out.exit_code, zvctl::kExitFailed);
    EXPECT_EQ(zvctl::run({"state"}, none).exit_code, zvctl::kExitUsage);
}

// A start that found a commit cut short says so in words under both commands; other codes
// keep their single line.
TEST_F(ZvctlTest, CutCommitIsSaidInWords) {
    const std::string cut =
        "Übernahme wurde unterbrochen: der Datenträger hält teils alte, teils neue Daten";
    const std::string resumed = "Übernahme wurde unterbrochen und beim Start zu Ende geführt";
    const struct {
        std::uint32_t code, detail1;
        std::vector<std::string> state, lasterror;
    } cases[] = {
        {0xEC01, 0, {"1 Geschützt", cut}, {"0x0000EC01 0x00000000 0x00000000", cut}},
        {0xEC01, 1, {"1 Geschützt", resumed}, {"0x0000EC01 0x00000001 0x00000000", resumed}},
        {0xEF01, 0, {"1 Geschützt"}, {"0x0000EF01 0x00000000 0x00000000"}},
    };
    for (const auto& tc : cases) {
        {
            auto g = c.lock();
            data().last_error.code = tc.code;
            data().last_error.detail1 = tc.detail1;
        }
        EXPECT_EQ(run({"state", "C:"}).lines, tc.state);
        EXPECT_EQ(run({"lasterror", "C:"}).lines, tc.lasterror);
    }
}

// A whole disk whose table was refused: its volume is Failed, and both commands name the
// fault the start found.
TEST_F(ZvctlTest, RefusedPartitionTableIsSaidInWords) {
    const struct {
        std::uint32_t fault;
        std::string text;
    } cases[] = {
        {5, "Partitionstabelle abgelehnt: beide GPT-Kopien sind beschädigt"},
        {4, "Partitionstabelle abgelehnt: zwei Partitionen überlappen sich"},
        {6, "Partitionstabelle abgelehnt: die Kette der logischen Partitionen endet nicht"},
        {8, "Partitionstabelle abgelehnt: ein NTFS-Bootsektor ist größer als seine Partition"},
        {99, "Partitionstabelle abgelehnt"},
    };
    for (const auto& tc : cases) {
        {
            auto g = c.lock();
            data().state = 5;
            data().last_error.code = 0xEC02;
            data().last_error.detail1 = tc.fault;
        }
        EXPECT_EQ(run({"state", "C:"}).lines, (std::vector<std::string>{"5 Ausgefallen", tc.text}));
        const auto out = run({"lasterror", "C:"});
        ASSERT_EQ(out.lines.size(), 2u) << tc.fault;
        EXPECT_TRUE(out.lines[0].starts_with("0x0000EC02 ")) << out.lines[0];
        EXPECT_EQ(out.lines[1], tc.text);
    }
}

TEST_F(ZvctlTest, UntilSendsTheLocalDate) {
    ASSERT_EQ(run({"until", "2026-12-24 18:30", "C:"}).exit_code, 0);
    const auto out = run({"mode", "C:"});
    ASSERT_EQ(out.lines.size(), 2u);
    EXPECT_EQ(out.lines[1], "ungeschützt bis 24.12.2026 18:30:00");
}

TEST_F(ZvctlTest, RefusalsShowTheStatus) {
    {
        auto g = c.lock();
        data().state = raw(ctl::FilterState::Loading);
    }
    EXPECT_EQ(run({"selection", "C:"}).lines, (std::vector<std::string>{"Fehler: 0xC00000E5"}));
    EXPECT_EQ(run({"digest", "C:"}).exit_code, 1);
    EXPECT_EQ(run({"protect", "C:"}).lines, (std::vector<std::string>{"Fehler: 0xC00000E5"}));
    // Mode answers in every state.
    EXPECT_EQ(run({"mode", "C:"}).exit_code, 0);
    EXPECT_EQ(run({"state", "C:"}).lines, (std::vector<std::string>{"4 Lädt"}));
}

TEST_F(ZvctlTest, BadArguments) {
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"state"},
        {"state", "CC"},
        {"state", "1:"},
        {"state", "C:", "D:"},
        {"select", "3", "C:"},
        {"select", "x", "C:"},
        {"restarts", "-1", "C:"},
        {"until", "2026-13-01 10:00", "C:"},
        {"until", "24.12.2026 18:30", "C:"},
        {"until", "1500-01-01 10:00", "C:"},
        {"frobnicate", "C:"},
        {"drives", "C:"},
        {"--timeout", "x", "commit", "C:"},
        {"commit", "C:", "--timeout"},
    };
    for (const auto& args : cases) {
        const auto out = run(args);
        EXPECT_EQ(out.exit_code, zvctl::kExitUsage) << (args.empty() ? "" : args[0]);
        EXPECT_FALSE(out.lines.empty());
    }
    auto g = c.lock();
    EXPECT_TRUE(data().requests.empty());
}

TEST_F(ZvctlTest, CommitEnds) {
    struct CommitCase {
        test::FakeVolume::CommitEnd end;
        std::uint32_t state;
        std::vector<std::string> lines;
        int exit_code;
    };
    const CommitCase cases[] = {
        {test::FakeVolume::CommitEnd::Done, raw(ctl::FilterState::Protected), {"abgeschlossen"}, 0},
        {test::FakeVolume::CommitEnd::Aborted,
         raw(ctl::FilterState::Protected),
         {"abgebrochen"},
         1},
        {test::FakeVolume::CommitEnd::Done,
         raw(ctl::FilterState::Passthrough),
         {"Fehler: 0xC0000184"},
         1},
        {test::FakeVolume::CommitEnd::Done,
         raw(ctl::FilterState::Committing),
         {"Fehler: 0x80000011"},
         1},
        {test::FakeVolume::CommitEnd::Done,
         raw(ctl::FilterState::Failed),
         {"Fehler: 0xC00000E5"},
         1},
    };
    for (const auto& tc : cases) {
        {
            auto g = c.lock();
            data().commit_end = tc.end;
            data().state = tc.state;
        }
        const auto out = run({"commit", "C:"});
        EXPECT_EQ(out.lines, tc.lines);
        EXPECT_EQ(out.exit_code, tc.exit_code);
    }
    // The subscription asked for the end, either way, from a 32-bit caller.
    auto g = c.lock();
    bool seen = false;
    for (const auto& [code, in] : data().requests) {
        if (code != ctl::kSubscribeEvents) continue;
        ASSERT_EQ(in.size(), 8u);
        EXPECT_EQ(ctl::SubscribeRecord::decode(in, CallerWidth::Bits32)->mask, 8u | 16u);
        seen = true;
    }
    EXPECT_TRUE(seen);
    // Refused commits leave no subscription behind.
    EXPECT_EQ(data().subscriptions, 0u);
    // The commit wrote BootExecute with the disk check.
    EXPECT_EQ(
        registry
            .read_multi_string(platform::Hive::LocalMachine,
                               "SYSTEM\\CurrentControlSet\\Control\\Session Manager", "BootExecute")
            .value(),
        (std::vector<std::string>{"zvppboot", "autocheck autochk *"}));
}

TEST_F(ZvctlTest, CommitWaitIsBounded) {
    {
        auto g = c.lock();
        data().commit_end = test::FakeVolume::CommitEnd::Never;
    }
    const auto out = run({"--timeout=0", "commit", "C:"});
    EXPECT_EQ(out.lines, (std::vector<std::string>{"Zeitüberschreitung"}));
    EXPECT_EQ(out.exit_code, 1);
    EXPECT_EQ(run({"state", "C:"}).lines, (std::vector<std::string>{"2 Übernahme läuft"}));
}

TEST_F(ZvctlTest, CommitWhoseVolumeGoesAwaySaysSoAtOnce) {
    {
        auto g = c.lock();
        data().commit_end = test::FakeVolume::CommitEnd::Never;
    }
    std::thread away([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        c.stop();
    });
    const auto from = std::chrono::steady_clock::now();
    const auto out = run({"commit", "C:"});  // 10 s limit: the host's end comes first
    away.join();
    EXPECT_LT(std::chrono::steady_clock::now() - from, std::chrono::seconds(2));
    EXPECT_EQ(out.lines, (std::vector<std::string>{
                             "Der Datenträger ist während der Übernahme verschwunden; sein "
                             "nächster Start führt die Übernahme zu Ende oder verwirft sie"}));
    EXPECT_EQ(out.exit_code, zvctl::kExitHostGone);
}

TEST_F(ZvctlTest, ProgramOverItsSocket) {
    std::string out;
    EXPECT_EQ(test::run({ZVCTL_BINARY, "--root", dir.path().string(), "--run",
                         (dir.path() / "run").string(), "state", "C:"},
                        &out),
              0);
    EXPECT_EQ(out, "1 Geschützt\n");
    EXPECT_EQ(test::run({ZVCTL_BINARY, "--run", (dir.path() / "run").string(), "--root",
                         dir.path().string(), "state", "E:"},
                        &out),
              1);
    EXPECT_EQ(out, "Fehler: 0xC0000008\n");
    // A path option without its folder: the usage, in German, and exit code 64.
    EXPECT_EQ(test::run({ZVCTL_BINARY, "state", "C:", "--root"}, &out, std::chrono::seconds(60),
                        true, {"LANG=", "LC_ALL=", "LC_MESSAGES=", "LANGUAGE="}),
              64);
    EXPECT_TRUE(out.starts_with("--root und --run brauchen einen Ordner\nAufruf: zvctl")) << out;
}

// The words of the mode in the administrator's language; the numbers scripts read stay.
TEST_F(ZvctlTest, ModeInEnglish) {
    const std::vector<std::string> english = {"LANG=en_US.UTF-8", "LC_ALL=", "LC_MESSAGES=",
                                              "LANGUAGE=", "ZORVIK_LOCALEDIR=" ZV_LOCALE_DIR};
    const auto until = filetime_from_tdatetime(*encode_date_time({2026, 12, 24, 18, 30}));
    ASSERT_TRUE(until);
    const struct {
        std::uint32_t mode;
        std::uint64_t argument;
        std::string out;
    } cases[] = {
        {raw(ctl::ProtectionMode::On), 0, "1 0\nwill be enabled after a restart.\n"},
        {raw(ctl::ProtectionMode::OffForRestarts), 3, "2 3\nunprotected for 3 restart(s)\n"},
        {raw(ctl::ProtectionMode::OffUntilDate), *until,
         "3 " + std::to_string(*until) + "\nunprotected until 24.12.2026 18:30:00\n"},
        {raw(ctl::ProtectionMode::OffUntilDate), ~0ULL,
         "3 " + std::to_string(~0ULL) + "\nStatus unknown.\n"},
        {raw(ctl::ProtectionMode::Off), 3, "0 3\n"},
    };
    for (const auto& tc : cases) {
        {
            auto g = c.lock();
            data().mode = tc.mode;
            data().argument = tc.argument;
        }
        std::string out;
        EXPECT_EQ(test::run({ZVCTL_BINARY, "--root", dir.path().string(), "--run",
                             (dir.path() / "run").string(), "mode", "C:"},
                            &out, std::chrono::seconds(60), true, english),
                  0);
        EXPECT_EQ(out, tc.out) << tc.mode;
    }
}

}  // namespace
