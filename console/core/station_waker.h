#pragma once
// "Wake on LAN" on the marked rows: one wake-up datagram per station with a known MAC, to
// its group's target. Takes the console lock only through the table and the groups.
#include <cstddef>
#include <string>
#include <vector>

#include "console/core/group_store.h"
#include "console/core/network.h"
#include "console/core/station_table.h"

namespace zv::console {

class StationWaker {
  public:
    StationWaker(const StationTable& stations, GroupStore& groups, DatagramSender& sender)
        : stations_(stations), groups_(groups), sender_(sender) {}
    // The number of datagrams sent.
    std::size_t wake(const std::vector<std::string>& marked);

  private:
    const StationTable& stations_;
    GroupStore& groups_;
    DatagramSender& sender_;
};

}  // namespace zv::console
