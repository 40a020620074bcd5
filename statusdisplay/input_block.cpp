#include "statusdisplay/input_block.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

#include "gui/app.h"
#include "platform/devices.h"
#include "statusdisplay/tray_images.h"

namespace zv::statusdisplay {

InputBlockWindow::InputBlockWindow(LogLine log, Fallback fallback)
    : log_(std::move(log)), fallback_(std::move(fallback)) {
    setWindowTitle(gui::qtranslate("zvstat", "zorvik Statusanzeige"));
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                   Qt::X11BypassWindowManagerHint);
    setAttribute(Qt::WA_ShowWithoutActivating, false);
    setCursor(Qt::BlankCursor);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(20, 30, 50));
    pal.setColor(QPalette::WindowText, Qt::white);
    setPalette(pal);

    label_ = new QLabel(gui::qtranslate("zvstat", "Tastatur und Maus gesperrt"), this);
    label_->setAlignment(Qt::AlignCenter);
    QFont f = label_->font();
    f.setPointSizeF(f.pointSizeF() * 2.5);
    f.setBold(true);
    label_->setFont(f);
    auto* shield = new QLabel(this);
    shield->setPixmap(draw_tray_image(TrayImage::ProtectionOn, 96));
    shield->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
    label_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    auto* layout = new QVBoxLayout(this);
    layout->addStretch();
    layout->addWidget(shield);
    layout->addSpacing(24);
    layout->addWidget(label_);
    layout->addStretch();

    // Until the grab is ours: try every 10 ms, give up after 500 ms. Once ours: take it
    // again now and then, as a grab can be lost under us (an unmapped moment, the toolkit's
    // own pointer bookkeeping); taking a grab we hold is harmless.
    QObject::connect(&retry_, &QTimer::timeout, this, [this] {
        if (try_grab()) {
            waited_ms_ = 0;
            retry_.setInterval(kGrabKeepMs);
            return;
        }
        retry_.setInterval(kGrabRetryMs);
        waited_ms_ += kGrabRetryMs;
        if (waited_ms_ >= kGrabGiveUpMs) give_up_grab();
    });
}

InputBlockWindow::~InputBlockWindow() { release(); }

void InputBlockWindow::engage() {
    if (engaged_) return;
    engaged_ = true;
    waited_ms_ = 0;
    if (const QScreen* screen = QGuiApplication::primaryScreen()) setGeometry(screen->geometry());
    showFullScreen();
    raise();
    activateWindow();
    if (log_) log_("input blocked");
    // Wayland gives no client a global grab: no point waiting for one.
    if (QGuiApplication::platformName().startsWith(QStringLiteral("wayland"))) {
        give_up_grab();
        return;
    }
    // A window that is not mapped yet cannot take a grab; try until it is.
    retry_.start(try_grab() ? kGrabKeepMs : kGrabRetryMs);
}

bool InputBlockWindow::try_grab() {
    QWindow* w = windowHandle();
    if (!w) return false;
    const bool keyboard = w->setKeyboardGrabEnabled(true);
    const bool mouse = keyboard && w->setMouseGrabEnabled(true);
    if (keyboard && !mouse) w->setKeyboardGrabEnabled(false);
    grabbed_ = keyboard && mouse;
    return grabbed_;
}

void InputBlockWindow::give_up_grab() {
    retry_.stop();
    if (log_)
        log_("the session refuses the keyboard and mouse grab (" +
             gui::from_qt(QGuiApplication::platformName()) + "): using the input lock device");
    fallback_on_ = fallback_ && fallback_(true);
    if (!fallback_on_ && log_) log_("the input lock device is not there either: input stays free");
}

void InputBlockWindow::release() {
    if (!engaged_) return;
    engaged_ = false;
    retry_.stop();
    if (grabbed_) {
        if (QWindow* w = windowHandle()) {
            w->setMouseGrabEnabled(false);
            w->setKeyboardGrabEnabled(false);
        }
        grabbed_ = false;
    }
    if (fallback_on_) {
        fallback_(false);
        fallback_on_ = false;
    }
    hide();
    if (log_) log_("input free");
}

void InputBlockWindow::closeEvent(QCloseEvent* event) {
    if (engaged_)
        event->ignore();
    else
        event->accept();
}

InputBlockWindow::Fallback device_fallback(platform::StationPaths paths) {
    return [paths = std::move(paths)](bool lock) {
        auto device = platform::InputLockDevice::open(paths);
        return device && device->set_locked(lock);
    };
}

InputBlock::InputBlock(const platform::StationPaths& paths, InputBlockWindow& window)
    : receiver_(std::make_unique<QObject>()) {
    QObject* receiver = receiver_.get();
    InputBlockWindow* w = &window;
    watcher_ = std::make_unique<BlockWatcher>(
        paths,
        [receiver, w] {
            QMetaObject::invokeMethod(
                receiver, [w] { w->engage(); }, Qt::QueuedConnection);
        },
        [receiver, w] {
            QMetaObject::invokeMethod(
                receiver, [w] { w->release(); }, Qt::QueuedConnection);
        });
}

InputBlock::~InputBlock() {
    // The watcher's last "unblock" is queued to a receiver that goes next; the window's
    // own destructor releases whatever is held.
    watcher_.reset();
    receiver_.reset();
}

}  // namespace zv::statusdisplay
