// A power cut during a commit, with the real tools: files written by ntfs-3g, rewritten in
// place while protected, a commit, nbdkit killed with SIGKILL at 20 moments spread over
// the commit, and a restart. The start finishes the commit from its journal: every file
// holds its new content (ntfscat for the uncut commit, then the files' clusters), ntfsfix
// finds nothing wrong, and the last error, zvctl and nbdkit's log say the commit was cut
// and finished.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "driver/control_codes.h"
#include "testing/station.h"

namespace zv::e2e {
namespace {

using namespace std::chrono_literals;
using namespace zv::test;
using Clock = std::chrono::steady_clock;

#ifdef ZV_ZVCTL_PATH
constexpr const char* kZvctl = ZV_ZVCTL_PATH;
#else
constexpr const char* kZvctl = "";
#endif

constexpr test::Geom kImage{64, 512, 4096};  // room for the files and their redirected copies
constexpr int kFiles = 10;
constexpr std::size_t kFileBytes = 2u << 20;
constexpr int kCuts = 20;
constexpr int kCommitting = 2;

std::string name_of(int i) { return "f" + std::to_string(i) + ".bin"; }

// The whole image in one read.
std::vector<std::uint8_t> image_bytes(const fs::path& image) {
    std::ifstream in(image, std::ios::binary);
    std::vector<std::uint8_t> bytes(fs::file_size(image));
    in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
    return in ? bytes : std::vector<std::uint8_t>{};
}

class CommitCrashE2E : public ::testing::Test {
  protected:
    void SetUp() override {
        ZV_REQUIRE_TOOLS("nbdkit", "nbdfuse", "ntfs-3g", "mkntfs", "ntfscat", "ntfsfix",
                         "fusermount3", "umount", "/dev/fuse");
        ASSERT_FALSE(tmp_.path().empty());
        for (int i = 0; i < kFiles; ++i) {
            old_.push_back(pattern(kFileBytes, std::uint32_t(100 + i)));
            new_.push_back(pattern(kFileBytes, std::uint32_t(200 + i)));
        }
    }

    // The volume before protection: the old files, and protection from the next start on.
    void prepare(const fs::path& image) {
        const test::Command made = test::make_ntfs_image(image, kImage);
        ASSERT_EQ(made.status, 0) << made.output;
        Station st(image, tmp_.path() / "prepare");
        Mount m(st.nbd_socket(), tmp_.path() / "prepare-mount");
        std::string error;
        ASSERT_TRUE(st.start(&error)) << error;
        ASSERT_TRUE(m.mount(false, &error)) << error;
        for (int i = 0; i < kFiles; ++i)
            ASSERT_TRUE(write_file(m.root() / name_of(i), old_[std::size_t(i)]));
        ASSERT_TRUE(m.unmount());
        ASSERT_TRUE(st.call(ctl::kProtectAtNextStart).ok());
        st.stop();
    }

    // Where each file's bytes lie in the image: ntfs-3g wrote them in one run each on a
    // fresh volume. Rewriting a file in place changes those clusters and its record.
    void locate(const fs::path& image) {
        const std::vector<std::uint8_t> bytes = image_bytes(image);
        for (int i = 0; i < kFiles; ++i) {
            const auto& want = old_[std::size_t(i)];
            std::size_t at = 0;
            while (at + kFileBytes <= bytes.size() &&
                   std::memcmp(bytes.data() + at, want.data(), kFileBytes) != 0)
                at += kImage.cluster;
            ASSERT_LE(at + kFileBytes, bytes.size()) << name_of(i) << " is not in one piece";
            offsets_.push_back(at);
        }
    }

    // A protected start of `work` (a fresh copy of the prepared image) with every file
    // rewritten in place through ntfs-3g, as a user's program would: opened for writing
    // without truncation, so the data stays in the file's clusters. The changes live only in
    // the running volume.
    void protected_changes(Station& st, const fs::path& prepared, const fs::path& work) {
        fs::copy_file(prepared, work, fs::copy_options::overwrite_existing);
        std::string error;
        ASSERT_TRUE(st.start(&error)) << error;
        ASSERT_EQ(st.state(), 1) << st.log_tail();
        Mount m(st.nbd_socket(), tmp_.path() / "changes");
        ASSERT_TRUE(m.mount(false, &error)) << error;
        for (int i = 0; i < kFiles; ++i) {
            std::fstream f(m.root() / name_of(i), std::ios::in | std::ios::out | std::ios::binary);
            const auto& bytes = new_[std::size_t(i)];
            f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
            f.close();
            ASSERT_TRUE(f) << "rewriting " << name_of(i);
        }
        ASSERT_TRUE(m.unmount());
    }

