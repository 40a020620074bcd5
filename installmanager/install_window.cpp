#include "installmanager/install_window.h"

#include <QEvent>
#include <QFocusEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QVBoxLayout>

#include "gui/app.h"

namespace zv::installmanager {
namespace {

constexpr const char* kCtx = "InstallManager";

QString q(const std::string& s) { return gui::to_qt(s); }
QString qtr(const char* text) { return gui::qtranslate(kCtx, text); }

// The tree's mark for a node that has been looked at: a green tick.
QIcon done_icon() {
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(30, 140, 50), 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(QPolygonF({QPointF(3, 8.5), QPointF(6.5, 12), QPointF(13, 4)}));
    return QIcon(pm);
}

QIcon open_icon() {
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    return QIcon(pm);
}

// Calls `left` when a watched widget loses the focus.
class FocusOutFilter : public QObject {
  public:
    FocusOutFilter(QObject* parent, std::function<void()> left)
        : QObject(parent), left_(std::move(left)) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The user moved on inside the window; another window or a menu taking the focus
        // does not count as leaving the field.
        if (event->type() == QEvent::FocusOut) {
            const auto reason = static_cast<QFocusEvent*>(event)->reason();
            if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) left_();
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    std::function<void()> left_;
};

// The about box's group: a click on it closes the box.
class ClosingGroup : public QGroupBox {
  public:
    ClosingGroup(QDialog* dialog) : QGroupBox(dialog), dialog_(dialog) {}

  protected:
    void mouseReleaseEvent(QMouseEvent* e) override {
        QGroupBox::mouseReleaseEvent(e);
        dialog_->accept();
    }

