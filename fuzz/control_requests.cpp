// Control requests with caller bytes: any code of the filter's range, any input, any output
// size, either caller width, in the states a caller can meet. Nothing may be read or written
// past the request's buffer, which is exactly as large as the bigger of input and output.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "driver/control_codes.h"
#include "driver/loader_codes.h"
#include "driver/volume_stack.h"
#include "testing/counting_pool.h"
#include "testing/memory_device.h"

using namespace zv;
using namespace zv::drv;

namespace {

class Finish final : public VolumeLoader {
  public:
    unsigned state = 0;
    void start(VolumeFilter& f, Request& online) override {
        VolumeGeometry g;
        g.sector_size = 512;
        g.sectors_per_cluster = 8;
        g.cluster_size = 4096;
        g.total_sectors = 64 * 8;
        g.header_cluster = 63;
        f.set_geometry(g);
        if (state == 0) {
            ClusterBitmap fm;
            if (fm.allocate(f.pool(), 8)) {
                fm.set_range(0, 20);
                f.enter_protected(std::move(fm));
            }
        } else if (state == 1) {
            f.enter_passthrough();
        } else {
            f.enter_failed(zv::drv::loader_code::kHeaderVersionWrong);
        }
        f.loading_finished(online);
    }
};

class OneHandle final : public HandleTable {
  public:
    NtStatus reference_event(std::uint64_t handle, std::shared_ptr<KernelEvent>& out) override {
        if (handle != 5 && handle != 0xFFFFFFFFFFFFFFFFull) return STATUS_INVALID_HANDLE;
        out = std::make_shared<LocalEvent>(EventType::Synchronization);
        return STATUS_SUCCESS;
    }
};

constexpr std::uint32_t kCodes[] = {
    zv::ctl::kGetVersion,        zv::ctl::kGetState,          zv::ctl::kGetLastError,
    zv::ctl::kGetClusterUsage,   zv::ctl::kGetName,           zv::ctl::kGetDriveSelection,
    zv::ctl::kGetPasswordDigest, zv::ctl::kGetMode,           zv::ctl::kGetJobFlag,
    zv::ctl::kGetSpareValue,     zv::ctl::kSubscribeEvents,   zv::ctl::kProtectAtNextStart,
    zv::ctl::kUnprotect,         zv::ctl::kSetProtectFlag,    zv::ctl::kCommit,
    zv::ctl::kSetDriveSelection, zv::ctl::kSetPasswordDigest, zv::ctl::kUnprotectForRestarts,
    zv::ctl::kUnprotectUntil,    zv::ctl::kSetJobFlag,        zv::ctl::kSetSpareValue,
    zv::ctl::kGetCommitProgress,
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const std::size_t ncodes = sizeof(kCodes) / sizeof(kCodes[0]);
    // A code of the table, or any function of the range with any access.
    const std::uint32_t code =
        data[0] < ncodes ? kCodes[data[0]]
                         : zv::ctl::ctl_code(7, 0xD00 + data[0], 0, zv::ctl::Access(data[2] >> 6));
    const std::uint32_t out_len = data[1];
    const bool caller_32bit = data[2] & 1;
    const unsigned state = (data[2] >> 1) % 3;
    const std::size_t in_len = size - 3;

    MemoryDevice dev(512, 64 * 8 * 512);
    CountingPool pool;
    Finish loader;
    loader.state = state;
    OneHandle handles;
    {
        VolumeStack stack(dev, pool);
        if (stack.status() != STATUS_SUCCESS) return 0;
        stack.set_loader(&loader);
        stack.filter().set_retry_delay(std::chrono::milliseconds(1));
        Request online(MajorFunction::DeviceControl);
        online.control_code = kIoctlVolumeOnline;
        stack.dispatch(online);
        stack.filter().flush_dpcs();

        // Some captured names to hand back.
        static const std::uint8_t link[] = {28,  0, '\\', 0, 'D',  0, 'o', 0, 's', 0,
                                            'D', 0, 'e',  0, 'v',  0, 'i', 0, 'c', 0,
                                            'e', 0, 's',  0, '\\', 0, 'Q', 0, ':', 0};
        std::vector<std::uint8_t> link_buffer(link, link + sizeof link);
        Request created(MajorFunction::DeviceControl);
        created.control_code = kIoctlMountdevLinkCreated;
        created.system_buffer = link_buffer.data();
        created.input_length = std::uint32_t(link_buffer.size());
        stack.dispatch(created);

        std::vector<std::uint8_t> buffer(in_len > out_len ? in_len : out_len);
        if (in_len) std::memcpy(buffer.data(), data + 3, in_len);
        Request r(MajorFunction::DeviceControl);
        r.control_code = code;
        r.system_buffer = buffer.empty() ? nullptr : buffer.data();
        r.input_length = std::uint32_t(in_len);
        r.output_length = out_len;
        r.caller_is_32bit = caller_32bit;
        r.handles = &handles;
        stack.dispatch(r);
        r.wait();
        if (r.information > out_len && r.status != STATUS_BUFFER_OVERFLOW) __builtin_trap();
        while (stack.filter().state() == FilterState::Committing) stack.filter().flush_dpcs();
        stack.filter().flush_dpcs();
    }
    if (pool.outstanding() != 0) __builtin_trap();
    return 0;
}
