// zvctl status and its JSON form against served volumes, and the progress a commit draws
// while it runs.
#include <gtest/gtest.h>

#include <thread>

#include "testing/fake_volume.h"
#include "testing/temp_dir.h"
#include "zvctl/zvctl.h"

using namespace zv;
namespace ctl = zv::ctl;

namespace {

class ZvctlStatusTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(c.serve(*paths.volume_socket('C')));
        ASSERT_TRUE(d.serve(*paths.volume_socket('D')));
        context.volumes = &volumes;
        context.drives = station_drives(paths);
        context.commit_timeout = std::chrono::seconds(10);
    }
    zvctl::Outcome run(std::vector<std::string> args) { return zvctl::run(args, context); }

    test::TempDir dir;
    platform::StationPaths paths{dir.path(), dir.path() / "run"};
    test::FakeVolume c, d;
    platform::SocketVolumeControl volumes{paths};
    zvctl::Context context;
};

TEST_F(ZvctlStatusTest, OneLinePerVolumeWithItsOverlayLevel) {
    struct Case {
        std::uint32_t state;
        ctl::ClusterUsageRecord usage;
        std::string d_line;
    };
    const Case cases[] = {
        {raw(ctl::FilterState::Protected),
         {8, 958, 42},
         "D: 1 Geschützt, Modus 1, Änderungen 42 Cluster (4 % belegt)"},
        {raw(ctl::FilterState::Protected),
         {8, 25, 75},
         "D: 1 Geschützt, Modus 1, Änderungen 75 Cluster (75 % belegt), bald voll"},
        {raw(ctl::FilterState::Committing),
         {8, 0, 10},
         "D: 2 Übernahme läuft, Modus 1, Änderungen 10 Cluster (100 % belegt), fast voll"},
        {raw(ctl::FilterState::Passthrough), {8, 0, 0}, "D: 0 Ungeschützt, Modus 1"},
    };
    for (const auto& tc : cases) {
        {
            auto g = d.lock();
            d.data().state = tc.state;
            d.data().usage = tc.usage;
        }
        const auto out = run({"status"});
        EXPECT_EQ(out.exit_code, 0);
        ASSERT_EQ(out.lines.size(), 2u);
        EXPECT_EQ(out.lines[0], "C: 1 Geschützt, Modus 1, Änderungen 42 Cluster (4 % belegt)");
        EXPECT_EQ(out.lines[1], tc.d_line);
    }
}

TEST_F(ZvctlStatusTest, JsonShapeAndAVolumeThatIsGone) {
    {
        auto g = d.lock();
        d.data().state = raw(ctl::FilterState::Passthrough);
        d.data().mode = raw(ctl::ProtectionMode::OffForRestarts);
        d.data().argument = 3;
        d.data().progress = {raw(ctl::CommitPhase::Done), 1, 500, 500};
    }
    auto out = run({"status", "--json"});
    EXPECT_EQ(out.exit_code, 0);
    ASSERT_EQ(out.lines.size(), 1u);
    EXPECT_EQ(out.lines[0],
              R"({"volumes":[)"
              R"({"drive":"C:","state":1,"state_name":"protected","mode":1,"mode_name":"on",)"
              R"("mode_argument":0,"overlay":{"used_clusters":42,"free_clusters":1000,)"
              R"("sectors_per_cluster":8,"percent_used":4,"level":"ok"},)"
              R"("commit":{"phase":"none","ended":0,"total_clusters":0,"home_clusters":0},)"
              R"("error":null},)"
              R"({"drive":"D:","state":0,"state_name":"passthrough","mode":2,)"
              R"("mode_name":"off_for_restarts","mode_argument":3,"overlay":null,)"
              R"("commit":{"phase":"done","ended":1,"total_clusters":500,"home_clusters":500},)"
              R"("error":null}]})");

    // Asked for by name, a volume nobody serves: its error, and exit 1.
    d.stop();
    out = run({"status", "--json", "D:"});
    EXPECT_EQ(out.exit_code, 1);
    EXPECT_EQ(out.lines,
              std::vector<std::string>{
                  R"({"volumes":[{"drive":"D:","state":null,"state_name":null,"mode":null,)"
                  R"("mode_name":null,"mode_argument":null,"overlay":null,"commit":null,)"
                  R"("error":"0xC0000008"}]})"});
    EXPECT_EQ(run({"status", "E:"}).lines, std::vector<std::string>{"E: Fehler: 0xC0000008"});
    EXPECT_EQ(run({"status", "--json", "--json"}).exit_code, zvctl::kExitUsage);
    EXPECT_EQ(run({"status", "C:", "D:"}).exit_code, zvctl::kExitUsage);
    EXPECT_EQ(run({"status", "--yaml"}).exit_code, zvctl::kExitUsage);
}

TEST_F(ZvctlStatusTest, CommitDrawsProgressOnATerminalOnly) {
    for (const bool terminal : {true, false}) {
        {
            auto g = c.lock();
            c.data().state = raw(ctl::FilterState::Protected);
            c.data().commit_end = test::FakeVolume::CommitEnd::Never;
            c.data().progress = {0, 0, 0, 0};
        }
        std::string drawn;
        std::mutex m;
        if (terminal)
            context.progress = [&](std::string_view t) {
                std::lock_guard g(m);
                drawn += t;
            };
        else
            context.progress = nullptr;
        std::thread volume([&] {
            // The commit moves, then ends.
            for (std::uint64_t home : {100u, 400u}) {
                std::this_thread::sleep_for(std::chrono::milliseconds(400));
                auto g = c.lock();
                c.data().progress.total_clusters = 1000;
                c.data().progress.home_clusters = home;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
            {
                auto g = c.lock();
                c.data().progress.home_clusters = 1000;
            }
            c.end_commit(true);
        });
        const auto out = run({"commit", "C:"});
        volume.join();
        EXPECT_EQ(out.lines, std::vector<std::string>{"abgeschlossen"});
        if (!terminal) {
            EXPECT_EQ(drawn, "");
            continue;
        }
        EXPECT_NE(drawn.find("\rÜbernahme 40 %  400 von 1000 Clustern  "), std::string::npos)
            << drawn;
        EXPECT_NE(drawn.find(" Cluster/s  noch "), std::string::npos) << drawn;
        // It ends on the finished count, on a line of its own.
        EXPECT_TRUE(drawn.ends_with("\rÜbernahme 100 %  1000 von 1000 Clustern\x1b[K\n")) << drawn;
    }
}

}  // namespace