  private:
    QDialog* dialog_;
};

QLabel* wrapped(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setWordWrap(true);
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return l;
}

}  // namespace

// ---- Anmeldung ---------------------------------------------------------------------------

SignInDialog::SignInDialog(InstallPresenter& presenter, QWidget* parent)
    : QDialog(parent),
      presenter_(presenter),
      password_(new QLineEdit(this)),
      button_(new QPushButton(qtr("Anmelden"), this)) {
    setWindowTitle(qtr("Anmeldung"));
    setObjectName(QStringLiteral("Anmeldung"));
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setModal(true);
    password_->setEchoMode(QLineEdit::Password);
    password_->setObjectName(QStringLiteral("Kennwort"));
    password_->setMinimumWidth(200);
    button_->setDefault(true);  // Enter in the field signs in
    auto* form = new QFormLayout;
    form->addRow(qtr("Kennwort"), password_);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(button_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(row);
    connect(button_, &QPushButton::clicked, this, [this] { try_sign_in(); });
}

void SignInDialog::try_sign_in() {
    const std::string typed = gui::from_qt(password_->text());
    if (presenter_.sign_in(typed)) {
        password_->clear();
        accept();
    } else {
        password_->clear();
        password_->setFocus();
    }
}

// ---- Über... -------------------------------------------------------------------------------

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(qtr("Über..."));
    setObjectName(QStringLiteral("About"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    auto* group = new ClosingGroup(this);
    group->setObjectName(QStringLiteral("AboutGroup"));
    auto* name = new QLabel(qtr("zorvik Install Manger"), group);
    QFont big = name->font();
    big.setPointSizeF(big.pointSizeF() * 1.4);
    big.setBold(true);
    name->setFont(big);
    auto* inner = new QVBoxLayout(group);
    inner->addWidget(name);
    inner->addWidget(new QLabel(qtr("Version 4.0"), group));
    inner->addWidget(new QLabel(QStringLiteral("nlt-systems"), group));
    inner->setContentsMargins(24, 16, 24, 16);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
}

// ---- Hauptfenster --------------------------------------------------------------------------

InstallWindow::InstallWindow(InstallPresenter& presenter, QWidget* parent)
    : QMainWindow(parent), presenter_(presenter) {
    setWindowTitle(q(window_caption()));
    setObjectName(QStringLiteral("TForm5"));
    build_menus();
    statusBar()->showMessage(q(status_hint()));
    statusBar()->setSizeGripEnabled(false);

    tree_ = new QTreeWidget(this);
    tree_->setObjectName(QStringLiteral("tree"));
    tree_->setHeaderHidden(true);
    tree_->setColumnCount(1);
    tree_->setIconSize(QSize(16, 16));
    auto* root = new QTreeWidgetItem(tree_, QStringList(q(tree_root_text())));
    root->setFlags(Qt::ItemIsEnabled);
    panels_ = new QStackedWidget(this);
    for (int i = 0; i < kNodeCount; ++i) {
        const Node n = static_cast<Node>(i);
        auto* item = new QTreeWidgetItem(root, QStringList(q(panel_text(n).node)));
        item->setData(0, Qt::UserRole, i);
        item->setIcon(0, open_icon());  // keeps the text in place when the tick appears
        nodes_[static_cast<std::size_t>(i)] = item;
        panels_->addWidget(build_panel(n));
    }
    tree_->expandAll();
    // Wide enough for the longest entry in bold (visited) with its tick, indented.
    QFont bold = tree_->font();
    bold.setBold(true);
    const QFontMetrics fm(bold);
    int widest = fm.horizontalAdvance(root->text(0));
    for (auto* item : nodes_)
        widest = std::max(widest, fm.horizontalAdvance(item->text(0)) + tree_->indentation() + 22);
    tree_->setFixedWidth(widest + 40);
    connect(tree_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) {
        const QVariant node = item->data(0, Qt::UserRole);
        if (node.isValid()) presenter_.select_node(static_cast<Node>(node.toInt()));
    });

    auto* central = new QWidget(this);
    auto* layout = new QHBoxLayout(central);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(10);
    layout->addWidget(tree_);
    layout->addWidget(panels_, 1);
    setCentralWidget(central);
    setMinimumSize(700, 460);
    resize(720, 470);

    sign_in_ = new SignInDialog(presenter_, this);
    presenter_.on_change = [this] { refresh(); };
    refresh();
}

void InstallWindow::build_menus() {
    QMenu* file = menuBar()->addMenu(qtr("&Datei"));
    open_ = file->addAction(qtr("Ö&ffnen"));
    import_ = file->addAction(qtr("&Importieren"));
    save_ = file->addAction(qtr("&Speichern"));
    save_as_ = file->addAction(qtr("S&peichern unter..."));
    file->addSeparator();
    quit_ = file->addAction(qtr("&Beenden"));
    QMenu* info = menuBar()->addMenu(qtr("&Info"));
    about_ = info->addAction(qtr("Ü&ber..."));

    connect(open_, &QAction::triggered, this, [this] { presenter_.open(); });
    connect(import_, &QAction::triggered, this, [this] {
        sign_in_->password_field()->clear();
        sign_in_->password_field()->setFocus();
        sign_in_->open();
    });
    connect(save_, &QAction::triggered, this, [this] { presenter_.save(); });
    connect(save_as_, &QAction::triggered, this, [this] { presenter_.save_as(); });
    connect(quit_, &QAction::triggered, this, [this] { close(); });
    connect(about_, &QAction::triggered, this, [this] {
        auto* about = new AboutDialog(this);
        about->setAttribute(Qt::WA_DeleteOnClose);
        about->open();
    });
}

QWidget* InstallWindow::build_panel(Node node) {
    const PanelText t = panel_text(node);
    auto* group = new QGroupBox(q(t.caption), this);
    group->setObjectName(q(t.caption));
    auto* layout = new QVBoxLayout(group);
    layout->setSpacing(10);
    if (!t.text.empty()) layout->addWidget(wrapped(q(t.text), group));
    // The drive list takes the panel's height; the other panels keep their controls on top.
    const bool fill = node == Node::drives;
    if (QWidget* controls = panel_controls(node)) layout->addWidget(controls, fill ? 1 : 0);
    if (!fill) layout->addStretch(1);
    return group;
}

QWidget* InstallWindow::panel_controls(Node node) {
    auto* box = new QWidget(this);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 4, 0, 0);
    switch (node) {
        case Node::setup: {
            auto* luck = new QLabel(qtr("Viel Erfolg!"), box);
            QFont f = luck->font();
            f.setBold(true);
            luck->setFont(f);
            layout->addWidget(luck);
            break;
        }
        case Node::version: {
            versions_ = new QButtonGroup(box);
            for (int v = 1; v <= 4; ++v) {
                auto* r = new QRadioButton(q(version_button(v)), box);
                versions_->addButton(r, v);
                layout->addWidget(r);
            }
            connect(versions_, &QButtonGroup::idClicked, this,
                    [this](int v) { presenter_.choose_version(v); });
            break;
        }
        case Node::status: {
            activate_ = new QPushButton(qtr("Aktivieren"), box);
            deactivate_ = new QPushButton(qtr("Deaktivieren"), box);
            status_label_ = new QLabel(box);
            status_label_->setObjectName(QStringLiteral("status"));
            QFont f = status_label_->font();
            f.setBold(true);
            status_label_->setFont(f);
            status_label_->setWordWrap(true);  // the English sentence is longer than the panel
            auto* row = new QHBoxLayout;
            row->addWidget(activate_);
            row->addWidget(deactivate_);
            row->addStretch(1);
            layout->addLayout(row);
            layout->addWidget(status_label_);
            connect(activate_, &QPushButton::clicked, this, [this] { presenter_.activate(); });
            connect(deactivate_, &QPushButton::clicked, this, [this] { presenter_.deactivate(); });
            break;
        }
        case Node::drives: {
            drives_ = new QListWidget(box);
            drives_->setObjectName(QStringLiteral("drives"));
            for (int i = 0; i < kDriveCount; ++i) {
                auto* item = new QListWidgetItem(q(drive_item(i)), drives_);
                item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
                item->setCheckState(Qt::Unchecked);
            }
            drives_->setMinimumHeight(200);
            layout->addWidget(drives_);
            connect(drives_, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
                presenter_.set_drive(drives_->row(item), item->checkState() == Qt::Checked);
            });
            break;
        }
        case Node::passwords: {
            new_password_ = new QLineEdit(box);
            new_password_->setObjectName(QStringLiteral("new"));
            current_password_ = new QLineEdit(box);
            current_password_->setObjectName(QStringLiteral("current"));
            crypt_ = new QCheckBox(qtr("Kennwörter verschlüsseln."), box);
            auto* form = new QFormLayout;
            form->setLabelAlignment(Qt::AlignLeft);
            form->addRow(qtr("Neues Kennwort"), new_password_);
            form->addRow(qtr("Aktuelles Kennwort"), current_password_);
            layout->addLayout(form);
            layout->addWidget(crypt_);
            connect(new_password_, &QLineEdit::textEdited, this,
                    [this](const QString& s) { presenter_.set_new_password(gui::from_qt(s)); });
            connect(current_password_, &QLineEdit::textEdited, this,
                    [this](const QString& s) { presenter_.set_current_password(gui::from_qt(s)); });
            auto* left = new FocusOutFilter(this, [this] { presenter_.leave_password_field(); });
            new_password_->installEventFilter(left);
            current_password_->installEventFilter(left);
            connect(crypt_, &QCheckBox::toggled, this,
                    [this](bool on) { presenter_.set_crypt(on); });
            break;
        }
        case Node::usb: {
            auto* group = new QGroupBox(box);
            group->setObjectName(QStringLiteral("usb"));
            auto* inner = new QVBoxLayout(group);
            usb_ = new QButtonGroup(group);
            for (int level = 3; level >= 0; --level) {
                auto* r = new QRadioButton(q(usb_button(level)), group);
                usb_->addButton(r, level);
                inner->addWidget(r);
            }
            usb_group_ = group;
            layout->addWidget(group);
            connect(usb_, &QButtonGroup::idClicked, this,
                    [this](int level) { presenter_.set_usb_level(level); });
            break;
        }
        case Node::misc: {
            reboot_ = new QCheckBox(qtr("Automatischer Neustart"), box);
            summary_ = new QCheckBox(qtr("Ergebnisfenster anzeigen"), box);
            layout->addWidget(reboot_);
            layout->addWidget(summary_);
            connect(reboot_, &QCheckBox::toggled, this,
                    [this](bool on) { presenter_.set_reboot(on); });
            connect(summary_, &QCheckBox::toggled, this,
                    [this](bool on) { presenter_.set_summary(on); });
            break;
        }
    }
    return box;
}

