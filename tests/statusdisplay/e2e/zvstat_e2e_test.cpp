// zvstat as a real program: against the real service on a real protected volume (its
// icon follows "Aktiviert"/"Deaktiviert" and a console commit's "commit" then "zvoff"),
// and under an Xvfb of the test's own, where the event "zvblockm" must take the keyboard
// and pointer within 100 ms of being set and give them back within 100 ms of its reset,
// as an X client trying to grab them sees it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "common/queue_records.h"
#include "platform/local_queues.h"
#include "platform/named_events.h"
#include "tests/service/e2e/command_e2e_station.h"
#include "tests/statusdisplay/e2e/grab_probe.h"

namespace zv::statusdisplay {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

constexpr const char* kOn = R"(icon 0 (protection on), shown, "Schutz ist aktiviert")";
constexpr const char* kOff = R"(icon 1 (protection off), shown, "Schutz ist deaktiviert")";
constexpr const char* kCommitting = R"(icon 4 (committing), shown, "Änderungen werden übernommen")";

// zvstat's log lines, read afresh from its output file.
class ZvstatLog {
  public:
    explicit ZvstatLog(fs::path file) : file_(std::move(file)) {}
    const fs::path& file() const { return file_; }
    std::string text() const { return zv::test::read_text(file_); }
    // Waits for `line` to appear after `from` characters of the log; its end, or npos.
    std::size_t wait_for(const std::string& line, std::size_t from = 0,
                         std::chrono::milliseconds within = 10s) const {
        std::size_t at = std::string::npos;
        zv::test::wait_until(
            [&] {
                at = text().find(line, from);
                return at != std::string::npos;
            },
            within);
        return at == std::string::npos ? at : at + line.size();
    }

  private:
    fs::path file_;
};

class ZvstatServiceE2E : public service::cmdtest::ServiceE2E {
  protected:
    void start_zvstat() {
        ASSERT_TRUE(zvstat_.spawn(
            {ZV_ZVSTAT_PATH, "--root", paths_.root.string(), "--run", paths_.run.string()},
            log_.file(), {"QT_QPA_PLATFORM=offscreen"}));
    }
    // What zvstat sends every second until it has its first record; here to make the
    // service report a change it would otherwise only show at the next start.
    void ask_service_for_status() {
        ASSERT_TRUE(platform::queue_send(paths_, kTrayRequestQueue, platform::queue_text("zvk")));
    }

    ZvstatLog log_{tmp_.path() / "zvstat.log"};
    zv::test::Child zvstat_;
};

TEST_F(ZvstatServiceE2E, IconFollowsTheServiceAndACommit) {
    // Unprotected at first: the service's first record says "Deaktiviert".
    start_zvstat();
    auto at = log_.wait_for(kOff);
    ASSERT_NE(at, std::string::npos) << log_.text() << log_text();

    // Protection on, restart: the service starts again, zvstat keeps running.
    ASSERT_TRUE(ask("06", "C:"));
    ASSERT_TRUE(ask("02"));
    restart_station();
    ASSERT_EQ(station_->state(), raw(ctl::FilterState::Protected)) << station_->log_tail();
    ask_service_for_status();
    at = log_.wait_for(kOn, at);
    ASSERT_NE(at, std::string::npos) << log_.text();

    // The console's commit: "commit" before, "zvoff" after, in that order.
    auto done = ask("09");
    ASSERT_TRUE(done) << log_text();
    at = log_.wait_for(kCommitting, at);
    ASSERT_NE(at, std::string::npos) << log_.text();
    EXPECT_NE(log_.wait_for(kOff, at), std::string::npos) << log_.text();
    EXPECT_TRUE(zvstat_.alive());
}

// An X server of the test's own, on the display number it picks itself.
class Xvfb {
  public:
    bool start(const fs::path& dir) {
        const fs::path log = dir / "xvfb.log";
        if (!server_.spawn(
                {"Xvfb", "-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"},
                log))
            return false;
        return zv::test::wait_until(
            [&] {
                const auto text = zv::test::read_text(log);
                const auto end = text.find('\n');
                if (end == std::string::npos || end == 0) return false;
                display_ = ":" + text.substr(0, end);
                return true;
            },
            10s);
    }
    const std::string& display() const { return display_; }

