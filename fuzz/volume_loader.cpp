// The volume loader on a volume built from a boot sector and MFT records 3 and 6 taken from
// the input: three starts in a row (the second with a header the input picks), with one
// transfer failed or shortened, or one allocation refused, as the input says. Every start
// must end with the online request completed, in Passthrough, Protected or Failed (Failed
// always with a code), and leave nothing of its own in the pool.
//
// Input: [control][header choice][boot sector: one device sector][record 3][record 6]; the
// two records share what is left equally. Control bit 7 picks 4096-byte sectors, bits 0..6
// the fault.
// After the second start's header, a commit journal is laid down too (clusters of more than
// one sector): a "running" mark and a region whose map and steps come from the bytes of
// record 6, sealed as a commit writes them, then damaged as the choice byte says; the third
// start must finish such a commit or report it, never trust a damaged sector.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "base/bytes.h"
#include "driver/commit.h"
#include "driver/commit_journal.h"
#include "driver/kernel_env.h"
#include "driver/loader_codes.h"
#include "driver/ntfs.h"
#include "driver/protection_header.h"
#include "driver/volume_filter.h"
#include "driver/volume_loader.h"
#include "testing/counting_pool.h"
#include "testing/memory_device.h"

namespace zv::drv {
namespace {

constexpr std::uint64_t kDeviceMax = 4u << 20;
constexpr std::uint64_t kDeviceMin = 1u << 20;

// A pool of bounded size, as the kernel's non-paged pool is: a bitmap said to be huge fails
// like any other missing memory.
class BoundedPool final : public Pool {
  public:
    void* allocate(std::size_t bytes, std::uint32_t tag) noexcept override {
        if (bytes > (64u << 20)) return nullptr;
        return inner.allocate(bytes, tag);
    }
    void release(void* p, std::uint32_t tag) noexcept override { inner.release(p, tag); }
    CountingPool inner;
};

void check(bool ok) {
    if (!ok) std::abort();
}

struct Rig {
    BoundedPool pool;
    std::unique_ptr<MemoryDevice> dev;
    std::uint64_t now = 133'000'000'000'000'000ull;

