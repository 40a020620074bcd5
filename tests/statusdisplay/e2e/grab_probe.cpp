#include "tests/statusdisplay/e2e/grab_probe.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <thread>

namespace zv::statusdisplay {

struct GrabProbe::Connection {
    Display* dpy = nullptr;
    Window window = 0;
    unsigned keycode = 0;
};

GrabProbe::GrabProbe(const std::string& display) : c_(std::make_unique<Connection>()) {
    c_->dpy = XOpenDisplay(display.c_str());
    if (!c_->dpy) return;
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(c_->dpy, &event_base, &error_base, &major, &minor)) {
        XCloseDisplay(c_->dpy);
        c_->dpy = nullptr;
        return;
    }
    c_->window =
        XCreateSimpleWindow(c_->dpy, DefaultRootWindow(c_->dpy), 10, 10, 200, 100, 0, 0, 0);
    XSelectInput(c_->dpy, c_->window, KeyPressMask);
    XMapRaised(c_->dpy, c_->window);
    c_->keycode = XKeysymToKeycode(c_->dpy, XK_a);
    XSync(c_->dpy, False);
}

GrabProbe::~GrabProbe() {
    if (c_->dpy) XCloseDisplay(c_->dpy);
}

bool GrabProbe::connected() const { return c_->dpy != nullptr; }

GrabProbe::Grabs GrabProbe::try_grabs() {
    Display* dpy = c_->dpy;
    const Window root = DefaultRootWindow(dpy);
    const int k = XGrabKeyboard(dpy, root, False, GrabModeAsync, GrabModeAsync, CurrentTime);
    if (k == GrabSuccess) XUngrabKeyboard(dpy, CurrentTime);
    const int p = XGrabPointer(dpy, root, False, ButtonPressMask, GrabModeAsync, GrabModeAsync,
                               None, None, CurrentTime);
    if (p == GrabSuccess) XUngrabPointer(dpy, CurrentTime);
    XSync(dpy, False);
    auto word = [](int r) {
        return r == GrabSuccess      ? "ours"
               : r == AlreadyGrabbed ? "taken"
                                     : "refused (" + std::to_string(r) + ")";
    };
    last_ = std::string("keyboard ") + word(k) + ", pointer " + word(p);
    return {k == AlreadyGrabbed, p == AlreadyGrabbed, k == GrabSuccess, p == GrabSuccess};
}

// One key press and release into our own window; true when the press arrived within 30 ms.
bool GrabProbe::key_arrives() {
    using namespace std::chrono_literals;
    Display* dpy = c_->dpy;
    XSetInputFocus(dpy, c_->window, RevertToParent, CurrentTime);
    XTestFakeKeyEvent(dpy, c_->keycode, True, 0);
    XTestFakeKeyEvent(dpy, c_->keycode, False, 0);
    XSync(dpy, False);
    const auto end = std::chrono::steady_clock::now() + 30ms;
    bool arrived = false;
    while (!arrived && std::chrono::steady_clock::now() < end) {
        while (XPending(dpy)) {
            XEvent e;
            XNextEvent(dpy, &e);
            if (e.type == KeyPress && e.xkey.window == c_->window) arrived = true;
        }
        if (!arrived) std::this_thread::sleep_for(1ms);
    }
    last_ += arrived ? ", key arrived" : ", key lost";
    return arrived;
}

bool GrabProbe::input_taken() {
    const auto g = try_grabs();
    return g.keyboard_taken && g.pointer_taken && !key_arrives();
}

bool GrabProbe::input_free() {
    const auto g = try_grabs();
    return g.keyboard_ours && g.pointer_ours && key_arrives();
}

}  // namespace zv::statusdisplay