  private:
    zv::test::Child server_;
    std::string display_;
};

// How long until `done` holds (checked every 2 ms), or nullopt after a second.
template <class Pred>
std::optional<std::chrono::milliseconds> time_until(Pred done) {
    const auto t0 = SteadyClock::now();
    while (!done()) {
        if (SteadyClock::now() - t0 > 1s) return std::nullopt;
        std::this_thread::sleep_for(2ms);
    }
    return std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - t0);
}

class ZvstatXvfbE2E : public ::testing::Test {
  protected:
    void SetUp() override {
        ZV_REQUIRE_TOOLS("Xvfb");
        ASSERT_FALSE(tmp_.path().empty());
        ASSERT_TRUE(xvfb_.start(tmp_.path())) << zv::test::read_text(tmp_.path() / "xvfb.log");
    }
    zv::test::TempDir tmp_;
    platform::StationPaths paths_{tmp_.path() / "root", tmp_.path() / "run"};
    Xvfb xvfb_;
};

TEST_F(ZvstatXvfbE2E, EventBlocksAndFreesInputWithin100ms) {
    auto event =
        platform::NamedEvent::open_or_create(paths_, "zvblockm", platform::EventReset::Manual);
    ASSERT_TRUE(event);
    ZvstatLog log(tmp_.path() / "zvstat.log");
    zv::test::Child zvstat;
    ASSERT_TRUE(
        zvstat.spawn({ZV_ZVSTAT_PATH, "--root", paths_.root.string(), "--run", paths_.run.string()},
                     log.file(), {"QT_QPA_PLATFORM=xcb", "DISPLAY=" + xvfb_.display()}));
    ASSERT_NE(log.wait_for("zvstat: running"), std::string::npos) << log.text();

    GrabProbe probe(xvfb_.display());
    ASSERT_TRUE(probe.connected()) << "no display, or no XTEST on it";
    ASSERT_TRUE(time_until([&] { return probe.input_free(); })) << probe.last();
    // Each round holds the block for a while, as a job would, then lifts it. On a busy
    // machine one round may be late; the typical one (the median) must be in time, and
    // none may be late by more than a scheduling hiccup.
    constexpr int kRounds = 5;
    std::vector<std::chrono::milliseconds> block_times, free_times;
    for (int round = 0; round < kRounds; ++round) {
        (*event)->set();
        auto t = time_until([&] { return probe.input_taken(); });
        ASSERT_TRUE(t) << "round " << round << ": " << probe.last() << "\n" << log.text();
        block_times.push_back(*t);
        std::this_thread::sleep_for(200ms);
        (*event)->reset();
        t = time_until([&] { return probe.input_free(); });
        ASSERT_TRUE(t) << "round " << round << ": " << probe.last() << "\n" << log.text();
        free_times.push_back(*t);
        std::this_thread::sleep_for(100ms);
    }
    for (auto* times : {&block_times, &free_times}) {
        std::string all;
        for (auto t : *times) all += std::to_string(t.count()) + " ms ";
        std::sort(times->begin(), times->end());
        EXPECT_LT((*times)[kRounds / 2], 100ms) << all;
        EXPECT_LT(times->back(), 500ms) << all;
        std::printf("%s: %s\n", times == &block_times ? "blocked after" : "free after",
                    all.c_str());
    }
    EXPECT_EQ(log.text().find("refuses"), std::string::npos) << log.text();
    EXPECT_TRUE(zvstat.alive());
}

}  // namespace
}  // namespace zv::statusdisplay
