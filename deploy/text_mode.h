#pragma once
// The deploy run without a display (over ssh on a whole room): log lines to stdout,
// messages to stderr. No box waits for an answer; each gets its default button.

#include <ostream>

#include "deploy/deploy_run.h"
#include "gui/clock.h"
#include "gui/dialogs.h"

namespace zv::deploy {

class StreamView : public DeployView {
  public:
    explicit StreamView(std::ostream& out) : out_(out) {}
    void append_log(const std::string& line) override { out_ << line << '\n' << std::flush; }
    void set_progress(int) override {}

  private:
    std::ostream& out_;
};

class StreamDialogs : public gui::Dialogs {
  public:
    explicit StreamDialogs(std::ostream& err) : err_(err) {}
    // "Fehler: " + the text; a multi-line text keeps its lines.
    gui::Answer show(const gui::Message& m) override {
        err_ << (m.caption.empty() ? std::string() : m.caption + ": ") << m.text << '\n'
             << std::flush;
        return m.preselected;
    }

  private:
    std::ostream& err_;
};

// The terminal form never waits (DeployOptions::summary_pause is off), so it needs no
// running timers; one that is started anyway never fires.
class NoWaitClock : public gui::Clock {
  public:
    std::chrono::system_clock::time_point now() const override {
        return std::chrono::system_clock::now();
    }
    std::unique_ptr<gui::Timer> make_timer(std::function<void()>) override {
        return std::make_unique<IdleTimer>();
    }

  private:
    class IdleTimer : public gui::Timer {
      public:
        void start(std::chrono::milliseconds, bool) override { active_ = true; }
        void stop() override { active_ = false; }
        bool active() const override { return active_; }

      private:
        bool active_ = false;
    };
};

}  // namespace zv::deploy