    // Which content every file of the stopped image holds, as ntfscat reads it: 1 new, 0 old.
    int contents(const fs::path& image, std::string& why) {
        int seen = 2;
        for (int i = 0; i < kFiles; ++i) {
            std::string out;
            if (run({"ntfscat", image.string(), name_of(i)}, &out, 60s, false) != 0) {
                why = "ntfscat " + name_of(i) + " failed";
                return -1;
            }
            const std::vector<std::uint8_t> got(out.begin(), out.end());
            const int is = got == new_[std::size_t(i)] ? 1 : got == old_[std::size_t(i)] ? 0 : -1;
            if (is < 0 || (seen != 2 && is != seen)) {
                why = name_of(i) + " holds a mix";
                return -1;
            }
            seen = is;
        }
        return seen;
    }

    // Which content every file holds, read from its clusters: 1 new, 0 old, -1 neither.
    int clusters_hold(const fs::path& image, std::string& why) {
        const std::vector<std::uint8_t> bytes = image_bytes(image);
        int seen = 2;
        for (int i = 0; i < kFiles; ++i) {
            const auto first = bytes.begin() + std::ptrdiff_t(offsets_[std::size_t(i)]);
            const auto last = first + std::ptrdiff_t(kFileBytes);
            const int is = std::equal(first, last, new_[std::size_t(i)].begin())   ? 1
                           : std::equal(first, last, old_[std::size_t(i)].begin()) ? 0
                                                                                   : -1;
            if (is < 0 || (seen != 2 && is != seen)) {
                why = name_of(i) + " holds a mix";
                return -1;
            }
            seen = is;
        }
        return seen;
    }

    // The commit mark's state in the image as the running nbdkit last wrote it (its writes
    // reach the file at once): 1 while a commit's journal runs.
    static std::uint32_t mark_state(const fs::path& image, std::uint64_t at) {
        std::ifstream in(image, std::ios::binary);
        std::uint8_t b[12] = {};
        in.seekg(std::streamoff(at));
        in.read(reinterpret_cast<char*>(b), sizeof b);
        if (!in || std::memcmp(b, "ZVCJ", 4) != 0) return 0;
        return std::uint32_t(b[8]) | std::uint32_t(b[9]) << 8;
    }

    // Where the commit mark lies: the second sector of the header cluster, found by its magic.
    static std::uint64_t find_mark(const fs::path& image) {
        const std::vector<std::uint8_t> bytes = image_bytes(image);
        for (std::size_t at = kImage.sector; at + 4 <= bytes.size(); at += kImage.cluster)
            if (std::memcmp(bytes.data() + at, "ZVCJ", 4) == 0) return at;
        return 0;
    }

    static bool wait_until_running(const fs::path& image, std::uint64_t at,
                                   std::chrono::seconds limit) {
        const auto end = Clock::now() + limit;
        while (Clock::now() < end) {
            if (mark_state(image, at) == 1) return true;
            std::this_thread::sleep_for(200us);
        }
        return false;
    }

    static bool wait_done_committing(Station& st, std::chrono::seconds limit) {
        const auto end = Clock::now() + limit;
        while (Clock::now() < end) {
            const int s = st.state();
            if (s >= 0 && s != kCommitting) return true;
            std::this_thread::sleep_for(2ms);
        }
        return false;
    }

