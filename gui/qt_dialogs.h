#pragma once
// The Qt side of the window seams: message boxes over QMessageBox, file choosers over
// QFileDialog.

#include <QMessageBox>
#include <QPointer>
#include <QWidget>
#include <memory>

#include "gui/dialogs.h"

namespace zv::gui {

// The box show() runs, built but not yet shown, so tests and screenshots see what a user
// would: icon, caption, text, buttons, default and escape button, modality.
std::unique_ptr<QMessageBox> make_message_box(const Message& message, QWidget* parent);

// The seam's answer for a pressed standard button; the escape answer of `buttons` for
// anything else (the box was closed).
Answer answer_for(QMessageBox::StandardButton pressed, Buttons buttons);

class QtDialogs : public Dialogs {
  public:
    explicit QtDialogs(QWidget* parent = nullptr) : parent_(parent) {}
    // Boxes are centred on and modal to this window (none: the whole application).
    void set_parent(QWidget* parent) { parent_ = parent; }
    Answer show(const Message& message) override;

  private:
    QPointer<QWidget> parent_;
};

class QtFileDialogs : public FileDialogs {
  public:
    explicit QtFileDialogs(QWidget* parent = nullptr) : parent_(parent) {}
    void set_parent(QWidget* parent) { parent_ = parent; }
    std::optional<std::string> open_file(const FileRequest& request) override;
    // The first pattern of the filter ("*.ini") becomes the default suffix.
    std::optional<std::string> save_file(const FileRequest& request) override;
    std::optional<std::string> choose_folder(const FileRequest& request) override;

  private:
    QPointer<QWidget> parent_;
};

}  // namespace zv::gui
