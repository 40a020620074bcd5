// The data-set management record (trim ranges) as the volume host's lower device reads it:
// it comes from any caller of the control socket while the volume passes requests down.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include "driver/volume_filter.h"
#include "host/file_device.h"

namespace {

zv::host::FileDevice* device() {
    static std::unique_ptr<zv::host::FileDevice> dev = [] {
        char name[] = "/tmp/zv-fuzz-dsm-XXXXXX";
        const int fd = ::mkstemp(name);
        if (fd < 0) std::abort();
        if (::ftruncate(fd, 1 << 20) != 0) std::abort();
        ::close(fd);
        auto d = zv::host::FileDevice::open(name, 0, u"\\Device\\Fuzz");
        ::unlink(name);  // the open descriptor keeps it
        if (!d) std::abort();
        return std::move(*d);
    }();
    return dev.get();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> buffer(data, data + size);
    zv::drv::Request r(zv::drv::MajorFunction::DeviceControl);
    r.control_code = zv::drv::kIoctlManageDataSetAttributes;
    r.system_buffer = buffer.empty() ? nullptr : buffer.data();
    r.input_length = static_cast<std::uint32_t>(buffer.size());
    device()->forward(r);
    if (!r.completed()) std::abort();
    return 0;
}
