#pragma once
// The console core as the file-transfer flows see it, without a network: a table of
// station entries, and every command and row hint written down.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/presenters/remote_files.h"

namespace zv::testing {

class FakeStations : public console::StationAccess {
  public:
    struct Command {
        std::string code, data;
        console::Target target;
        std::vector<std::string> marked;
    };
    std::map<std::string, console::StationEntry> entries;
    std::vector<Command> commands;
    std::map<std::string, std::string> hints;  // the last hint per row

    // A station as the status records leave it.
    void add(const std::string& name, const std::string& ip, std::int32_t state,
             const std::string& version = "400", bool authenticated = true) {
        console::StationEntry e;
        e.record.computer_name = name;
        e.record.station_address = ip;
        e.record.protection_state = state;
        e.record.product_version = version;
        e.record.authenticated = authenticated ? 1 : 0;
        entries[name] = e;
    }
    std::optional<console::StationEntry> station(const std::string& name) const override {
        const auto it = entries.find(name);
        if (it == entries.end()) return std::nullopt;
        return it->second;
    }
    bool send_command(std::string_view code, const std::string& data, console::Target target,
                      const std::vector<std::string>& marked) override {
        commands.push_back({std::string(code), data, target, marked});
        return true;
    }
    void row_hint(const std::string& name, const std::string& hint) override { hints[name] = hint; }
};

}  // namespace zv::testing
