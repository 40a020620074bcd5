#include "stores/key_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "platform/private_file.h"
#include "testing/temp_dir.h"

namespace zv::stores {
namespace {

namespace fs = std::filesystem;

mode_t mode_of(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0);
    return st.st_mode & 07777;
}

TEST(KeyStore, AKeyIsMadeOnceKeptPrivateAndReadBack) {
    test::TempDir dir;
    const fs::path file = dir.path() / "keys" / "station.key";
    ::umask(0);  // the file's mode must not depend on the caller's umask
    auto made = load_or_make_key(file, "no-such-group-here");
    ::umask(022);
    ASSERT_TRUE(made) << made.error();
    EXPECT_EQ(mode_of(file), 0640u);
    auto again = load_or_make_key(file, "no-such-group-here");
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(again->public_key(), made->public_key());
    EXPECT_FALSE(fs::exists(file.string() + ".zvtmp"));
}

TEST(KeyStore, AKeyFileThatIsOpenToOthersOrDamagedIsRefusedNotReplaced) {
    test::TempDir dir;
    const fs::path file = dir.path() / "station.key";
    ASSERT_TRUE(load_or_make_key(file, ""));
    const auto original = fs::file_size(file);
    struct Case {
        const char* what;
        void (*spoil)(const fs::path&);
    };
    const Case cases[] = {
        {"readable by everybody", [](const fs::path& f) { ::chmod(f.c_str(), 0644); }},
        {"cut short", [](const fs::path& f) { fs::resize_file(f, 20); }},
        {"another format",
         [](const fs::path& f) {
             std::fstream out(f, std::ios::in | std::ios::out | std::ios::binary);
             out.write("XXXX", 4);
         }},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(load_or_make_key(dir.path() / "fresh.key", ""));
        fs::copy_file(dir.path() / "fresh.key", file, fs::copy_options::overwrite_existing);
        ::chmod(file.c_str(), 0640);
        c.spoil(file);
        const auto size = fs::file_size(file);
        EXPECT_FALSE(load_or_make_key(file, "")) << c.what;
        EXPECT_EQ(fs::file_size(file), size) << c.what << ": the file was replaced";
    }
    EXPECT_EQ(original, 68u);
}

TEST(KeyStore, TheReplayWindowOutlivesTheProcessAndADamagedOneIsAnError) {
    test::TempDir dir;
    const fs::path file = dir.path() / "replay";
    auto empty = load_replay_window(file);
    ASSERT_TRUE(empty);
    secure::ReplayWindow w = *empty;
    ASSERT_TRUE(w.accept(secure::PublicKey{9}, 77));
    ASSERT_TRUE(save_replay_window(file, w, ""));
    auto back = load_replay_window(file);
    ASSERT_TRUE(back);
    EXPECT_FALSE(back->accept(secure::PublicKey{9}, 77));
    fs::resize_file(file, 3);
    EXPECT_FALSE(load_replay_window(file));
}

TEST(PrivateFile, RefusesWhatIsNotARegularFile) {
    test::TempDir dir;
    fs::create_directory(dir.path() / "d");
    EXPECT_FALSE(platform::read_private_file(dir.path() / "d", 100));
    EXPECT_FALSE(platform::read_private_file(dir.path() / "missing", 100));
    fs::create_symlink("/etc/hostname", dir.path() / "link");
    EXPECT_FALSE(platform::read_private_file(dir.path() / "link", 100));
}

}  // namespace
}  // namespace zv::stores
