#pragma once
// Window seams for presenter tests: every box and file dialog is recorded, answers come
// from a script, and a manual clock fires timers when the test advances it.

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gui/clock.h"
#include "gui/dialogs.h"

namespace zv::testing {

class ScriptedDialogs : public gui::Dialogs {
  public:
    // Answers are used in order; with none left a box gets its preselected button.
    void answer(gui::Answer a) { answers_.push_back(a); }
    gui::Answer show(const gui::Message& message) override {
        shown.push_back(message);
        if (answers_.empty()) return message.preselected;
        const auto a = answers_.front();
        answers_.pop_front();
        return a;
    }
    // The texts shown, in order.
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const auto& m : shown) out.push_back(m.text);
        return out;
    }
    std::vector<gui::Message> shown;

  private:
    std::deque<gui::Answer> answers_;
};

class ScriptedFileDialogs : public gui::FileDialogs {
  public:
    // Each answer is a path or std::nullopt (cancelled); with none left: cancelled.
    void answer(std::optional<std::string> path) { answers_.push_back(std::move(path)); }
    std::optional<std::string> open_file(const gui::FileRequest& r) override {
        return next("open", r);
    }
    std::optional<std::string> save_file(const gui::FileRequest& r) override {
        return next("save", r);
    }
    std::optional<std::string> choose_folder(const gui::FileRequest& r) override {
        return next("folder", r);
    }
    struct Call {
        std::string kind;
        gui::FileRequest request;
    };
    std::vector<Call> calls;

  private:
    std::optional<std::string> next(const char* kind, const gui::FileRequest& r) {
        calls.push_back({kind, r});
        if (answers_.empty()) return std::nullopt;
        auto a = answers_.front();
        answers_.pop_front();
        return a;
    }
    std::deque<std::optional<std::string>> answers_;
};

// Time stands still until advance(); due timers fire in order of their deadlines.
class ManualClock : public gui::Clock {
  public:
    explicit ManualClock(std::chrono::system_clock::time_point start = {}) : now_(start) {}
    std::chrono::system_clock::time_point now() const override { return now_; }
    std::unique_ptr<gui::Timer> make_timer(std::function<void()> fire) override {
        auto t = std::make_unique<ManualTimer>(*this, std::move(fire));
        return t;
    }
    void advance(std::chrono::milliseconds by) {
        const auto end = now_ + by;
        for (;;) {
            ManualTimer* next = nullptr;
            for (auto* t : timers_)
                if (t->active() && t->due_ <= end && (!next || t->due_ < next->due_)) next = t;
            if (!next) break;
            now_ = next->due_;
            if (next->repeat_)
                next->due_ += next->interval_;
            else
                next->active_ = false;
            next->fire_();
        }
        now_ = end;
    }

  private:
    class ManualTimer : public gui::Timer {
      public:
        ManualTimer(ManualClock& c, std::function<void()> f) : clock_(c), fire_(std::move(f)) {
            clock_.timers_.push_back(this);
        }
        ~ManualTimer() override { std::erase(clock_.timers_, this); }
        void start(std::chrono::milliseconds interval, bool repeat) override {
            interval_ = interval;
            repeat_ = repeat;
            due_ = clock_.now_ + interval;
            active_ = true;
        }
        void stop() override { active_ = false; }
        bool active() const override { return active_; }

        ManualClock& clock_;
        std::function<void()> fire_;
        std::chrono::milliseconds interval_{0};
        std::chrono::system_clock::time_point due_{};
        bool repeat_ = false;
        bool active_ = false;
    };
    std::chrono::system_clock::time_point now_;
    std::vector<ManualTimer*> timers_;
};

}  // namespace zv::testing
