// The service's datagrams: the first byte picks the entry point and whether the rest is sent
// as it is or enciphered first (so the dispatch sees the fuzzer's own words and parameters).
//   0: console datagram as received     1: console datagram, plain record enciphered
//   2: command-line datagram, enciphered 3: console TCP record, enciphered
// Nothing may crash, and the pending power action is none, restart or power off.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "common/records.h"
#include "fuzz/service_station.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const unsigned mode = data[0] % 4;
    std::vector<std::uint8_t> bytes(data + 1, data + size);
    if (mode != 0 && bytes.size() >= zv::TCmdRecord::kSize)
        zv::encipher_record(std::span(bytes).first(zv::TCmdRecord::kSize),
                            mode == 2 ? zv::kCmdLineRecordKey : zv::kCmdRecordKey);

    std::vector<std::vector<std::uint8_t>> answers;
    auto server = zv::fuzz::fuzz_server(answers);
    switch (mode) {
        case 0:
        case 1:
            server->on_console_datagram(bytes, "127.0.0.1");
            break;
        case 2:
            server->on_command_line_datagram(bytes);
            if (!answers.empty()) std::abort();  // the command line is never answered
            break;
        default:
            server->on_console_frame(bytes, "127.0.0.1");
            break;
    }
    const auto pending = server->pending_power();
    if (pending != 0 && pending != 6 && pending != 8) std::abort();
    return 0;
}
