#pragma once
// The command fan-out: one enciphered command record to the marked stations (or to one
// address), and the status poll the timer broadcasts; the session id both carry. Stations
// enrolled in secure mode (mixed or secure) get the record sealed to their key under the
// console's grant; the poll goes out sealed under the site's broadcast key as well when a
// station is in secure mode (or, without that key, sealed to each such station).
//
// Locking: the console lock (CoreState::lock) guards the session id and the poll count;
// new_session_locked expects it held, the others take it themselves. Sends and the timer
// run on the window thread, outside the lock.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "console/core/console_keys.h"
#include "console/core/console_settings.h"
#include "console/core/core_state.h"
#include "console/core/station_table.h"
#include "gui/clock.h"

namespace zv::console {

enum class Target { Selection, Address };

class Fanout {
  public:
    Fanout(CoreState& state, StationTable& stations, const ConsoleSettings& settings,
           gui::Clock& clock, DatagramSender& sender);

    // Sends one command; `data_utf8` travels as Windows-1252. False when a send failed.
    bool send_command(std::string_view code, const std::string& data_utf8, Target target,
                      const std::vector<std::string>& marked = {});
    // The status poll the timer fires.
    void broadcast_status();
    // A result of a flow outside the core (file transfers) in the row's "Hinweis" column.
    void show_row_hint(const std::string& computer_name, const std::string& hint_utf8);
    // The detail panel emptied and every row unmarked (after a command that changes them).
    void clear_selection();

    // "Aktualisieren": a new session id, so every PC reports again.
    void refresh();
    std::uint32_t session_id() const;
    // Status polls sent since the session id was last drawn.
    unsigned polls_this_session() const;
    void new_session_locked();
    void start_polling();
    void stop_polling();

    // The console's keys (nullptr: legacy records only). Not owned; outlives the fan-out.
    void use_keys(const ConsoleKeys* keys);
    // The record sealed for one station (or, for kBroadcast, for every station of the site);
    // empty when the console has no grant (or no broadcast key) for it.
    std::vector<std::uint8_t> seal(const TCmdRecord& record, const secure::PublicKey& target);
    // Sealed records sent since the start (tests, the benchmark).
    std::uint64_t sealed_sent() const;

  private:
    std::uint32_t draw_session_id();
    std::string reply_address() const;

    CoreState& state_;
    StationTable& stations_;
    const ConsoleSettings& settings_;
    gui::Clock& clock_;
    DatagramSender& sender_;
    std::uint32_t session_id_ = 0;
    unsigned polls_ = 0;
    std::mt19937 random_;
    std::unique_ptr<gui::Timer> poll_timer_;
    bool polling_ = false;

    // Guards the keys' use below: the counter, the shared keys met so far.
    mutable std::mutex seal_lock_;
    const ConsoleKeys* keys_ = nullptr;
    std::uint64_t counter_ = 0;
    std::uint64_t sealed_sent_ = 0;
    std::map<secure::PublicKey, std::optional<secure::SharedKey>> shared_;
};

}  // namespace zv::console
