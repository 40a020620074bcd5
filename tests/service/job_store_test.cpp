// The job store's storage places and log lines.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/keys.h"
#include "control/ufunc.h"
#include "service/job_store.h"
#include "testing/files.h"
#include "testing/temp_dir.h"
#include "tests/service/log_lines.h"

namespace zv::service {
namespace {

namespace fs = std::filesystem;
using platform::Hive;

TSched job(const std::string& name) {
    TSched j;
    j.name = name;
    j.run = "/usr/bin/true";
    j.activ = true;
    return j;
}

class JobStoreTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_FALSE(dir.path().empty()); }
    std::vector<std::uint8_t> stored_value() {
        return registry.read_binary(Hive::LocalMachine, kSettingsKey, kJobsValue)
            .value_or(std::vector<std::uint8_t>{});
    }
    void store(const std::vector<std::uint8_t>& bytes) {
        ASSERT_TRUE(registry.write_binary(Hive::LocalMachine, kSettingsKey, kJobsValue, bytes));
    }

    zv::test::TempDir dir;
    platform::Registry registry{dir.path() / "registry.db"};
    LogLines lines;
    DebugLog log{{}, lines.sink()};
    fs::path install = dir.path() / "install";
    JobStore store_{registry, log, [this] { return install.string(); }};
};

TEST_F(JobStoreTest, LoadRenumbersAndClearsJobDone) {
    TSched a = job("a"), b = job("b");
    a.id = 17;
    a.JobDone = true;
    b.id = -1;
    store(encode_stored_job_list(Tda({a, b})));
    ASSERT_TRUE(store_.load());
    const Tda jobs = store_.jobs();
    ASSERT_EQ(jobs.size(), 2u);
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        EXPECT_EQ(jobs[i].id, static_cast<int>(i));
        EXPECT_FALSE(jobs[i].JobDone);
    }
    EXPECT_TRUE(lines.contains("INFO  LoadJobs successfull"));
}

TEST_F(JobStoreTest, MissingOrEmptyListIsNotLoaded) {
    EXPECT_FALSE(store_.load());
    EXPECT_FALSE(lines.contains("ERROR"));
    store(encode_stored_job_list(Tda()));
    EXPECT_FALSE(store_.load());
    EXPECT_TRUE(lines.contains("INFO  LoadJobs successfull"));
}

TEST_F(JobStoreTest, DamagedListsLogAndLeaveTheListEmpty) {
    store_.replace(Tda({job("old")}));
    const auto good = encode_stored_job_list(Tda({job("x")}));
    std::vector<std::uint8_t> truncated(good.begin(), good.begin() + 40);
    const std::vector<std::vector<std::uint8_t>> damaged = {
        {0x12, 0, 0, 0, 0}, truncated, {0x11}, {}};
    for (const auto& bytes : damaged) {
        lines.clear();
        store(bytes);
        EXPECT_FALSE(store_.load());
        EXPECT_TRUE(store_.jobs().empty());
        const auto l = lines.lines();
        ASSERT_EQ(l.size(), 1u);
        EXPECT_EQ(l[0].rfind("ERROR LoadJobs EReadError - ", 0), 0u) << l[0];
    }
    // A list whose enciphered first block was damaged.
    auto bad = encode_stored_job_list(Tda({job("x")}));
    bad[6] ^= 0xFF;
    lines.clear();
    store(bad);
    EXPECT_FALSE(store_.load());
    EXPECT_TRUE(lines.contains("ERROR LoadJobs EReadError - "));
}

TEST_F(JobStoreTest, SaveWritesTheStoredForm) {
    store_.replace(Tda({job("a"), job("b")}));
    store_.save();
    EXPECT_EQ(stored_value(), encode_stored_job_list(Tda({job("a"), job("b")})));
}

TEST_F(JobStoreTest, ImportCopiesTheUploadByteForByte) {
    // Even bytes that are no list: the load afterwards is what judges them.
    const std::vector<std::uint8_t> upload = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    ASSERT_TRUE(zv::test::write_file(install / "tmp" / "zvcons.jobs", upload));
    EXPECT_TRUE(store_.import_upload());
    EXPECT_EQ(stored_value(), upload);
}

TEST_F(JobStoreTest, ImportWithoutUploadFailsAndLogs) {
    store({9, 9});
    EXPECT_FALSE(store_.import_upload());
    EXPECT_EQ(stored_value(), (std::vector<std::uint8_t>{9, 9}));
    EXPECT_TRUE(lines.contains("ERROR ImportJobs EFOpenError - "));
}

TEST_F(JobStoreTest, ExportMakesTheFolderAndReplacesTheOldFile) {
    ASSERT_TRUE(zv::test::write_text(install / "tmp" / "zvjobs.jobs", std::string(500, 'x')));
    store_.replace(Tda({job("a")}));
    EXPECT_EQ(store_.export_list(), std::nullopt);
    EXPECT_EQ(zv::test::read_file(install / "tmp" / "zvjobs.jobs"),
              encode_stored_job_list(Tda({job("a")})));

    fs::remove_all(install);
    EXPECT_EQ(store_.export_list(), std::nullopt);
    EXPECT_TRUE(fs::exists(install / "tmp" / "zvjobs.jobs"));
}

TEST_F(JobStoreTest, ExportIntoAFileWhereTheFolderShouldBeFails) {
    ASSERT_TRUE(zv::test::write_text(install / "tmp", "not a folder"));
    store_.replace(Tda({job("a")}));
    EXPECT_NE(store_.export_list(), std::nullopt);
}

TEST_F(JobStoreTest, MarkRunSetsLastRunAndSaves) {
    store(encode_stored_job_list(Tda({job("a"), job("b")})));
    ASSERT_TRUE(store_.load());
    EXPECT_TRUE(store_.mark_run(1, 46000.5, true));
    store_.mark_done(1);
    EXPECT_FALSE(store_.mark_run(7, 1, true));
    EXPECT_DOUBLE_EQ(store_.jobs()[1].lastacdate, 46000.5);
    EXPECT_TRUE(store_.jobs()[1].JobDone);
    ASSERT_TRUE(store_.load());
    EXPECT_DOUBLE_EQ(store_.jobs()[1].lastacdate, 46000.5);
    EXPECT_FALSE(store_.jobs()[1].JobDone);
}

}  // namespace
}  // namespace zv::service
