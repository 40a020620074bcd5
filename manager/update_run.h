#pragma once
// The interactive update run of the main window: search, sort out what needs the user,
// download, install, and offer the restart an update asks for. It runs on a worker thread;
// labels, the button and every box go to the window thread.
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "manager/manager_env.h"
#include "policy/update_agent.h"

namespace zv::manager {

class UpdateRun {
  public:
    struct Hooks {
        std::function<void(const std::string& text)> label;  // progress label (made visible)
        std::function<void(bool enabled)> button;            // "Windows Update"
    };
    UpdateRun(ManagerEnv& env, platform::UpdateAgent& agent, Hooks hooks);
    ~UpdateRun();

    // Starts the run on its thread; false while one is still going.
    bool start();
    // The whole run on the calling thread (the worker's body).
    void run();
    bool finished() const { return finished_; }
    bool started() const { return started_; }
    void join();
    // The windows are gone: the run asks nothing more and shows no box (the program waits
    // for it, since a package manager cut off mid-install leaves the system half updated).
    void windows_gone() { windows_gone_ = true; }

    std::chrono::milliseconds pause{3000};  // the pauses between the steps

  private:
    void label(const std::string& text);
    void wait();

    ManagerEnv& env_;
    platform::UpdateAgent& agent_;
    Hooks hooks_;
    std::atomic<bool> finished_{true};
    std::atomic<bool> started_{false};
    std::atomic<bool> windows_gone_{false};
    std::thread worker_;
};

}  // namespace zv::manager
