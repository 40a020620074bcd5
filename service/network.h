#pragma once
// The service's network face on the one Asio loop: UDP 50001 (broadcast reception on) and
// TCP 50001 for the console, UDP 50002 for the command-line tool. Each request is handed to
// the CommandServer as it arrives, on the loop's thread.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "base/result.h"
#include "common/framing.h"
#include "service/command_server.h"
#include "service/debug_log.h"

namespace asio {
class io_context;
}

namespace zv::service {

// One console connection's bytes, apart from its socket: each complete record goes to the
// server as it arrives; a length prefix that no record has ends the connection.
class ConsoleStream {
  public:
    enum class Verdict { More, Close };

    // `peer` names the sender in log lines; `local` is the station address it reached.
    ConsoleStream(CommandServer& server, DebugLog& log, std::string peer, std::string local);

    // Once it said Close, the connection is done: feed nothing more.
    Verdict feed(std::span<const std::uint8_t> bytes);
    // Part of a record (or of its prefix) is held.
    bool inside_record() const { return !decoder_.at_boundary(); }
    // The connection ended: a partial record is dropped with a log line.
    void ended();
    // Log lines about this connection start with this.
    std::string log_prefix() const;

  private:
    CommandServer& server_;
    DebugLog& log_;
    std::string peer_;
    std::string local_;
    StreamFrameDecoder decoder_;
};

class NetworkEndpoints {
  public:
    struct Options {
        std::string bind_address = "0.0.0.0";       // tests may pass "127.0.0.1"
        std::uint16_t console_port = kCommandPort;  // UDP and TCP
        std::uint16_t command_line_port = kCommandLinePort;
        // A connection that holds part of a record this long is dropped.
        std::chrono::milliseconds mid_record_limit{30000};
    };

    // Opens UDP 50001 (broadcast reception on), UDP 50002 and TCP 50001 on `io`; the error
    // text names the port that could not be opened.
    static Result<std::unique_ptr<NetworkEndpoints>, std::string> open(asio::io_context& io,
                                                                       CommandServer& server,
                                                                       DebugLog& log,
                                                                       Options options);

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