    test::TempDir tmp_;
    std::vector<std::vector<std::uint8_t>> old_, new_;
    std::vector<std::uint64_t> offsets_;
};

TEST_F(CommitCrashE2E, EveryCutIsFinishedAtTheNextStart) {
    const fs::path prepared = tmp_.path() / "prepared.img";
    ASSERT_NO_FATAL_FAILURE(prepare(prepared));
    ASSERT_NO_FATAL_FAILURE(locate(prepared));
    const fs::path work = tmp_.path() / "work.img";
    Station st(work, tmp_.path() / "station");
    std::string error;

    // The uncut commit: how long it takes, so the cuts spread over it.
    ASSERT_NO_FATAL_FAILURE(protected_changes(st, prepared, work));
    ASSERT_TRUE(st.call(ctl::kCommit).ok());
    ASSERT_TRUE(wait_done_committing(st, 30s));
    const std::uint64_t mark = find_mark(work);
    ASSERT_NE(mark, 0u);
    // Again, timed from the journal's start to the end: the span the cuts spread over.
    st.stop();
    ASSERT_NO_FATAL_FAILURE(protected_changes(st, prepared, work));
    ASSERT_TRUE(st.call(ctl::kCommit).ok());
    ASSERT_TRUE(wait_until_running(work, mark, 10s));
    const auto t0 = Clock::now();
    while (mark_state(work, mark) == 1 && Clock::now() - t0 < 30s)
        std::this_thread::sleep_for(200us);
    const auto length = Clock::now() - t0;
    ASSERT_TRUE(wait_done_committing(st, 30s));
    ASSERT_EQ(st.state(), 0) << std::hex << st.last_error() << "\n" << st.log_tail();
    st.stop();
    std::string why;
    ASSERT_EQ(contents(work, why), 1) << why;  // as ntfs-3g's tools read the files
    ASSERT_EQ(clusters_hold(work, why), 1) << why;

    // Moments from a seeded list: one in each twentieth of the journal's span, counted from
    // the moment its mark says "running".
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> within(0.0, 1.0);
    int finished = 0;
    for (int k = 0; k < kCuts; ++k) {
        auto delay = std::chrono::duration_cast<std::chrono::microseconds>(
            length * ((k + within(rng)) / kCuts));
        // A loaded machine may run this commit faster than the measured one: a cut that finds
        // the commit already over is made again, earlier (at most three times).
        for (int attempt = 0;; ++attempt) {
            SCOPED_TRACE("cut " + std::to_string(k) + " after " + std::to_string(delay.count()) +
                         " us");
            // A line per cut, so a run stopped by its time-out shows how far it came.
            std::fprintf(stderr, "cut %d after %lld us\n", k,
                         static_cast<long long>(delay.count()));
            ASSERT_NO_FATAL_FAILURE(protected_changes(st, prepared, work));
            ASSERT_TRUE(st.call(ctl::kCommit).ok());
            ASSERT_TRUE(wait_until_running(work, mark, 10s));
            std::this_thread::sleep_for(delay);
            const bool was_running = mark_state(work, mark) == 1;
            ASSERT_EQ(::kill(st.pid(), SIGKILL), 0);  // the power goes
            st.stop();
            // A killed nbdkit leaves its sockets behind; the next start must not take them for its
            // own.
            fs::remove(st.nbd_socket());
            if (const auto control = st.paths().volume_socket('C')) fs::remove(*control);
            ASSERT_TRUE(st.start(&error)) << error;
            ASSERT_TRUE(wait_done_committing(st, 30s)) << st.log_tail();
            const std::uint32_t last = st.last_error();
            std::string said;
            if (*kZvctl) {
                const auto p = st.paths();
                run({kZvctl, "--root", p.root.string(), "--run", p.run.string(), "lasterror", "C:"},
                    &said);
            }
            const std::string log = st.log_tail();
            st.stop();
            const int holds = clusters_hold(work, why);
            if (last == 0xEC01) {
                // Cut inside the commit: finished from the journal, and said so.
                ++finished;
                EXPECT_EQ(holds, 1) << why;
                if (*kZvctl) {
                    EXPECT_NE(said.find("0x0000EC01 0x00000001"), std::string::npos) << said;
                    EXPECT_NE(said.find("zu Ende geführt"), std::string::npos) << said;
                }
                EXPECT_NE(log.find("finished now from its journal"), std::string::npos) << log;
            } else {
                // Cut before the journal's root reached the disk (the commit never began: the
                // protected start drops its changes) or after its end: never a mix.
                EXPECT_GE(holds, 0) << why;
            }
            std::string check;
            EXPECT_EQ(run({"ntfsfix", "-n", work.string()}, &check), 0) << check;
            if (last == 0xEC01 || was_running || attempt == 3) break;
            delay /= 2;
        }
    }
    // The moments land inside the commit, not before it.
    EXPECT_GE(finished, kCuts * 3 / 4);
    std::fprintf(stderr,
                 "%d of %d cuts inside a commit of %lld ms, each finished from its journal\n",
                 finished, kCuts,
                 static_cast<long long>(
                     std::chrono::duration_cast<std::chrono::milliseconds>(length).count()));
}

}  // namespace
}  // namespace zv::e2e
