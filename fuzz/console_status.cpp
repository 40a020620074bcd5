// A transfer arriving at the console's status listener: a length prefix and whatever
// follows. Read from a socket as the listener reads it and decoded from memory, both must
// agree; only a prefix of exactly one record applies anything, and what is applied fits
// the record's fields and carries the peer's address.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <span>

#include "console/core/console.h"
#include "testing/scripted_dialogs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 16384) return 0;
    const std::span<const std::uint8_t> bytes(data, size);
    zv::testing::ManualClock clock;
    zv::console::ConsoleSettings settings;
    settings.arp = [](const std::string&) { return std::optional<zv::console::Mac>(); };
    // No database: the table alone.
    zv::console::Console console(settings, clock);
    auto apply = [&](zv::TStatusRecord r) { console.apply_status_record(std::move(r)); };

    const auto from_memory = zv::console::decode_status_transfer(bytes, "10.1.2.3", apply);

    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return 0;
    std::size_t written = 0;
    while (written < size) {
        const auto n = ::write(fds[0], data + written, size - written);
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
    }
    ::shutdown(fds[0], SHUT_WR);
    const auto from_socket = zv::console::read_status_transfer(fds[1], "10.1.2.3", apply, 100);
    ::close(fds[0]);
    ::close(fds[1]);

    if (from_memory != from_socket) std::abort();
    const auto entries = console.stations();
    const bool applied = from_memory == zv::console::TransferResult::Applied;
    if (!applied && !entries.empty()) std::abort();
    if (applied && entries.size() != 1) std::abort();  // the same record twice: one station
    for (const auto& e : entries) {
        if (e.record.station_address != "10.1.2.3") std::abort();
        if (e.record.computer_name.size() > 30 || e.record.message.size() > 255 ||
            e.record.drive_list.size() > 48 || e.record.password_digest.size() > 40)
            std::abort();
        if (e.group != "unsortiert") std::abort();
    }
    return 0;
}
