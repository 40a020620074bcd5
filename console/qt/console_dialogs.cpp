#include "console/qt/console_dialogs.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

#include "gui/app.h"

namespace zv::console::qt {

namespace {

QString qtr(const char* text) { return gui::qtranslate("zvcons", text); }

QLineEdit* masked(QWidget* parent) {
    auto* f = new QLineEdit(parent);
    f->setEchoMode(QLineEdit::Password);
    f->setMinimumWidth(200);
    return f;
}

QLabel* heading(const char* text, QWidget* parent) {
    auto* l = new QLabel(qtr(text), parent);
    QFont f = l->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * 1.2);
    l->setFont(f);
    return l;
}

// Buttons in a row on the right; the first is the default.
QHBoxLayout* buttons(QPushButton* first, QPushButton* second) {
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(first);
    row->addWidget(second);
    first->setDefault(true);
    return row;
}

class ClosingGroup : public QGroupBox {
  public:
    using QGroupBox::QGroupBox;
    void mousePressEvent(QMouseEvent* e) override {
        e->accept();
        if (auto* w = window()) w->close();
    }
};

}  // namespace

// ---- sign-in -------------------------------------------------------------------------------

SignInDialog::SignInDialog(SignInPresenter& presenter, QWidget* parent)
    : QDialog(parent),
      presenter_(presenter),
      field_(masked(this)),
      sign_in_(new QPushButton(qtr("Anmelden"), this)),
      cancel_(new QPushButton(qtr("Abbrechen"), this)) {
    setWindowTitle(qtr("zorvik ZvKonsole - Anmeldung"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(heading("zorvik ZvKonsole", this));
    auto* form = new QFormLayout;
    form->addRow(qtr("Kennwort:"), field_);
    layout->addLayout(form);
    layout->addLayout(buttons(sign_in_, cancel_));
    connect(sign_in_, &QPushButton::clicked, this, &SignInDialog::attempt);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
}

void SignInDialog::showEvent(QShowEvent* e) {
    presenter_.open();
    field_->clear();
    field_->setFocus();
    QDialog::showEvent(e);
}

void SignInDialog::attempt() {
    presenter_.typed = gui::from_qt(field_->text());
    if (presenter_.sign_in()) {
        accept();
        return;
    }
    field_->clear();
    field_->setFocus();
}

// ---- Kennwort verwalten ----------------------------------------------------------------

ConsolePasswordWindow::ConsolePasswordWindow(Console& console, gui::Dialogs& dialogs,
                                             QWidget* parent)
    : QDialog(parent), dialog_(console, dialogs), save_(new QPushButton(qtr("Speichern"), this)) {
    setWindowTitle(qtr("Kennwort verwalten"));
    for (auto& f : fields_) f = masked(this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(heading("Kennwort verwalten", this));
    auto* form = new QFormLayout;
    form->addRow(qtr("Altes Kennwort"), fields_[0]);
    form->addRow(qtr("Neues Kennwort"), fields_[1]);
    form->addRow(qtr("Kennwort bestätigen"), fields_[2]);
    layout->addLayout(form);
    auto* cancel = new QPushButton(qtr("Abbrechen"), this);
    layout->addLayout(buttons(save_, cancel));
    // Enter walks the fields; the buttons must not grab it as the default.
    save_->setAutoDefault(false);
    save_->setDefault(false);
    cancel->setAutoDefault(false);
    using F = ConsolePasswordDialog::Field;
    connect(fields_[0], &QLineEdit::returnPressed, this, [this] { enter(F::Old); });
    connect(fields_[1], &QLineEdit::returnPressed, this, [this] { enter(F::New); });
    connect(fields_[2], &QLineEdit::returnPressed, this, [this] { enter(F::Confirmation); });
    connect(save_, &QPushButton::clicked, this, [this] {
        pull();
        const bool closes = dialog_.save();
        push();
        if (closes) accept();
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void ConsolePasswordWindow::showEvent(QShowEvent* e) {
    dialog_.open();
    push();
    QDialog::showEvent(e);
}

void ConsolePasswordWindow::pull() {
    dialog_.old_password = gui::from_qt(fields_[0]->text());
    dialog_.new_password = gui::from_qt(fields_[1]->text());
    dialog_.confirmation = gui::from_qt(fields_[2]->text());
}

void ConsolePasswordWindow::push() {
    fields_[0]->setText(gui::to_qt(dialog_.old_password));
    fields_[1]->setText(gui::to_qt(dialog_.new_password));
    fields_[2]->setText(gui::to_qt(dialog_.confirmation));
    fields_[static_cast<std::size_t>(dialog_.focus)]->setFocus();
}

void ConsolePasswordWindow::enter(ConsolePasswordDialog::Field f) {
    pull();
    const bool closes = dialog_.enter(f);
    push();
    if (closes) accept();
}

// ---- zorvik Kennwort ändern ------------------------------------------------------------

NewPasswordWindow::NewPasswordWindow(Console& console, gui::Dialogs& dialogs, Marked marked,
                                     QWidget* parent)
    : QDialog(parent),
      dialog_(console, dialogs),
      marked_(std::move(marked)),
      new_(masked(this)),
      confirm_(masked(this)),
      console_(masked(this)),
      save_(new QPushButton(qtr("Speichern"), this)) {
    setWindowTitle(qtr("zorvik Kennwort ändern"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(heading("Kennwort ändern", this));
    auto* form = new QFormLayout;
    form->addRow(qtr("Neues Kennwort"), new_);
    form->addRow(qtr("Kennwort bestätigen"), confirm_);
    form->addRow(qtr("ZvCons Kennwort"), console_);
    layout->addLayout(form);
    auto* cancel = new QPushButton(qtr("Abbrechen"), this);
    layout->addLayout(buttons(save_, cancel));
    save_->setAutoDefault(false);
    cancel->setAutoDefault(false);
    connect(new_, &QLineEdit::returnPressed, confirm_, [this] { confirm_->setFocus(); });
    connect(confirm_, &QLineEdit::returnPressed, save_, [this] { save_->setFocus(); });
    connect(console_, &QLineEdit::returnPressed, this, &NewPasswordWindow::save);
    connect(save_, &QPushButton::clicked, this, &NewPasswordWindow::save);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void NewPasswordWindow::showEvent(QShowEvent* e) {
    dialog_.open();
    new_->clear();
    confirm_->clear();
    console_->setFocus();
    QDialog::showEvent(e);
}

void NewPasswordWindow::save() {
    dialog_.new_password = gui::from_qt(new_->text());
    dialog_.confirmation = gui::from_qt(confirm_->text());
    dialog_.console_password = gui::from_qt(console_->text());
    if (dialog_.save(marked_())) {
        accept();
        return;
    }
    new_->setText(gui::to_qt(dialog_.new_password));
    confirm_->setText(gui::to_qt(dialog_.confirmation));
    (dialog_.focus == NewPasswordDialog::Field::ConsolePassword ? console_ : new_)->setFocus();
}

// ---- Authentifizieren ------------------------------------------------------------------

AuthenticateWindow::AuthenticateWindow(QWidget* parent) : QDialog(parent), field_(masked(this)) {
    setWindowTitle(qtr("Authentifizieren"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    form->addRow(qtr("Kennwort"), field_);
    layout->addLayout(form);
    auto* ok = new QPushButton(qtr("Ok"), this);
    auto* cancel = new QPushButton(qtr("Abbrechen"), this);
    layout->addLayout(buttons(ok, cancel));
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

std::optional<std::string> AuthenticateWindow::ask() {
    field_->clear();
    field_->setFocus();
    if (exec() != QDialog::Accepted) return std::nullopt;
    return gui::from_qt(field_->text());
}

// ---- group names -----------------------------------------------------------------------

GroupNameDialog::GroupNameDialog(const std::string& old_name, Save save, QWidget* parent)
    : QDialog(parent), save_(std::move(save)), field_(new QLineEdit(this)), save_button_(nullptr) {
    const bool adding = old_name.empty();
    setWindowTitle(
        qtr(adding ? gui::tr_noop("Gruppe hinzufügen") : gui::tr_noop("Gruppe umbenennen")));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    if (adding) {
        form->addRow(qtr("Gruppenname"), field_);
    } else {
        form->addRow(qtr("Alter Gruppenname:"), new QLabel(gui::to_qt(old_name), this));
        form->addRow(qtr("Neuer Gruppenname:"), field_);
        field_->setText(gui::to_qt(old_name));
    }
    field_->setMinimumWidth(220);
    layout->addLayout(form);
    save_button_ =
        new QPushButton(qtr(adding ? gui::tr_noop("Gruppe hinzufügen") : "Speichern"), this);
    auto* cancel = new QPushButton(qtr("Abbrechen"), this);
    layout->addLayout(buttons(save_button_, cancel));
    connect(save_button_, &QPushButton::clicked, this, [this] {
        if (save_(gui::from_qt(field_->text()))) accept();
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    field_->setFocus();
}

// ---- info --------------------------------------------------------------------------------

InfoWindow::InfoWindow(QWidget* parent)
    : QDialog(parent, Qt::Tool), group_(new ClosingGroup(qtr("Infos"), this)) {
    setWindowTitle(QStringLiteral("nlt-systems"));
    auto* inner = new QVBoxLayout(group_);
    auto* name = new QLabel(qtr("zorvik ZvKonsole"), group_);
    QFont f = name->font();
    f.setBold(true);
    name->setFont(f);
    inner->addWidget(name);
    inner->addWidget(new QLabel(qtr("Version 4.0"), group_));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group_);
    setMinimumWidth(240);
}

}  // namespace zv::console::qt
