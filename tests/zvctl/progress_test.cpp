// The commit's progress line: what a terminal sees for a run of samples, and nothing in a
// pipe.
#include "zvctl/progress.h"

#include <gtest/gtest.h>

namespace zv::zvctl {
namespace {

using std::chrono::milliseconds;

TEST(CommitProgressText, DurationsAsAClockReads) {
    const std::pair<int, const char*> cases[] = {{0, "0:00"},    {7, "0:07"},       {61, "1:01"},
                                                 {750, "12:30"}, {3723, "1:02:03"}, {-5, "0:00"}};
    for (const auto& [s, text] : cases) EXPECT_EQ(duration_text(std::chrono::seconds(s)), text);
}

TEST(CommitProgressText, TerminalAndPipe) {
    struct Case {
        const char* name;
        bool terminal;
        std::vector<ProgressSample> samples;
        std::string last;  // what the last sample draws
    };
    const Case cases[] = {
        {"FirstLookHasNoRateYet",
         true,
         {{milliseconds(250), 100, 1000}},
         "\rÜbernahme 10 %  100 von 1000 Clustern\x1b[K"},
        {"RateOverTheWindow",
         true,
         {{milliseconds(0), 0, 1000},
          {milliseconds(1000), 100, 1000},
          {milliseconds(2000), 200, 1000}},
         "\rÜbernahme 20 %  200 von 1000 Clustern  100 Cluster/s  noch 0:08\x1b[K"},
        {"OldSamplesLeaveTheWindow",  // slow at first, then 500/s: the rate follows
         true,
         {{milliseconds(0), 0, 100000},
          {milliseconds(10000), 10, 100000},
          {milliseconds(11000), 510, 100000},
          {milliseconds(15000), 2510, 100000}},
         "\rÜbernahme 2 %  2510 von 100000 Clustern  500 Cluster/s  noch 3:15\x1b[K"},
        {"StalledCommitHasNoTimeLeft",
         true,
         {{milliseconds(0), 40, 100}, {milliseconds(1000), 40, 100}},
         "\rÜbernahme 40 %  40 von 100 Clustern\x1b[K"},
        {"LongTimeLeftShowsHours",
         true,
         {{milliseconds(0), 0, 1000000}, {milliseconds(1000), 100, 1000000}},
         "\rÜbernahme 0 %  100 von 1000000 Clustern  100 Cluster/s  noch 2:46:39\x1b[K"},
        {"NothingAwayIsDone",
         true,
         {{milliseconds(0), 0, 0}},
         "\rÜbernahme 100 %  0 von 0 Clustern\x1b[K"},
        {"MoreHomeThanAwayNeverPassesAHundred",
         true,
         {{milliseconds(0), 12, 10}},
         "\rÜbernahme 100 %  12 von 12 Clustern\x1b[K"},
        {"PipeShowsNothing",
         false,
         {{milliseconds(0), 0, 1000}, {milliseconds(1000), 100, 1000}},
         ""},
    };
    for (const Case& c : cases) {
        ProgressView view(c.terminal);
        std::string last;
        for (const auto& s : c.samples) last = view.update(s);
        EXPECT_EQ(last, c.last) << c.name;
        EXPECT_EQ(view.finish(), c.terminal ? "\n" : "") << c.name;
        EXPECT_EQ(view.finish(), "") << c.name;  // closed once
    }
}

}  // namespace
}  // namespace zv::zvctl
