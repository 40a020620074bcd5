#pragma once
// Blocking keyboard and mouse in the user's session while the service asks for it: a
// full-screen window above every other that holds the keyboard and pointer grabs and says
// so. Where the session refuses the grab (Wayland, or another client holds it for too
// long) the refusal is logged and the input-lock stand-in takes over.
#include <QLabel>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "platform/paths.h"
#include "statusdisplay/block_watch.h"

namespace zv::statusdisplay {

class InputBlockWindow : public QWidget {
  public:
    using LogLine = std::function<void(const std::string&)>;
    // `fallback(true/false)` locks or unlocks the stand-in; false when that failed too.
    using Fallback = std::function<bool(bool lock)>;

    // How long a refused grab is tried again before the stand-in is used.
    static constexpr int kGrabRetryMs = 10;
    static constexpr int kGrabGiveUpMs = 500;
    // How often a grab we hold is taken again.
    static constexpr int kGrabKeepMs = 25;

    InputBlockWindow(LogLine log, Fallback fallback);
    ~InputBlockWindow() override;

    void engage();
    void release();
    bool engaged() const { return engaged_; }
    bool grabbed() const { return grabbed_; }
    bool using_fallback() const { return fallback_on_; }

  protected:
    void closeEvent(QCloseEvent* event) override;  // nobody closes it while engaged

  private:
    bool try_grab();
    void give_up_grab();

    LogLine log_;
    Fallback fallback_;
    QLabel* label_;
    QTimer retry_;
    int waited_ms_ = 0;
    bool engaged_ = false;
    bool grabbed_ = false;
    bool fallback_on_ = false;
};

// The stand-in of platform/devices as a Fallback.
InputBlockWindow::Fallback device_fallback(platform::StationPaths paths);

// The watcher of "zvblockm" wired to a block window: the watcher's thread hands each
// change over to the window's thread (queued), never touching the window itself.
class InputBlock {
  public:
    InputBlock(const platform::StationPaths& paths, InputBlockWindow& window);
    ~InputBlock();

  private:
    std::unique_ptr<QObject> receiver_;  // lives on the window thread; queued calls land here
    std::unique_ptr<BlockWatcher> watcher_;
};

}  // namespace zv::statusdisplay
