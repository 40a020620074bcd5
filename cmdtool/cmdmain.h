#pragma once
// zvcmd: turns its arguments into command-line records for the service of one or more
// PCs and sends each, enciphered, as one datagram. Nothing is ever answered.
//
// plan_command() is the whole argument logic without side effects other than reading host
// files through the injected reader; Tzvcmd carries the plan out over its UDP client.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "cmdtool/sealing.h"
#include "cmdtool/udp_sender.h"
#include "common/records.h"

namespace zv::cmdtool {

// Command codes besides those of TCmdLineRecord.
inline constexpr std::uint32_t kNoCommand = 100;
inline constexpr std::uint32_t kPasswordEncipher = 99;

// The lines of a host file, or nullopt when it does not exist or cannot be read.
using HostFileReader =
    std::function<std::optional<std::vector<std::string>>(const std::string& path)>;
// The installed version shown in the help header; empty when unknown.
using VersionSource = std::function<std::string()>;

std::optional<std::vector<std::string>> read_host_file(const std::string& path);

struct Inputs {
    HostFileReader host_file = read_host_file;
    VersionSource version = [] { return std::string(); };
};

// One record for one destination.
struct Delivery {
    std::string host;          // name or address to send to
    std::string success_line;  // printed once the datagram is handed to the network
    TCmdLineRecord record;
};

struct Plan {
    std::vector<std::string> lines;  // printed before anything is sent
    std::vector<Delivery> deliveries;
};

// `args` are the program's arguments without the program name, as the terminal gave them
// (UTF-8); records carry Windows-1252.
Plan plan_command(const std::vector<std::string>& args, const Inputs& inputs = {});

// The tool object: owns the UDP client for its lifetime. With `keys`, each record goes out
// sealed where zvcmd knows the station's key or holds the broadcast key.
class Tzvcmd {
  public:
    Tzvcmd(Inputs inputs, std::unique_ptr<DatagramSender> sender,
           std::optional<SealingKeys> keys = std::nullopt);

    // Prints every line to `out`; the exit code is always 0.
    int run(const std::vector<std::string>& args, std::ostream& out);

  private:
    Inputs inputs_;
    std::unique_ptr<DatagramSender> sender_;
    std::optional<SealingKeys> keys_;
    std::uint64_t counter_ = 0;
};

// The port records go to: ZVCMD_PORT when it holds a port number, else 50002.
std::uint16_t command_line_port(const char* env_value);

}  // namespace zv::cmdtool