    // One start; returns the header cluster it left (or -1).
    std::int64_t start(std::uint8_t fault) {
        std::unique_ptr<VolumeFilter> filter;
        check(VolumeFilter::add_device(pool, dev.get(), filter) == STATUS_SUCCESS);
        NtfsLoader loader([this] { return now; });
        Commit commit;  // a cut commit found in the journal runs at once
        filter->set_loader(&loader);
        filter->set_commit_handler(&commit);

        // Bits 0..3: which transfer or allocation; bits 4..6: what happens to it.
        const std::uint32_t which = fault & 0x0F;
        const std::uint32_t kind = (fault >> 4) & 0x07;
        auto count = std::make_shared<std::uint32_t>(0);
        if (kind == 1 || kind == 2) {
            dev->set_fault_rule([count, which, kind](const MemoryDevice::Transfer& t) {
                MemoryDevice::Fault f;
                if ((*count)++ != which) return f;
                if (kind == 1)
                    f.status = STATUS_IO_DEVICE_ERROR;
                else
                    f.max_bytes = t.length / 2;
                return f;
            });
        } else if (kind == 3) {
            pool.inner.fail(0, which, 1);
        } else {
            dev->set_fault_rule({});
        }

        Request online(MajorFunction::DeviceControl);
        online.control_code = kIoctlVolumeOnline;
        filter->dispatch(online);
        // The device completes inline, so the whole start has run by now.
        check(online.completed());
        check(online.status == STATUS_SUCCESS);
        check(!loader.running());
        filter->flush_dpcs();
        const FilterState s = filter->state();
        const LastError e = filter->last_error();
        check(s == FilterState::Passthrough || s == FilterState::Protected ||
              s == FilterState::Failed);
        if (s == FilterState::Failed) check(e.code != kNoError);
        const std::int64_t header = filter->geometry().header_cluster;
        if (s != FilterState::Failed) check(header >= 0);
        const VolumeGeometry& g = filter->geometry();
        if (header >= 0)
            check(g.sectors_per_cluster && header < g.total_sectors / g.sectors_per_cluster);
        filter.reset();
        pool.inner.clear_failures();
        dev->set_fault_rule({});
        check(pool.inner.outstanding() == 0);
        // Every loader write is one sector or one record, on sector boundaries.
        for (const auto& t : dev->log())
            if (t.write) check(t.offset % dev->sector_size() == 0 && t.length <= 65024);
        dev->clear_log();
        return s == FilterState::Failed ? -1 : header;
    }
};

// A journal as a cut commit leaves it, from the input's bytes: moves and steps taken as
// little-endian numbers reduced into the device, so most of them land.
void lay_journal(Rig& rig, std::uint64_t mark_at, std::uint64_t cs, std::uint32_t ss,
                 std::uint64_t bytes, std::uint8_t choice, const std::uint8_t* in, std::size_t n) {
    const std::int64_t clusters = std::int64_t(bytes / cs);
    if (clusters < 8 || n < 8) return;
    auto num = [&](std::size_t i) { return i + 2 <= n ? std::int64_t(zv::load_le16(in + i)) : 0; };
    CommitMark m;
    m.state = CommitMark::State::Running;
    m.sequence = 1;
    m.generation = std::uint64_t(num(0)) + 1;
    m.region = num(2) % clusters;
    m.region_clusters = std::uint32_t(1 + num(4) % 4);
    m.map_sectors = 1;
    m.step_sectors = std::uint32_t(m.region_clusters * (cs / ss)) - 1;
    m.current = std::uint32_t(num(6) & 1);
    std::vector<JournalMove> moves;
    std::size_t i = 8;
    for (; i + 6 <= n && moves.size() < 8 && in[i] != 0xFF; i += 6)
        moves.push_back(
            JournalMove{(clusters / 2 + std::int64_t(moves.size()) * 8 + num(i) % 4) % clusters,
                        1 + num(i + 2) % 4, num(i + 4) % clusters});
    m.moves = std::uint32_t(moves.size());
    std::vector<std::uint8_t> sector(ss);
    m.encode(sector);
    if (choice & 0x01) sector[20] ^= 0x40;  // a torn or damaged mark
    rig.dev->poke(mark_at, sector.data(), ss);
    const std::uint64_t region =
        (std::uint64_t(m.region) + m.current * std::uint64_t(m.region_clusters)) * cs;
    if (region + std::uint64_t(1 + m.step_sectors) * ss > bytes) return;
    encode_map_sector(sector, m.generation, 0, moves);
    if (choice & 0x02) sector[ss - 1] ^= 0x01;
    rig.dev->poke(region, sector.data(), ss);
    for (std::uint32_t k = 0; k < m.step_sectors && i + 8 <= n; ++k, i += 8) {
        // Mostly steps that fit the map (an Extent from its place on), now and then one that
        // does not.
        JournalStep st{num(i) % clusters, 1 + num(i + 2) % 4, num(i + 4) % clusters,
                       num(i + 6) % clusters};
        if (!moves.empty() && (in[i] & 0x07) != 0x07) {
            JournalMove& mv = moves[std::size_t(num(i + 2)) % moves.size()];
            st = JournalStep{mv.home, mv.count, mv.target, num(i + 6) % clusters};
            mv.target = st.to;
        }
        encode_step_sector(sector, m.generation, k, {&st, 1});
        if ((choice & 0x04) && k == 1) sector[30] ^= 0x08;
        rig.dev->poke(region + std::uint64_t(1 + k) * ss, sector.data(), ss);
    }
}

}  // namespace
}  // namespace zv::drv

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zv::drv;
    if (size < 2) return 0;
    const std::uint8_t control = data[0];
    const std::uint8_t choice = data[1];
    const std::uint32_t ss = (control & 0x80) ? 4096 : 512;
    if (size < 2 + ss) return 0;
    const std::uint8_t* boot = data + 2;
    const std::size_t record_bytes = (size - 2 - ss) / 2;
    const std::uint8_t* rec3 = boot + ss;
    const std::uint8_t* rec6 = rec3 + record_bytes;

    Rig rig;
    // The device as large as the boot sector says, within bounds.
    std::uint64_t bytes = zv::load_le64(boot + 40);
    bytes = bytes > kDeviceMax / ss ? kDeviceMax : (bytes + 1) * ss;
    bytes = bytes < kDeviceMin ? kDeviceMin : bytes;
    rig.dev = std::make_unique<MemoryDevice>(ss, bytes);
    rig.dev->poke(0, boot, ss);
    // Records where the boot sector's MFT and mirror put them, when that is on the device.
    const auto geometry = ntfs::check_boot_sector({boot, ss}, ss);
    if (geometry) {
        const ntfs::Geometry& g = *geometry;
        const std::size_t n = record_bytes < g.record_size ? record_bytes : g.record_size;
        auto place = [&](std::uint64_t offset, const std::uint8_t* rec) {
            if (offset < bytes && n <= bytes - offset) rig.dev->poke(offset, rec, n);
        };
        if (g.mft_cluster < bytes / g.cluster_size && g.mirror_cluster < bytes / g.cluster_size) {
            place(g.mft_record_offset(3), rec3);
            place(g.mft_record_offset(6), rec6);
            place(g.mirror_record_offset(3), rec3);
        }
    }

    const std::int64_t header = rig.start(control & 0x7F);
    if (header >= 0) {
        // A header of the input's choosing: each mode, a damaged magic or version.
        ProtectionHeader h;
        h.mode = static_cast<ProtectionMode>(choice & 0x07);
        h.argument = (choice >> 3) & 0x03;
        h.job_flag = 1;
        std::vector<std::uint8_t> sector(ss);
        h.encode(sector);
        if (choice & 0x20) sector[0] ^= 0x01;
        if (choice & 0x40) sector[4] = 2;
        // A header cluster means the boot sector passed.
        const std::uint64_t cs = geometry ? std::uint64_t(geometry->cluster_size) : 0;
        rig.now = (choice & 0x80) ? 0 : ~std::uint64_t(0);
        const std::uint64_t at = std::uint64_t(header) * cs;
        if (at < bytes && ss <= bytes - at) rig.dev->poke(at, sector.data(), sector.size());
        if (geometry && cs >= 2 * ss && at + 2 * ss <= bytes)
            lay_journal(rig, at + ss, cs, ss, bytes, choice, rec6, record_bytes);
    }
    rig.start(choice & 0x08 ? control & 0x7F : 0);
    rig.start(0);
    return 0;
}
