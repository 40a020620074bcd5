#pragma once
// "Anmeldung zorvik": the password field and its three quick buttons. Every button checks
// the PC's password (the digest the driver keeps) before it does anything.
#include <chrono>
#include <functional>
#include <string>

#include "manager/main_presenter.h"
#include "manager/manager_env.h"

namespace zv::manager {

class SignInPresenter {
  public:
    SignInPresenter(ManagerEnv& env, MainPresenter& main);

    // Quick buttons follow the protection: on while protected, "Schutz aktivieren" otherwise.
    void create();
    void after_commit();
    bool can_activate() const { return can_activate_; }
    bool can_commit() const { return can_commit_; }
    bool can_deactivate() const { return can_deactivate_; }

    // What becomes of the password field after a button.
    struct FieldAfter {
        bool cleared = false;
        bool focused = false;
    };
    FieldAfter sign_in(const std::string& typed);
    FieldAfter quick_activate(const std::string& typed);
    FieldAfter quick_commit(const std::string& typed);
    FieldAfter quick_deactivate(const std::string& typed);
    void cancel();

    // The window's actions, wired by the program.
    std::function<void()> show_main;          // and hide the sign-in window
    std::function<void()> open_commit;        // modal
    std::function<void()> open_deactivation;  // opened by the sign-in window
    std::function<void()> quit;
    std::function<void(std::chrono::milliseconds)> busy;  // hourglass for a moment
    std::function<void()> on_change;

  private:
    // True when the password matches; shows the error and empties `pass` otherwise.
    bool check(const std::string& typed);

    ManagerEnv& env_;
    MainPresenter& main_;
    bool can_activate_ = false;
    bool can_commit_ = false;
    bool can_deactivate_ = false;
};

}  // namespace zv::manager
