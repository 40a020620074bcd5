#pragma once
// Volumes made by mkntfs (or mkfs.vfat) in a temporary folder, loaded into a MemoryDevice,
// and started again and again: each start is a new VolumeFilter with the real loader on the
// same device content, as after a restart of the machine.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "driver/loader_codes.h"
#include "driver/ntfs.h"
#include "driver/protection_header.h"
#include "driver/volume_filter.h"
#include "driver/volume_loader.h"
#include "testing/counting_pool.h"
#include "testing/image_tools.h"
#include "testing/memory_device.h"
#include "testing/ntfs_offline.h"

namespace zv::drv::loader_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using zv::test::Command;
using zv::test::Geom;
using zv::test::geom_name;
using zv::test::have;
using zv::test::read_file;
using zv::test::shell;
using zv::test::TempDir;
using zv::test::write_file;

// Image bytes made once per geometry and test binary (mkntfs takes a moment per image).
inline const std::vector<std::uint8_t>* ntfs_image(const Geom& g) {
    static TempDir dir;
    static std::map<std::string, std::vector<std::uint8_t>> cache;
    const std::string name = geom_name(g);
    if (auto it = cache.find(name); it != cache.end()) return &it->second;
    if (!have("mkntfs") || dir.path().empty()) return nullptr;
    const std::string image = (dir.path() / (name + ".img")).string();
    const Command c = zv::test::make_ntfs_image(image, g);
    if (c.status != 0) {
        ADD_FAILURE() << c.output;
        return nullptr;
    }
    return &(cache[name] = read_file(image));
}

inline const std::vector<std::uint8_t>* fat_image() {
    static TempDir dir;
    static std::vector<std::uint8_t> bytes;
    if (!bytes.empty()) return &bytes;
    if (!have("mkfs.vfat") || dir.path().empty()) return nullptr;
    const std::string image = (dir.path() / "fat.img").string();
    const Command c = zv::test::make_image(image, 8, "mkfs.vfat");
    if (c.status != 0) {
        ADD_FAILURE() << c.output;
        return nullptr;
    }
    bytes = read_file(image);
    return &bytes;
}

// What a start ended in.
struct StartResult {
    FilterState state = FilterState::WaitOnline;
    LastError error;
    NtStatus online_status = nt_status(0xFFFFFFFF);
    bool online_completed = false;
};

// One device, started any number of times; the filter of the latest start stays until the
// next one (or the end) so tests can look at it.
class Volume {
  public:
    Volume(const std::vector<std::uint8_t>& image, std::uint32_t sector_size,
           MemoryDevice::Mode mode = MemoryDevice::Mode::Inline)
        : dev(sector_size, image.size(), mode) {
        dev.poke(0, image.data(), image.size());
    }
    ~Volume() { stop(); }

    // A new filter and loader on the device; the online request is sent and, unless
    // `wait` is false, waited for.
    StartResult start(bool wait = true) {
        stop();
        EXPECT_EQ(pool.outstanding(), 0u) << "the previous start left memory behind";
        EXPECT_EQ(VolumeFilter::add_device(pool, &dev, filter), STATUS_SUCCESS);
        loader = std::make_unique<NtfsLoader>([this] { return now; });
        filter->set_loader(loader.get());
        online = std::make_unique<Request>(MajorFunction::DeviceControl);
        online->control_code = kIoctlVolumeOnline;
        EXPECT_EQ(filter->dispatch(*online), STATUS_PENDING);
        if (!wait) return {};
        return finish();
    }
    StartResult finish() {
        StartResult r;
        r.online_completed = online->wait_for(10s);
        EXPECT_TRUE(r.online_completed);
        settle();
        r.state = filter->state();
        r.error = filter->last_error();
        r.online_status = online->status;
        return r;
    }
    void settle() {
        dev.wait_idle();
        filter->flush_dpcs();
        dev.wait_idle();
        filter->flush_dpcs();
    }
    void stop() {
        if (!filter) return;
        settle();
        filter.reset();
        loader.reset();
        online.reset();
    }

    std::vector<std::uint8_t> bytes(std::uint64_t offset, std::size_t n) const {
        std::vector<std::uint8_t> b(n);
        dev.peek(offset, b.data(), n);
        return b;
    }
    // The device content as an image file in `dir`, for the offline helpers and NTFS tools.
    std::string save(const fs::path& dir, const std::string& name = "vol.img") const {
        const std::string path = (dir / name).string();
        write_file(path, dev.snapshot());
        return path;
    }
    void put_header(std::int64_t cluster, const ProtectionHeader& h) {
        std::vector<std::uint8_t> sector(dev.sector_size());
        ASSERT_TRUE(h.encode(sector));
        poke_header(cluster, sector);
    }
    void poke_header(std::int64_t cluster, const std::vector<std::uint8_t>& sector) {
        dev.poke(std::uint64_t(cluster) * cluster_size(), sector.data(), sector.size());
    }
    LastErrorCode header_code(std::int64_t cluster, ProtectionHeader& out) const {
        return ProtectionHeader::decode(
            bytes(std::uint64_t(cluster) * cluster_size(), dev.sector_size()), out);
    }
    std::uint32_t cluster_size() const {
        const auto boot = bytes(0, 512);
        return std::uint32_t(load_le16(boot.data() + 11)) * boot[13];
    }

    CountingPool pool;
    MemoryDevice dev;
    std::uint64_t now = 0;  // the loader's local FILETIME
    std::unique_ptr<NtfsLoader> loader;
    std::unique_ptr<VolumeFilter> filter;
    std::unique_ptr<Request> online;
};

}  // namespace zv::drv::loader_test
