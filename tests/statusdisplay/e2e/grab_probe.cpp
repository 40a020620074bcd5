#include "tests/statusdisplay/e2e/grab_probe.h"

#include <X11/Xlib.h>

namespace zv::statusdisplay {

struct GrabProbe::Connection {
    Display* dpy = nullptr;
};

GrabProbe::GrabProbe(const std::string& display) : c_(std::make_unique<Connection>()) {
    c_->dpy = XOpenDisplay(display.c_str());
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
        return r == GrabSuccess ? "ours" : r == AlreadyGrabbed ? "taken" : "refused (" + std::to_string(r) + ")";
    };
    last_ = std::string("keyboard ") + word(k) + ", pointer " + word(p);
    return {k == AlreadyGrabbed, p == AlreadyGrabbed, k == GrabSuccess, p == GrabSuccess};
}

bool GrabProbe::input_taken() {
    const auto g = try_grabs();
    return g.keyboard_taken && g.pointer_taken;
}

bool GrabProbe::input_free() {
    const auto g = try_grabs();
    return g.keyboard_ours && g.pointer_ours;
}

}  // namespace zv::statusdisplay
