#include "stores/sqlite.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "testing/temp_dir.h"

using namespace zv::platform;
using namespace std::chrono_literals;

namespace {

class SqliteTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto opened = Database::open(file, OpenMode::Create, 100ms);
        ASSERT_TRUE(opened) << opened.error().message;
        db.emplace(std::move(*opened));
        ASSERT_TRUE(db->exec("CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT, data BLOB)"));
    }

    std::int64_t count() {
        auto st = db->prepare("SELECT count(*) FROM t");
        EXPECT_TRUE(st);
        EXPECT_TRUE(st->step().value_or(false));
        return st->integer(0);
    }

    zv::test::TempDir dir;
    std::filesystem::path file = dir.path() / "station.db";
    std::optional<Database> db;
};

}  // namespace

TEST_F(SqliteTest, BoundValuesComeBackTypedAndNeverAsSql) {
    auto ins = db->prepare("INSERT INTO t(name, data) VALUES(?1, ?2)");
    ASSERT_TRUE(ins);
    const std::string evil = "x'); DROP TABLE t; --";
    const std::vector<std::uint8_t> bytes = {0, 1, 0xFF};
    ASSERT_TRUE(ins->bind(1, evil).bind_blob(2, bytes).run());
    EXPECT_EQ(db->changes(), 1);
    EXPECT_EQ(db->last_insert_rowid(), 1);
    ins->reset();
    ASSERT_TRUE(ins->bind(1, std::string_view("a\0b", 3)).bind_blob(2, {}).run());
    ins->reset();
    ASSERT_TRUE(ins->bind_null(1).bind_null(2).run());

    auto sel = db->prepare("SELECT id, name, data, typeof(data) FROM t ORDER BY id");
    ASSERT_TRUE(sel);
    ASSERT_TRUE(sel->step().value());
    EXPECT_EQ(sel->integer(0), 1);
    EXPECT_EQ(sel->text(1), evil);
    EXPECT_EQ(sel->blob(2), bytes);
    ASSERT_TRUE(sel->step().value());
    EXPECT_EQ(sel->text(1), std::string("a\0b", 3));  // embedded NUL kept
    EXPECT_TRUE(sel->blob(2).empty());
    EXPECT_FALSE(sel->is_null(2));  // an empty blob is not NULL
    EXPECT_EQ(sel->text(3), "blob");
    ASSERT_TRUE(sel->step().value());
    EXPECT_TRUE(sel->is_null(1));
    EXPECT_EQ(sel->step().value(), false);
}

TEST_F(SqliteTest, ErrorsCarryTheirCodeAndMessage) {
    auto bad = db->prepare("SELEKT 1");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().code, SQLITE_ERROR);
    EXPECT_NE(bad.error().message.find("syntax"), std::string::npos) << bad.error().message;

    // A bind past the parameters is reported by the step, and nothing runs.
    auto ins = db->prepare("INSERT INTO t(name) VALUES(?1)");
    ASSERT_TRUE(ins);
    auto r = ins->bind(1, "a").bind(2, "b").run();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, SQLITE_RANGE);
    EXPECT_EQ(count(), 0);

    auto dup = db->prepare("INSERT INTO t(id) VALUES(1)");
    ASSERT_TRUE(dup->run());
    dup->reset();
    auto again = dup->run();
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().code, SQLITE_CONSTRAINT);
    EXPECT_FALSE(again.error().busy());

    auto missing = Database::open(dir.path() / "none.db", OpenMode::ReadWrite);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, SQLITE_CANTOPEN);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "none.db"));

    auto ro = Database::open(file, OpenMode::ReadOnly);
    ASSERT_TRUE(ro);
    auto w = ro->exec("INSERT INTO t(id) VALUES(2)");
    ASSERT_FALSE(w);
    EXPECT_EQ(w.error().code, SQLITE_READONLY);
}

TEST_F(SqliteTest, TransactionsCommitOrRollBack) {
    {
        auto tx = Transaction::begin(*db, Transaction::Kind::Write);
        ASSERT_TRUE(tx);
        ASSERT_TRUE(db->exec("INSERT INTO t(id) VALUES(1)"));
    }  // not committed
    EXPECT_EQ(count(), 0);
    {
        auto tx = Transaction::begin(*db, Transaction::Kind::Write);
        ASSERT_TRUE(tx);
        ASSERT_TRUE(db->exec("INSERT INTO t(id) VALUES(2)"));
        ASSERT_TRUE(tx->commit());
    }
    EXPECT_EQ(count(), 1);
    // A second connection sees the committed row.
    auto other = Database::open(file, OpenMode::ReadOnly);
    auto st = other->prepare("SELECT id FROM t");
    ASSERT_TRUE(st->step().value());
    EXPECT_EQ(st->integer(0), 2);
}

TEST_F(SqliteTest, ASecondWriterIsBusyAfterItsTimeout) {
    auto tx = Transaction::begin(*db, Transaction::Kind::Write);
    ASSERT_TRUE(tx);
    auto other = Database::open(file, OpenMode::ReadWrite, 50ms);
    ASSERT_TRUE(other);
    auto t0 = std::chrono::steady_clock::now();
    auto second = Transaction::begin(*other, Transaction::Kind::Write);
    ASSERT_FALSE(second);
    EXPECT_TRUE(second.error().busy()) << second.error().code;
    EXPECT_GE(std::chrono::steady_clock::now() - t0, 50ms);
    // A reader is not held up by a writer that has not committed yet.
    auto read = Transaction::begin(*other, Transaction::Kind::Read);
    ASSERT_TRUE(read);
    {
        auto st = other->prepare("SELECT count(*) FROM t");
        EXPECT_TRUE(st->step().value());
    }  // a statement left open would keep the reader's lock
    ASSERT_TRUE(read->commit());
    ASSERT_TRUE(tx->commit());
    EXPECT_TRUE(Transaction::begin(*other, Transaction::Kind::Write));
}