void InstallWindow::refresh() {
    const InstallState& s = presenter_.state();
    panels_->setCurrentIndex(static_cast<int>(s.panel));
    tree_->setCurrentItem(nodes_[static_cast<std::size_t>(s.panel)]);
    for (int i = 0; i < kNodeCount; ++i) {
        QTreeWidgetItem* item = nodes_[static_cast<std::size_t>(i)];
        const bool done = s.visited[static_cast<std::size_t>(i)];
        QFont f = item->font(0);
        f.setBold(done);
        item->setFont(0, f);
        item->setIcon(0, done ? done_icon() : open_icon());
    }
    {
        // A version without a button (read from a file) shows none checked.
        versions_->setExclusive(false);
        for (int v = 1; v <= 4; ++v) versions_->button(v)->setChecked(v == s.version_button());
        versions_->setExclusive(true);
    }
    usb_group_->setEnabled(s.usb_enabled());
    {
        usb_->setExclusive(false);
        for (int level = 0; level <= 3; ++level)
            usb_->button(level)->setChecked(level == s.usb_level);
        usb_->setExclusive(true);
    }
    activate_->setEnabled(s.activate_enabled());
    deactivate_->setEnabled(s.deactivate_enabled());
    status_label_->setText(q(s.status_label()));
    {
        QSignalBlocker block(drives_);
        for (int i = 0; i < kDriveCount; ++i)
            drives_->item(i)->setCheckState(s.drives[static_cast<std::size_t>(i)] ? Qt::Checked
                                                                                  : Qt::Unchecked);
    }
    if (gui::from_qt(new_password_->text()) != s.new_password)
        new_password_->setText(q(s.new_password));
    if (gui::from_qt(current_password_->text()) != s.current_password)
        current_password_->setText(q(s.current_password));
    for (auto [box, on] : {std::pair{crypt_, s.crypt}, std::pair{reboot_, s.reboot},
                           std::pair{summary_, s.summary}}) {
        QSignalBlocker block(box);
        box->setChecked(on);
    }
}

}  // namespace zv::installmanager
