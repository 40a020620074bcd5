// A commit of a real NTFS volume: made by mkntfs, started through the real loader (the first
// start creates the header stream, "protect at next start", the second start is protected),
// files written through the filter, committed, and then read back by the NTFS tools.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>

#include "testing/image_tools.h"
#include "tests/driver/control/stack_rig.h"

namespace zv::drv::testing {
namespace {

namespace fs = std::filesystem;

using namespace zv::test;

// One start: a new stack on the device, brought online by the real loader.
std::unique_ptr<VolumeStack> start(MemoryDevice& dev) {
    auto stack = std::make_unique<VolumeStack>(dev);
    EXPECT_EQ(stack->status(), STATUS_SUCCESS);
    Request online(MajorFunction::DeviceControl);
    online.control_code = kIoctlVolumeOnline;
    stack->dispatch(online);
    EXPECT_TRUE(online.wait_for(std::chrono::seconds(10)));
    stack->filter().flush_dpcs();
    return stack;
}

NtStatus control(VolumeStack& stack, std::uint32_t code) {
    Request r(MajorFunction::DeviceControl);
    r.control_code = code;
    stack.dispatch(r);
    EXPECT_TRUE(r.wait_for(std::chrono::seconds(10)));
    return r.status;
}

NtStatus transfer(VolumeStack& stack, bool write, std::uint64_t offset, std::uint8_t* data,
                  std::size_t length) {
    Request r(write ? MajorFunction::Write : MajorFunction::Read);
    r.offset = offset;
    r.length = std::uint32_t(length);
    r.buffer = data;
    stack.dispatch(r);
    EXPECT_TRUE(r.wait_for(std::chrono::seconds(10)));
    return r.status;
}

class CommitNtfs : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(CommitNtfs, FilesWrittenThroughTheFilterSurviveTheCommit) {
    ZV_REQUIRE_TOOLS("mkntfs", "ntfscp", "ntfscat");
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    const fs::path image = dir.path() / "vol.img";
    const Command mk = make_ntfs_image(image, Geom{16, 512, GetParam()});
    ASSERT_EQ(mk.status, 0) << mk.output;

    MemoryDevice dev(512, fs::file_size(image));
    {
        const auto bytes = read_file(image);
        dev.poke(0, bytes.data(), bytes.size());
    }
    // First start: header stream created, Passthrough; then protection for the next start.
    {
        auto first = start(dev);
        ASSERT_EQ(first->filter().state(), FilterState::Passthrough)
            << std::hex << first->filter().last_error().code;
        ASSERT_EQ(control(*first, ctl::kProtectAtNextStart), STATUS_SUCCESS);
    }
    const std::vector<std::uint8_t> before = dev.snapshot();
    auto stack = start(dev);
    ASSERT_EQ(stack->filter().state(), FilterState::Protected)
        << std::hex << stack->filter().last_error().code;

    // What the files make of the volume, worked out by ntfscp on a copy.
    const fs::path reference = dir.path() / "reference.img";
    write_file(reference, before);
    std::mt19937 rng(GetParam());
    struct File {
        std::string name;
        std::vector<std::uint8_t> data;
    };
    std::vector<File> files = {{"small.txt", {}}, {"medium.bin", {}}, {"large.bin", {}}};
    const std::size_t sizes[] = {700, 150 * 1024, 2 * 1024 * 1024 + 333};
    for (std::size_t i = 0; i < files.size(); ++i) {
        files[i].data.resize(sizes[i]);
        for (auto& b : files[i].data) b = std::uint8_t(rng());
        const fs::path src = dir.path() / files[i].name;
        write_file(src, files[i].data);
        const Command cp =
            shell("ntfscp -f " + reference.string() + " " + src.string() + " " + files[i].name);
        ASSERT_EQ(cp.status, 0) << cp.output;
    }
    const std::vector<std::uint8_t> after = read_file(reference);
    ASSERT_EQ(after.size(), before.size());

    // The same changes as writes through the protected filter, run by run of changed sectors.
    const std::size_t ss = 512;
    std::size_t writes = 0;
    for (std::size_t s = 0; s < after.size() / ss;) {
        auto differs = [&](std::size_t k) {
            return std::memcmp(after.data() + k * ss, before.data() + k * ss, ss) != 0;
        };
        if (!differs(s)) {
            ++s;
            continue;
        }
        std::size_t e = s + 1;
        while (e < after.size() / ss && differs(e) && e - s < 256) ++e;
        std::vector<std::uint8_t> data(after.begin() + std::ptrdiff_t(s * ss),
                                       after.begin() + std::ptrdiff_t(e * ss));
        ASSERT_EQ(transfer(*stack, true, s * ss, data.data(), data.size()), STATUS_SUCCESS);
        ++writes;
        s = e;
    }
    ASSERT_GT(writes, 3u);
    EXPECT_TRUE(dev.snapshot() != after);  // nothing written in place over used clusters... yet

    // The protected view is the changed volume: the tools read the files from it.
    std::vector<std::uint8_t> view(before.size());
    ASSERT_EQ(transfer(*stack, false, 0, view.data(), view.size()), STATUS_SUCCESS);
    write_file(dir.path() / "view.img", view);
    const Command view_cat = shell("ntfscat " + (dir.path() / "view.img").string() +
                                   " large.bin > " + (dir.path() / "out").string());
    ASSERT_EQ(view_cat.status, 0) << view_cat.output;
    EXPECT_TRUE(read_file(dir.path() / "out") == files[2].data);

    // Commit and wait for its end.
    auto done = std::make_shared<LocalEvent>(EventType::Synchronization);
    ASSERT_EQ(stack->notifications().subscribe(done, EvCommitDone | EvCommitAborted),
              STATUS_SUCCESS);
    ASSERT_EQ(control(*stack, ctl::kCommit), STATUS_SUCCESS);
    ASSERT_TRUE(done->wait_for(std::chrono::seconds(30)));
    stack->filter().flush_dpcs();
    ASSERT_EQ(stack->filter().state(), FilterState::Passthrough)
        << std::hex << stack->filter().last_error().code;
    stack.reset();

    const fs::path committed = dir.path() / "committed.img";
    write_file(committed, dev.snapshot());
    for (const File& f : files) {
        const Command cat = shell("ntfscat " + committed.string() + " " + f.name + " > " +
                                  (dir.path() / "out").string());
        ASSERT_EQ(cat.status, 0) << cat.output;
        EXPECT_TRUE(read_file(dir.path() / "out") == f.data) << f.name;
    }
    // The real file-system driver mounts it and reads the files, when this machine lets us.
    if (can_mount_ntfs()) {
        const fs::path mnt = dir.path() / "mnt";
        fs::create_directories(mnt);
        const Command m = shell("ntfs-3g -o ro " + committed.string() + " " + mnt.string());
        ASSERT_EQ(m.status, 0) << m.output;
        for (const File& f : files) EXPECT_TRUE(read_file(mnt / f.name) == f.data) << f.name;
        const Command u = shell("umount " + mnt.string());
        EXPECT_EQ(u.status, 0) << u.output;
    }
    // A third start finds the header and protects again, over the committed content.
    auto third = start(dev);
    EXPECT_EQ(third->filter().state(), FilterState::Protected);
}

INSTANTIATE_TEST_SUITE_P(Clusters, CommitNtfs, ::testing::Values(4096u, 512u, 16384u));

}  // namespace
}  // namespace zv::drv::testing
