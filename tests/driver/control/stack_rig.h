#pragma once
// A volume stack on an in-memory device, brought online by a scripted loader, with a
// caller's handle table and helpers for control requests, reads, writes and Extents.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "driver/control_codes.h"
#include "driver/volume_stack.h"
#include "testing/counting_pool.h"
#include "testing/memory_device.h"

namespace zv::drv::testing {

using namespace std::chrono_literals;

constexpr std::uint64_t kSerial = 0x1122334455667788ull;

class ScriptLoader final : public VolumeLoader {
  public:
    std::function<void(VolumeFilter&, Request&)> script;
    void start(VolumeFilter& f, Request& online) override { script(f, online); }
};

// The handles of one calling process: numbers naming events.
class TestHandles final : public HandleTable {
  public:
    NtStatus reference_event(std::uint64_t handle, std::shared_ptr<KernelEvent>& out) override {
        std::lock_guard g(m);
        auto it = events.find(handle);
        if (it == events.end()) return STATUS_INVALID_HANDLE;
        out = it->second;
        return STATUS_SUCCESS;
    }
    std::shared_ptr<LocalEvent> add(std::uint64_t handle,
                                    EventType type = EventType::Notification) {
        auto e = std::make_shared<LocalEvent>(type);
        std::lock_guard g(m);
        events[handle] = e;
        return e;
    }
    std::mutex m;
    std::map<std::uint64_t, std::shared_ptr<KernelEvent>> events;
};

struct Answer {
    NtStatus status;
    std::uint64_t information;
    std::vector<std::uint8_t> out;  // the whole output buffer as the driver left it
};

inline std::vector<std::uint8_t> u32(std::uint32_t v) { return ctl::encoded(ctl::U32Record{v}); }
inline std::vector<std::uint8_t> u64(std::uint64_t v) {
    std::vector<std::uint8_t> b(8);
    store_le64(b.data(), v);
    return b;
}

struct StackRig {
    StackRig(std::uint32_t spc, std::int64_t clusters,
             MemoryDevice::Mode mode = MemoryDevice::Mode::Inline, std::uint32_t ss = 512)
        : spc(spc),
          ss(ss),
          clusters(clusters),
          dev(ss, std::uint64_t(clusters) * spc * ss, mode),
          stack(dev, pool) {
        EXPECT_EQ(stack.status(), STATUS_SUCCESS);
        stack.set_loader(&loader);
        filter().set_retry_delay(5ms);
    }
    ~StackRig() {
        settle();
        if (!stack.filter().removed()) {
            dev.release_all();
            settle();
        }
    }

    VolumeFilter& filter() { return stack.filter(); }
    std::int64_t header_cluster() const { return clusters - 1; }

    VolumeGeometry geometry() const {
        VolumeGeometry g;
        g.sector_size = ss;
        g.sectors_per_cluster = spc;
        g.cluster_size = ss * spc;
        g.total_sectors = clusters * spc;
        g.serial_number = kSerial;
        g.header_cluster = header_cluster();
        return g;
    }

    NtStatus online(std::function<void(VolumeFilter&, Request&)> script) {
        loader.script = std::move(script);
        online_request = std::make_unique<Request>(MajorFunction::DeviceControl);
        online_request->control_code = kIoctlVolumeOnline;
        return stack.dispatch(*online_request);
    }

    // Comes online Protected with the given clusters (and the header cluster) in use.
    void protect(const std::vector<std::int64_t>& used) {
        online([this, used](VolumeFilter& f, Request& r) {
            f.set_geometry(geometry());
            ClusterBitmap fm;
            ASSERT_TRUE(fm.allocate(pool, std::size_t((clusters + 7) / 8)));
            for (auto c : used) fm.set_range(c, 1);
            fm.set_range(header_cluster(), 1);
            ASSERT_EQ(f.enter_protected(std::move(fm)), STATUS_SUCCESS);
            f.loading_finished(r);
        });
        online_request->wait();
        settle();
    }
    void protect_range(std::int64_t first, std::int64_t count) {
        std::vector<std::int64_t> used;
        for (std::int64_t c = first; c < first + count; ++c) used.push_back(c);
        protect(used);
    }
    void passthrough() {
        online([this](VolumeFilter& f, Request& r) {
            f.set_geometry(geometry());
            f.enter_passthrough();
            f.loading_finished(r);
        });
        online_request->wait();
        settle();
    }

