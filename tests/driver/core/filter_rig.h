#pragma once
// A filter on an in-memory volume, brought online by a scripted loader.
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "driver/volume_filter.h"
#include "testing/counting_pool.h"
#include "testing/memory_device.h"

namespace zv::drv::testing {

constexpr std::uint64_t kSerial = 0x1122334455667788ull;

class ScriptLoader final : public VolumeLoader {
  public:
    std::function<void(VolumeFilter&, Request&)> script;
    void start(VolumeFilter& f, Request& online) override { script(f, online); }
};

class RecordingEvents final : public EventSink {
  public:
    void signal(std::uint32_t bits) override {
        std::lock_guard g(m);
        signals.push_back(bits);
    }
    void release_all() override { released = true; }
    std::vector<std::uint32_t> all() {
        std::lock_guard g(m);
        return signals;
    }
    std::mutex m;
    std::vector<std::uint32_t> signals;
    bool released = false;
};

// A caller's request with its own buffer.
struct Io {
    Io(MajorFunction major, std::uint64_t sector, std::uint32_t sectors, std::uint32_t ss = 512)
        : request(std::make_unique<Request>(major)), data(std::size_t(sectors) * ss) {
        request->offset = sector * ss;
        request->length = sectors * ss;
        request->buffer = data.data();
    }
    std::unique_ptr<Request> request;
    std::vector<std::uint8_t> data;
};

struct Rig {
    // `used`: clusters in use when protection begins.
    Rig(std::uint32_t spc, std::int64_t clusters,
        MemoryDevice::Mode mode = MemoryDevice::Mode::Inline, std::uint32_t seed = 0)
        : spc(spc), clusters(clusters), dev(512, std::uint64_t(clusters) * spc * 512, mode, seed) {
        EXPECT_EQ(VolumeFilter::add_device(pool, &dev, filter), STATUS_SUCCESS);
        filter->set_loader(&loader);
        filter->set_event_sink(&events);
    }
    ~Rig() { filter.reset(); }

    // Runs the volume-online request with a loader that ends as `script` says.
    NtStatus online(std::function<void(VolumeFilter&, Request&)> script) {
        loader.script = std::move(script);
        online_request = std::make_unique<Request>(MajorFunction::DeviceControl);
        online_request->control_code = kIoctlVolumeOnline;
        return filter->dispatch(*online_request);
    }

    // Comes online Protected with the given clusters in use.
    void protect(const std::vector<std::int64_t>& used) {
        online([this, used](VolumeFilter& f, Request& r) {
            f.set_geometry(512, spc, clusters * spc, kSerial);
            ClusterBitmap fm;
            ASSERT_TRUE(fm.allocate(pool, std::size_t((clusters + 7) / 8)));
            for (auto c : used) fm.set_range(c, 1);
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
            f.set_geometry(512, spc, clusters * spc, kSerial);
            f.enter_passthrough();
            f.loading_finished(r);
        });
        online_request->wait();
        settle();
    }

    void settle() {
        dev.wait_idle();
        filter->flush_dpcs();
        dev.wait_idle();
        filter->flush_dpcs();
    }

    // Synchronous read or write of whole sectors.
    NtStatus write(std::int64_t sector, const std::vector<std::uint8_t>& bytes) {
        Io io(MajorFunction::Write, std::uint64_t(sector), std::uint32_t(bytes.size() / 512));
        io.data = bytes;
        io.request->buffer = io.data.data();
        filter->dispatch(*io.request);
        io.request->wait();
        last_information = io.request->information;
        return io.request->status;
    }
    NtStatus read(std::int64_t sector, std::uint32_t sectors, std::vector<std::uint8_t>& out) {
        Io io(MajorFunction::Read, std::uint64_t(sector), sectors);
        filter->dispatch(*io.request);
        io.request->wait();
        out = io.data;
        last_information = io.request->information;
        return io.request->status;
    }

    std::uint32_t spc;
    std::int64_t clusters;
    CountingPool pool;
    MemoryDevice dev;
    ScriptLoader loader;
    RecordingEvents events;
    std::unique_ptr<VolumeFilter> filter;
    std::unique_ptr<Request> online_request;
    std::uint64_t last_information = 0;
};

inline std::vector<std::uint8_t> pattern(std::size_t sectors, std::uint8_t seed) {
    std::vector<std::uint8_t> v(sectors * 512);
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = std::uint8_t(seed + i / 512 * 7 + i % 13);
    return v;
}

}  // namespace zv::drv::testing
