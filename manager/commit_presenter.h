#pragma once
// "Änderungen übernehmen": asks whether protection comes back at the next start, then
// commits every protected drive on a worker thread, one after the other, and tells the
// status display ("commit" before, "zvoff" after).
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "manager/main_presenter.h"
#include "manager/manager_env.h"

namespace zv::manager {

struct CommitOutcome {
    std::vector<std::string> committed;
    std::vector<std::string> failed;  // refused, aborted, or the volume went away
    std::vector<std::string> gone;    // of those: its host went away during the commit
};

// The worker's run. `progress` gets each status text (on the worker's thread). A host that
// goes away during a commit ends its wait at once; a commit that leaves without its signal
// is noticed by asking the state every `poll`.
CommitOutcome run_commit(ManagerEnv& env, const std::function<void(const std::string&)>& progress,
                         std::chrono::milliseconds poll = std::chrono::seconds(2));

class CommitPresenter {
  public:
    CommitPresenter(ManagerEnv& env, MainPresenter& main);
    ~CommitPresenter();

    void show();
    bool question_visible() const { return !progress_; }
    bool progress_visible() const { return progress_; }
    const std::string& status() const { return status_; }
    bool running() const { return running_; }

    void yes();
    void no();  // protection off for good first, then the commit
    void cancel();
    // Waits for a running worker (closing the program, tests).
    void join();

    std::chrono::milliseconds final_wait{3000};
    std::chrono::milliseconds poll{2000};

    std::function<void()> close;
    std::function<void()> on_change;
    std::function<void()> on_committed;  // the sign-in window's quick buttons
    // Deactivates every fixed drive and updates the main window (the deactivation dialog's step).
    std::function<void()> deactivate_now;

  private:
    void weiter();
    void changed() {
        if (on_change) on_change();
    }

    ManagerEnv& env_;
    MainPresenter& main_;
    bool progress_ = false;
    std::string status_;
    std::atomic<bool> running_{false};
    std::thread worker_;
};

}  // namespace zv::manager
