#pragma once
// For window tests: answers the message boxes a window opens while the test drives it.
// Every box that becomes modal is recorded as the user saw it, then answered with the
// next scripted key (Enter = the default button, Escape = the escape button) or button.

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <deque>
#include <string>
#include <variant>
#include <vector>

namespace zv::testing {

class BoxWatcher {
  public:
    struct Seen {
        std::string caption;
        std::string text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QMessageBox::StandardButtons buttons;
        QMessageBox::StandardButton default_button = QMessageBox::NoButton;
        bool stays_on_top = false;
        Qt::WindowModality modality = Qt::NonModal;
    };
    enum class Key { enter, escape };
    using Reply = std::variant<Key, QMessageBox::StandardButton>;

    BoxWatcher() {
        QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
        timer_.start(5);
    }
    // Replies in order; with none left a box is answered with Enter.
    void reply(Reply r) { replies_.push_back(r); }
    std::vector<Seen> seen;

    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const auto& s : seen) out.push_back(s.text);
        return out;
    }

  private:
    void poll() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || box == last_ || !box->isVisible()) return;
        last_ = box;
        Seen s;
        s.caption = box->windowTitle().toStdString();
        s.text = box->text().toStdString();
        s.icon = box->icon();
        s.buttons = box->standardButtons();
        s.default_button = box->defaultButton() ? box->standardButton(box->defaultButton())
                                                : QMessageBox::NoButton;
        s.stays_on_top = box->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
        s.modality = box->windowModality();
        seen.push_back(s);
        Reply r = Key::enter;
        if (!replies_.empty()) {
            r = replies_.front();
            replies_.pop_front();
        }
        if (auto* key = std::get_if<Key>(&r)) {
            QTest::keyClick(box, *key == Key::enter ? Qt::Key_Return : Qt::Key_Escape);
        } else if (auto* b = box->button(std::get<QMessageBox::StandardButton>(r))) {
            b->click();
        }
    }

    QTimer timer_;
    QPointer<QMessageBox> last_;
    std::deque<Reply> replies_;
};

}  // namespace zv::testing
