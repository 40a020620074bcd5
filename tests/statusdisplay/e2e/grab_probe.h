#pragma once
// An X client that tries to take the keyboard and the pointer, and types into a window of its
// own, as a user's program would. Xlib stays in grab_probe.cpp: its macros (None, Bool, ...)
// clash with gtest's names.
#include <memory>
#include <string>

namespace zv::statusdisplay {

class GrabProbe {
  public:
    explicit GrabProbe(const std::string& display);
    ~GrabProbe();
    bool connected() const;
    // Tries both grabs and gives back at once what it got, then types a key into its own
    // focused window (through the XTEST extension, as a keyboard would).
    // taken: someone else holds both grabs and the key never arrives; free: both grabs were
    // ours for a moment and the key arrived.
    bool input_taken();
    bool input_free();
    // What the last try found, for failure messages: "keyboard taken, pointer ours, key lost".
    std::string last() const { return last_; }

  private:
    struct Grabs {
        bool keyboard_taken, pointer_taken, keyboard_ours, pointer_ours;
    };
    Grabs try_grabs();
    bool key_arrives();
    struct Connection;
    std::unique_ptr<Connection> c_;
    std::string last_;
};

}  // namespace zv::statusdisplay
