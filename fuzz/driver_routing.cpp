// Device-control inputs the filter reads itself (link names, trim ranges, the device name
// answered from below) and boot sectors written while unprotected: never a read past the
// bytes given, whatever they hold.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "driver/volume_filter.h"
#include "testing/counting_pool.h"
#include "testing/memory_device.h"

using namespace zv;
using namespace zv::drv;

namespace {

class Finish final : public VolumeLoader {
  public:
    bool protect = true;
    void start(VolumeFilter& f, Request& online) override {
        f.set_geometry(512, 8, 64 * 8, 0x1122334455667788ull);
        if (protect) {
            ClusterBitmap fm;
            if (fm.allocate(f.pool(), 8)) f.enter_protected(std::move(fm));
        } else {
            f.enter_passthrough();
        }
        f.loading_finished(online);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const unsigned kind = data[0] % 5;
    const std::uint32_t out_len = data[1];
    std::vector<std::uint8_t> input(data + 2, data + size);  // exactly the bytes given

    CountingPool pool;
    MemoryDevice dev(512, 64 * 8 * 512);
    {
        std::unique_ptr<VolumeFilter> f;
        if (VolumeFilter::add_device(pool, &dev, f) != STATUS_SUCCESS) return 0;
        Finish loader;
        loader.protect = kind != 4;
        f->set_loader(&loader);
        Request online(MajorFunction::DeviceControl);
        online.control_code = kIoctlVolumeOnline;
        f->dispatch(online);
        f->flush_dpcs();

        if (kind == 4) {
            std::vector<std::uint8_t> sector(512, 0);
            if (!input.empty())
                std::memcpy(sector.data(), input.data(), input.size() < 512 ? input.size() : 512);
            Request w(MajorFunction::Write);
            w.buffer = sector.data();
            w.length = 512;
            f->dispatch(w);
        } else {
            static const std::uint32_t codes[] = {
                kIoctlMountdevLinkCreated, kIoctlMountdevLinkDeleted, kIoctlManageDataSetAttributes,
                kIoctlMountdevQueryDeviceName};
            std::vector<std::uint8_t> answer_buffer(out_len);
            Request r(MajorFunction::DeviceControl);
            r.control_code = codes[kind];
            if (kind == 3) {
                // The device below answers with these bytes; the filter reads its copy.
                dev.set_control_result(kIoctlMountdevQueryDeviceName, STATUS_SUCCESS, input);
                r.system_buffer = answer_buffer.empty() ? nullptr : answer_buffer.data();
                r.output_length = out_len;
            } else {
                r.system_buffer = input.empty() ? nullptr : input.data();
                r.input_length = std::uint32_t(input.size());
            }
            f->dispatch(r);
            char16_t name[300];
            f->device_name(name, 300);
        }
        f->flush_dpcs();
    }
    return pool.outstanding() == 0 ? 0 : (__builtin_trap(), 0);
}
