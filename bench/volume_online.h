#pragma once
// A bench's volume stack brought online through its loader, loading ended.
#include "driver/volume_stack.h"

namespace zv::bench {

inline void bring_online(drv::VolumeStack& stack) {
    drv::Request online(drv::MajorFunction::DeviceControl);
    online.control_code = drv::kIoctlVolumeOnline;
    stack.dispatch(online);
    online.wait();
    stack.filter().flush_dpcs();
}

}  // namespace zv::bench
