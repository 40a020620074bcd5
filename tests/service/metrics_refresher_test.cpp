// The service's metrics file: what it holds for a station's volumes, read back by
// prometheus_client's parser, how a commit's end is stamped, and when nothing is written.
#include "service/metrics_refresher.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "testing/fake_volume.h"
#include "testing/process.h"
#include "testing/prometheus_parser.h"
#include "testing/temp_dir.h"
#include "testing/tools.h"

namespace zv::service {
namespace {

using namespace std::chrono_literals;

std::string read(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Each of `lines` stands whole in the parser's listing.
template <std::size_t N>
void expect_lines(const std::string& parsed, const char* const (&lines)[N]) {
    for (const char* line : lines)
        EXPECT_NE(parsed.find(std::string(line) + "\n"), std::string::npos) << line << "\n"
                                                                            << parsed;
}

class MetricsRefresherTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(c.serve(*paths.volume_socket('C')));
        ASSERT_TRUE(d.serve(*paths.volume_socket('D')));
        std::filesystem::create_directories(folder);
        settings.folder = folder;
        auto g = d.lock();
        d.data().state = raw(ctl::FilterState::Passthrough);
        d.data().mode = raw(ctl::ProtectionMode::Off);
        d.data().progress = {raw(ctl::CommitPhase::Done), 1, 300, 300};
    }

    test::TempDir dir;
    platform::StationPaths paths{dir.path(), dir.path() / "run"};
    std::filesystem::path folder = dir.path() / "node-exporter";
    test::FakeVolume c, d;
    platform::SocketVolumeControl volumes{paths};
    MetricsSettings settings;
    std::chrono::system_clock::time_point now{std::chrono::seconds(1800000000)};
};

TEST_F(MetricsRefresherTest, ParsedByPrometheusClient) {
    ZV_REQUIRE_PROMETHEUS_PARSER();
    MetricsRefresher refresher(volumes, station_drives(paths), settings, [this] { return now; });
    ASSERT_TRUE(refresher.refresh());
    std::string error;
    auto parsed = test::parse_prometheus(read(folder / "zorvik.prom"), &error);
    ASSERT_TRUE(parsed) << error;
    const char* const first[] = {
        "gauge zorvik_volume_up{drive=C:} 1.0",
        "gauge zorvik_volume_up{drive=D:} 1.0",
        "gauge zorvik_volume_protected{drive=C:} 1.0",
        "gauge zorvik_volume_protected{drive=D:} 0.0",
        "gauge zorvik_volume_state{drive=C:,state=protected} 1.0",
        "gauge zorvik_volume_state{drive=C:,state=passthrough} 0.0",
        "gauge zorvik_volume_state{drive=D:,state=passthrough} 1.0",
        "gauge zorvik_volume_mode{drive=C:,mode=on} 1.0",
        "gauge zorvik_volume_mode{drive=D:,mode=off} 1.0",
        "gauge zorvik_volume_overlay_used_clusters{drive=C:} 42.0",
        "gauge zorvik_volume_overlay_free_clusters{drive=C:} 1000.0",
        "gauge zorvik_volume_overlay_used_ratio{drive=C:} 0.04030710172744722",
        "gauge zorvik_volume_commit_running{drive=C:} 0.0",
        "gauge zorvik_volume_commit_progress_ratio{drive=D:} 1.0",
        // D's commit ended before the first look: its result, without a time.
        "gauge zorvik_volume_last_commit_success{drive=D:} 1.0",
        "gauge zorvik_overlay_warning_ratio{} 0.75",
        "gauge zorvik_overlay_critical_ratio{} 0.9",
        "gauge zorvik_metrics_refresh_timestamp_seconds{} 1800000000.0",
    };
    expect_lines(*parsed, first);
    EXPECT_EQ(parsed->find("last_commit_timestamp"), std::string::npos) << *parsed;
    EXPECT_EQ(parsed->find("overlay_used_clusters{drive=D:}"), std::string::npos);

    // C: commits and is aborted; D: starts again and commits there.
    {
        auto g = c.lock();
        c.data().progress = {raw(ctl::CommitPhase::Aborted), 1, 50, 20};
    }
    now += 10s;
    ASSERT_TRUE(refresher.refresh());
    {
        auto g = d.lock();
        d.data().progress = {raw(ctl::CommitPhase::Done), 1, 7, 7, 2};  // another start
    }
    now += 10s;
    ASSERT_TRUE(refresher.refresh());
    parsed = test::parse_prometheus(read(folder / "zorvik.prom"), &error);
    ASSERT_TRUE(parsed) << error;
    const char* const second[] = {
        "gauge zorvik_volume_last_commit_timestamp_seconds{drive=C:} 1800000010.0",
        "gauge zorvik_volume_last_commit_success{drive=C:} 0.0",
        "gauge zorvik_volume_last_commit_timestamp_seconds{drive=D:} 1800000020.0",
        "gauge zorvik_volume_last_commit_success{drive=D:} 1.0",
    };
    expect_lines(*parsed, second);
    // Nothing but the file in the folder: the temporary was renamed.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);
}

TEST_F(MetricsRefresherTest, OffOrWithoutItsFolderWritesNothing) {
    struct Case {
        const char* conf;
        bool written;
    };
    const Case cases[] = {
        {"", true},
        {"enabled = no\n", false},
        {"enabled = off\n", false},
        {"# the collector's folder\nfolder = FOLDER\ninterval = 30\n", true},
        {"folder = FOLDER/missing\n", false},
    };
    for (const auto& tc : cases) {
        std::filesystem::remove(folder / "zorvik.prom");
        std::string conf = tc.conf;
        if (const auto at = conf.find("FOLDER"); at != std::string::npos)
            conf.replace(at, 6, folder.string());
        std::ofstream(dir.path() / "metrics.conf", std::ios::trunc) << conf;
        MetricsSettings s = MetricsSettings::load(dir.path() / "metrics.conf");
        if (conf.find("folder") == std::string::npos) s.folder = folder;
        MetricsRefresher refresher(volumes, station_drives(paths), s);
        EXPECT_EQ(refresher.refresh(), tc.written) << tc.conf;
        EXPECT_EQ(std::filesystem::exists(folder / "zorvik.prom"), tc.written) << tc.conf;
    }
    EXPECT_EQ(MetricsSettings::load(dir.path() / "none.conf").folder,
              std::filesystem::path("/var/lib/prometheus/node-exporter"));
    std::ofstream(dir.path() / "metrics.conf", std::ios::trunc) << "interval = 30\n";
    EXPECT_EQ(MetricsSettings::load(dir.path() / "metrics.conf").interval, 30s);
    std::ofstream(dir.path() / "metrics.conf", std::ios::trunc) << "interval = 0\n";
    EXPECT_EQ(MetricsSettings::load(dir.path() / "metrics.conf").interval, 10s);
}

TEST_F(MetricsRefresherTest, ThreadWritesAtOnceAndStops) {
    MetricsRefresher refresher(volumes, station_drives(paths), settings);
    refresher.start();
    EXPECT_TRUE(
        test::wait_until([&] { return std::filesystem::exists(folder / "zorvik.prom"); }, 10s));
    refresher.stop();
}

}  // namespace
}  // namespace zv::service
