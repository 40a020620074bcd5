#include "console/core/station_waker.h"

#include "console/core/wake_on_lan.h"

namespace zv::console {

std::size_t StationWaker::wake(const std::vector<std::string>& marked) {
    std::size_t sent = 0;
    for (const auto& name : marked) {
        const auto e = stations_.station(name);
        if (!e) continue;
        const auto mac = parse_wake_mac(strip_mac_separators(e->record.mac_address));
        if (!mac) continue;  // no MAC known: skipped without a word
        const auto datagram = wake_datagram(*mac);
        if (sender_.send(groups_.wake_target_of(e->group), datagram)) ++sent;
    }
    return sent;
}

}  // namespace zv::console
