// FTP paths: the name-level walk of every spelling a client may send, and the confined file
// access behind it against real symlinks that lead out of the root.
#include "transfer/ftp_path.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "testing/files.h"
#include "testing/temp_dir.h"

namespace zv::platform::ftp {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

TEST(FtpResolve, EverySpellingStaysBelowTheRootOrIsRefused) {
    struct Case {
        const char* cwd;
        std::string argument;
        std::optional<std::string> resolved;  // nullopt: refused as outside the root
    } const cases[] = {
        {"/", "", "/"},
        {"/tmp", "", "/tmp"},
        {"/", "zvsrvdbg.log", "/zvsrvdbg.log"},
        {"/tmp", "zvcons.jobs", "/tmp/zvcons.jobs"},
        {"/tmp", "/client/setup.exe", "/client/setup.exe"},
        {"/", "tmp\\zvcons.jobs", "/tmp/zvcons.jobs"},
        {"/", "\\tmp\\\\zvcons.jobs", "/tmp/zvcons.jobs"},
        {"/", "//tmp///a/./", "/tmp/a"},
        {"/tmp", "..", "/"},
        {"/tmp", "../client", "/client"},
        {"/a/b", "../../c", "/c"},
        {"/", ".", "/"},
        {"/", "...", "/..."},
        // An absolute path is a path below the root, never the machine's.
        {"/", "/etc/shadow", "/etc/shadow"},
        {"/tmp", "/etc/shadow", "/etc/shadow"},
        // FTP has no URL escapes: this is a plain name below the root.
        {"/", "%2e%2e/%2e%2e/etc/shadow", "/%2e%2e/%2e%2e/etc/shadow"},
        {"/", "..", std::nullopt},
        {"/", "../../etc/shadow", std::nullopt},
        {"/tmp", "../../etc/shadow", std::nullopt},
        {"/", "..\\..\\etc\\shadow", std::nullopt},
        {"/", "..\\../etc/shadow", std::nullopt},
        {"/", "/../etc/shadow", std::nullopt},
        {"/", "\\..\\etc\\shadow", std::nullopt},
        {"/", "tmp/../../etc", std::nullopt},
        {"/", "./.././x", std::nullopt},
        {"/tmp", "/tmp/../../etc/shadow", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto r = resolve(c.cwd, c.argument);
        if (c.resolved) {
            ASSERT_TRUE(r) << c.cwd << " + " << c.argument;
            EXPECT_EQ(*r, *c.resolved) << c.cwd << " + " << c.argument;
        } else {
            ASSERT_FALSE(r) << c.cwd << " + " << c.argument << " gave " << *r;
            EXPECT_EQ(r.error(), PathError::OutsideRoot) << c.argument;
        }
    }
}

TEST(FtpResolve, NulBytesAreRefused) {
    for (const std::string& arg : {"a\0b"s, "\0"s, "../\0"s, "tmp/\0/x"s}) {
        const auto r = resolve("/", arg);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), PathError::NulByte);
    }
}

TEST(FtpResolve, BelowRootAndLastName) {
    EXPECT_EQ(below_root("/"), ".");
    EXPECT_EQ(below_root("/tmp/a"), "tmp/a");
    EXPECT_EQ(last_name("/tmp/a"), "a");
    EXPECT_EQ(last_name("/"), "");
}

// root/ with tmp/, a file, and links: "in" -> tmp (stays inside), "out" -> ../outside,
// "abs" -> /ABSOLUTE/outside/shadow; outside/shadow is what must never be reached.
class FtpRootTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(dir_.path().empty());
        root_dir = dir_.path() / "root";
        outside = dir_.path() / "outside";
        fs::create_directories(root_dir / "tmp");
        fs::create_directories(outside);
        ASSERT_TRUE(test::write_text(outside / "shadow", "secret"));
        ASSERT_TRUE(test::write_text(root_dir / "tmp" / "a.txt", "inside"));
        fs::create_directory_symlink("tmp", root_dir / "in");
        fs::create_directory_symlink("../outside", root_dir / "out");
        fs::create_symlink(outside / "shadow", root_dir / "abs");
    }

    // Everything in the outside folder, as names and contents.
    std::string outside_state() const {
        std::string s;
        for (const auto& e : fs::recursive_directory_iterator(outside))
            s += e.path().string() + "=" +
                 (e.is_regular_file() ? test::read_text(e.path()) : std::string("dir")) + "\n";
        return s;
    }

    test::TempDir dir_;
    fs::path root_dir, outside;
};