    void settle() {
        for (int i = 0; i < 2; ++i) {
            if (dev.held_count() == 0) dev.wait_idle();
            filter().flush_dpcs();
        }
    }

    // Waits until `done` holds (the commit runs on the DPC thread and the retry timer).
    bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(1ms);
            settle();
        }
        return true;
    }

    Answer control(std::uint32_t code, const std::vector<std::uint8_t>& in = {},
                   std::uint32_t out_size = 0, bool caller_32bit = false) {
        std::vector<std::uint8_t> buffer(std::max<std::size_t>(in.size(), out_size), 0xCC);
        std::copy(in.begin(), in.end(), buffer.begin());
        Request r(MajorFunction::DeviceControl);
        r.control_code = code;
        r.system_buffer = buffer.empty() ? nullptr : buffer.data();
        r.input_length = std::uint32_t(in.size());
        r.output_length = out_size;
        r.caller_is_32bit = caller_32bit;
        r.handles = &handles;
        stack.dispatch(r);
        EXPECT_TRUE(r.wait_for(10s));
        buffer.resize(out_size);
        return Answer{r.status, r.information, buffer};
    }
    std::uint32_t get_u32(std::uint32_t code) {
        const Answer a = control(code, {}, 4);
        EXPECT_EQ(a.status, STATUS_SUCCESS);
        return load_le32(a.out.data());
    }
    NtStatus subscribe(std::uint64_t handle, std::uint32_t mask) {
        std::vector<std::uint8_t> rec(12);
        ctl::SubscribeRecord{handle, mask}.encode(rec, CallerWidth::Bits64);
        return control(ctl::kSubscribeEvents, rec).status;
    }

    NtStatus write(std::int64_t sector, const std::vector<std::uint8_t>& bytes) {
        std::vector<std::uint8_t> data = bytes;
        Request r(MajorFunction::Write);
        r.offset = std::uint64_t(sector) * ss;
        r.length = std::uint32_t(data.size());
        r.buffer = data.data();
        stack.dispatch(r);
        EXPECT_TRUE(r.wait_for(10s));
        return r.status;
    }
    NtStatus read(std::int64_t sector, std::uint32_t sectors, std::vector<std::uint8_t>& out) {
        out.assign(std::size_t(sectors) * ss, 0);
        Request r(MajorFunction::Read);
        r.offset = std::uint64_t(sector) * ss;
        r.length = std::uint32_t(out.size());
        r.buffer = out.data();
        stack.dispatch(r);
        EXPECT_TRUE(r.wait_for(10s));
        return r.status;
    }

    // An Extent made by hand: home [home, home + count) whose data (filled with `fill`)
    // lies at `target`; both bitmaps mark the place.
    void place(std::int64_t home, std::int64_t count, std::int64_t target, std::uint8_t fill) {
        RedirectionStore& s = filter().store();
        {
            std::lock_guard g(s.map_lock);
            Extent* e = s.extents.insert(home, count);
            ASSERT_NE(e, nullptr);
            e->target = target;
            s.free_map.set_range(target, count);
            s.target_map.set_range(target, count);
        }
        const std::vector<std::uint8_t> data(std::size_t(count) * spc * ss, fill);
        dev.poke(std::uint64_t(target) * spc * ss, data.data(), data.size());
    }
    // Fills clusters on the medium directly.
    void fill(std::int64_t cluster, std::int64_t count, std::uint8_t value) {
        const std::vector<std::uint8_t> data(std::size_t(count) * spc * ss, value);
        dev.poke(std::uint64_t(cluster) * spc * ss, data.data(), data.size());
    }
    // Whether every byte of the clusters on the medium equals `value`.
    bool holds(std::int64_t cluster, std::int64_t count, std::uint8_t value) {
        std::vector<std::uint8_t> data(std::size_t(count) * spc * ss);
        dev.peek(std::uint64_t(cluster) * spc * ss, data.data(), data.size());
        return std::all_of(data.begin(), data.end(), [&](std::uint8_t b) { return b == value; });
    }
    std::size_t extent_count() {
        std::lock_guard g(filter().store().map_lock);
        return filter().store().extents.size();
    }

    std::uint32_t spc, ss;
    std::int64_t clusters;
    CountingPool pool;
    MemoryDevice dev;
    ScriptLoader loader;
    TestHandles handles;
    VolumeStack stack;
    std::unique_ptr<Request> online_request;
};

}  // namespace zv::drv::testing
