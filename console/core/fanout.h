#pragma once
// The command fan-out: one enciphered command record to the marked stations (or to one
// address), and the status poll the timer broadcasts; the session id both carry.
//
// Locking: the console lock (CoreState::lock) guards the session id and the poll count;
// new_session_locked expects it held, the others take it themselves. Sends and the timer
// run on the window thread, outside the lock.
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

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
};

}  // namespace zv::console
