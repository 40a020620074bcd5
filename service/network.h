#pragma once
// The service's network face on the one Asio loop: UDP 50001 (broadcast reception on) and
// TCP 50001 for the console, UDP 50002 for the command-line tool. Each request is handed to
// the CommandServer as it arrives, on the loop's thread.
#include <cstdint>
#include <memory>
#include <string>

#include "base/result.h"
#include "service/command_server.h"
#include "service/debug_log.h"

namespace asio {
class io_context;
}

namespace zv::service {

class NetworkEndpoints {
  public:
    struct Options {
        std::string bind_address = "0.0.0.0";  // tests may pass "127.0.0.1"
        std::uint16_t console_port = kCommandPort;  // UDP and TCP
        std::uint16_t command_line_port = kCommandLinePort;
    };

    // Opens UDP 50001 (broadcast reception on), UDP 50002 and TCP 50001 on `io`; the error
    // text names the port that could not be opened.
    static Result<std::unique_ptr<NetworkEndpoints>, std::string> open(
        asio::io_context& io, CommandServer& server, DebugLog& log, Options options);

    // Closes, as close() does: destroy it on the loop's thread or once the loop stopped.
    ~NetworkEndpoints();
    NetworkEndpoints(const NetworkEndpoints&) = delete;
    NetworkEndpoints& operator=(const NetworkEndpoints&) = delete;

    // Stops listening and drops open connections; call on the loop's thread (or after it
    // stopped). Safe to call twice.
    void close();

    struct Impl;
    class Key {
        friend class NetworkEndpoints;
        Key() = default;
    };
    // Only through open().
    NetworkEndpoints(Key, std::shared_ptr<Impl> impl);

  private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace zv::service
