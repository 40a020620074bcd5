#pragma once
// The console's small windows: sign-in, "Kennwort verwalten", "zorvik Kennwort ändern",
// "Authentifizieren", the group name dialogs and the info window. Each only wires its
// fields to the presenter that decides.
#include <QDialog>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <functional>
#include <memory>
#include <optional>

#include "console/presenters/new_password_presenter.h"
#include "console/presenters/window_presenter.h"

namespace zv::console::qt {

class SignInDialog : public QDialog {
    Q_OBJECT
  public:
    SignInDialog(SignInPresenter& presenter, QWidget* parent = nullptr);
    QLineEdit* field() const { return field_; }
    QPushButton* sign_in_button() const { return sign_in_; }
    QPushButton* cancel_button() const { return cancel_; }
    void showEvent(QShowEvent* e) override;

  private:
    void attempt();
    SignInPresenter& presenter_;
    QLineEdit* field_;
    QPushButton* sign_in_;
    QPushButton* cancel_;
};

// "Kennwort verwalten".
class ConsolePasswordWindow : public QDialog {
    Q_OBJECT
  public:
    ConsolePasswordWindow(Console& console, gui::Dialogs& dialogs, QWidget* parent = nullptr);
    QLineEdit* old_field() const { return fields_[0]; }
    QLineEdit* new_field() const { return fields_[1]; }
    QLineEdit* confirmation_field() const { return fields_[2]; }
    QPushButton* save_button() const { return save_; }
    void showEvent(QShowEvent* e) override;

  private:
    void pull();
    void push();
    void enter(ConsolePasswordDialog::Field f);
    ConsolePasswordDialog dialog_;
    std::array<QLineEdit*, 3> fields_{};
    QPushButton* save_;
};

// "zorvik Kennwort ändern": a new protection password for the marked PCs.
class NewPasswordWindow : public QDialog {
    Q_OBJECT
  public:
    using Marked = std::function<std::vector<std::string>()>;
    NewPasswordWindow(Console& console, gui::Dialogs& dialogs, Marked marked,
                      QWidget* parent = nullptr);
    QLineEdit* new_field() const { return new_; }
    QLineEdit* confirmation_field() const { return confirm_; }
    QLineEdit* console_field() const { return console_; }
    QPushButton* save_button() const { return save_; }
    void showEvent(QShowEvent* e) override;

  private:
    void save();
    NewPasswordDialog dialog_;
    Marked marked_;
    QLineEdit* new_;
    QLineEdit* confirm_;
    QLineEdit* console_;
    QPushButton* save_;
};

// "Authentifizieren".
class AuthenticateWindow : public QDialog {
    Q_OBJECT
  public:
    explicit AuthenticateWindow(QWidget* parent = nullptr);
    QLineEdit* field() const { return field_; }
    // Modal; the typed text on "Ok".
    std::optional<std::string> ask();

  private:
    QLineEdit* field_;
};

// "Gruppe hinzufügen" and "Gruppe umbenennen": `save` decides whether the dialog closes.
class GroupNameDialog : public QDialog {
    Q_OBJECT
  public:
    using Save = std::function<bool(const std::string&)>;
    // Adding when `old_name` is empty.
    GroupNameDialog(const std::string& old_name, Save save, QWidget* parent = nullptr);
    QLineEdit* field() const { return field_; }
    QPushButton* save_button() const { return save_button_; }

  private:
    Save save_;
    QLineEdit* field_;
    QPushButton* save_button_;
};

// The info window: a click on its group closes it.
class InfoWindow : public QDialog {
    Q_OBJECT
  public:
    explicit InfoWindow(QWidget* parent = nullptr);
    QGroupBox* group() const { return group_; }

  private:
    QGroupBox* group_;
};

}  // namespace zv::console::qt