TEST_F(FtpRootTest, LinksLeadingOutAreRefusedAndTouchNothing) {
    const Root root(root_dir);
    const std::string before = outside_state();
    for (const char* path : {"/out/shadow", "/abs", "/out"}) {
        SCOPED_TRACE(path);
        if (std::string(path) != "/out") {
            auto f = root.open_file(path);
            ASSERT_FALSE(f);
            EXPECT_EQ(f.error(), EXDEV);
        }
        auto st = root.status(path);
        ASSERT_FALSE(st);
        EXPECT_EQ(st.error(), EXDEV);
    }
    EXPECT_FALSE(root.open_directory("/out"));
    EXPECT_FALSE(root.make_directories("/out/made/deeper"));
    EXPECT_FALSE(root.begin_upload("/out/new.txt"));
    EXPECT_FALSE(root.begin_upload("/out/shadow"));
    EXPECT_FALSE(root.remove_file("/out/shadow"));
    EXPECT_EQ(outside_state(), before);
    // The link itself lies inside: deleting it removes the link, never its target.
    EXPECT_TRUE(root.remove_file("/abs"));
    EXPECT_FALSE(fs::is_symlink(root_dir / "abs"));
    EXPECT_EQ(outside_state(), before);
}

TEST_F(FtpRootTest, LinksThatStayInsideWork) {
    const Root root(root_dir);
    auto f = root.open_file("/in/a.txt");
    ASSERT_TRUE(f);
    char buf[16] = {};
    EXPECT_EQ(::read(f->get(), buf, sizeof buf), 6);
    EXPECT_STREQ(buf, "inside");
    EXPECT_TRUE(root.make_directories("/in/sub"));
    EXPECT_TRUE(fs::is_directory(root_dir / "tmp" / "sub"));
}

TEST_F(FtpRootTest, MakeDirectoriesCreatesParentsAndAcceptsExistingOnes) {
    const Root root(root_dir);
    EXPECT_TRUE(root.make_directories("/client/a/b"));
    EXPECT_TRUE(fs::is_directory(root_dir / "client" / "a" / "b"));
    EXPECT_TRUE(root.make_directories("/client"));
    EXPECT_TRUE(root.make_directories("/"));
    auto through_file = root.make_directories("/tmp/a.txt/x");
    ASSERT_FALSE(through_file);
    EXPECT_EQ(through_file.error(), ENOTDIR);
}

TEST_F(FtpRootTest, UploadReplacesOnlyWhenCommittedAndLeavesNoTemporaryFile) {
    const Root root(root_dir);
    const fs::path target = root_dir / "tmp" / "a.txt";
    {
        auto up = root.begin_upload("/tmp/a.txt");
        ASSERT_TRUE(up);
        ASSERT_TRUE(up->write("half", 4));
        // Dropped before commit: a broken transfer.
    }
    EXPECT_EQ(test::read_text(target), "inside");
    {
        auto up = root.begin_upload("/tmp/a.txt");
        ASSERT_TRUE(up);
        ASSERT_TRUE(up->write("replaced", 8));
        ASSERT_TRUE(up->commit());
    }
    EXPECT_EQ(test::read_text(target), "replaced");
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(root_dir / "tmp")) ++entries;
    EXPECT_EQ(entries, 1u);

    auto onto_folder = root.begin_upload("/tmp");
    ASSERT_FALSE(onto_folder);
    EXPECT_EQ(onto_folder.error(), EISDIR);
    auto no_folder = root.begin_upload("/missing/x");
    ASSERT_FALSE(no_folder);
    EXPECT_EQ(no_folder.error(), ENOENT);
}

TEST_F(FtpRootTest, OpenFileRefusesFoldersAndSpecialFiles) {
    const Root root(root_dir);
    ASSERT_EQ(::mkfifo((root_dir / "fifo").c_str(), 0600), 0);
    auto fifo = root.open_file("/fifo");  // must not hang waiting for a writer
    ASSERT_FALSE(fifo);
    EXPECT_EQ(fifo.error(), EINVAL);
    auto folder = root.open_file("/tmp");
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error(), EISDIR);
    EXPECT_FALSE(Root("").open_file("/tmp/a.txt"));  // no root folder configured
}

}  // namespace
}  // namespace zv::platform::ftp
