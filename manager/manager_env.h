#pragma once
// What the Manager's presenters work with: the driver calls, the shared settings, the USB
// device control, the window seams and the few system facilities it starts. One object per
// program, handed to every presenter by reference.
#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "control/dfunc.h"
#include "control/tools.h"
#include "gui/dialogs.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "policy/system_actions.h"
#include "stores/registry.h"

namespace zv::manager {

struct ManagerEnv {
    DriverCalls& calls;
    const platform::Registry& registry;
    UsbControl& usb;
    gui::Dialogs& dialogs;
    platform::StationPaths paths;
    // Fire-and-forget system actions (boot-status policy, update service on).
    std::function<void(platform::SystemAction)> system_action = [](platform::SystemAction) {};
    // A text to a local queue ("commit"/"zvoff" to the status display); false when unsent.
    std::function<bool(std::string_view queue, std::string_view text)> notify =
        [](std::string_view, std::string_view) { return false; };
    // Runs `f` on the window thread; workers hand every change of the windows to it.
    std::function<void(std::function<void()>)> post = [](std::function<void()> f) { f(); };
    // The waits of the workers (shortened in tests).
    std::function<void(std::chrono::milliseconds)> sleep;
};

// The real queue sender of a station: the text as 8-bit bytes with its zero.
bool send_queue_text(const platform::StationPaths& paths, std::string_view queue,
                     std::string_view utf8_text);

// Runs `f` on the window thread and waits for its answer (a worker's question box).
template <class T>
T ask_on_window_thread(const ManagerEnv& env, std::function<T()> f);

}  // namespace zv::manager

#include <future>
namespace zv::manager {
template <class T>
T ask_on_window_thread(const ManagerEnv& env, std::function<T()> f) {
    std::promise<T> answer;
    auto result = answer.get_future();
    env.post([&] { answer.set_value(f()); });
    return result.get();
}
}  // namespace zv::manager
