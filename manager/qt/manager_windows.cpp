#include "manager/qt/manager_windows.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPainter>
#include <QPainterPath>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QStyledItemDelegate>
#include <QUrl>
#include <QVBoxLayout>
#include <cmath>

#include "gui/app.h"

namespace zv::manager {

using gui::qtranslate;
using gui::to_qt;

void post_to_window_thread(std::function<void()> f) {
    QMetaObject::invokeMethod(qApp, std::move(f), Qt::QueuedConnection);
}

namespace {

QString T(const char* text) { return qtranslate("zvkm", text); }

QLabel* hint(const char* text, QWidget* parent) {
    auto* l = new QLabel(T(text), parent);
    l->setWordWrap(true);
    l->setStyleSheet("color: #555;");
    return l;
}

QLabel* heading(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    QFont f = l->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * 1.3);
    l->setFont(f);
    return l;
}

// A shield in the colour of the state: green protected, red unprotected, amber pending.
QPixmap shield(Picture picture, int size) {
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    if (picture == Picture::none) return pm;
    const QColor fill = picture == Picture::protected_on  ? QColor(46, 140, 60)
                        : picture == Picture::unprotected ? QColor(190, 50, 40)
                                                          : QColor(220, 150, 20);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    const double w = size, m = size * 0.08;
    path.moveTo(w / 2, m);
    path.lineTo(w - m, w * 0.2);
    path.cubicTo(w - m, w * 0.6, w * 0.75, w * 0.82, w / 2, w - m);
    path.cubicTo(w * 0.25, w * 0.82, m, w * 0.6, m, w * 0.2);
    path.closeSubpath();
    p.setPen(QPen(fill.darker(140), size / 24.0));
    p.setBrush(fill);
    p.drawPath(path);
    p.setPen(QPen(Qt::white, size / 10.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    if (picture == Picture::protected_on) {
        p.drawPolyline(QPolygonF(
            {QPointF(w * 0.3, w * 0.5), QPointF(w * 0.45, w * 0.65), QPointF(w * 0.7, w * 0.35)}));
    } else if (picture == Picture::unprotected) {
        p.drawLine(QPointF(w * 0.35, w * 0.33), QPointF(w * 0.65, w * 0.63));
        p.drawLine(QPointF(w * 0.65, w * 0.33), QPointF(w * 0.35, w * 0.63));
    } else {
        p.drawLine(QPointF(w / 2, w * 0.3), QPointF(w / 2, w * 0.5));
        p.drawLine(QPointF(w / 2, w * 0.5), QPointF(w * 0.64, w * 0.6));
    }
    return pm;
}

// Column 1 of the drive list: the free share as a bar with "NN% frei" centred on it.
class UsageBarDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyledItemDelegate::paint(p, option, QModelIndex());
        const QVariant v = index.data(Qt::UserRole);
        if (!v.isValid()) {
            p->drawText(option.rect, Qt::AlignCenter, T("unbekannt"));
            return;
        }
        const int percent = v.toInt();
        const QRect cell = option.rect;
        // Halves to even, as the rounding of the original window.
        const int r = static_cast<int>(std::nearbyint((cell.width() - 2) * percent / 100.0));
        const QRect bar(QPoint(cell.left() + 1, cell.top() + 1),
                        QPoint(cell.left() + r, cell.bottom() - 1));
        p->save();
        p->setPen(QColor(0xE2, 0xC2, 0x5F));
        p->drawRect(bar);
        p->fillRect(bar.adjusted(2, 2, -1, -1), QColor(0xF6, 0xE0, 0x7B));
        p->setPen(option.palette.color(QPalette::Text));
        p->drawText(cell, Qt::AlignCenter,
                    QString::number(percent) + QStringLiteral("% ") + T("frei"));
        p->restore();
    }
};

QRadioButton* radio(QButtonGroup* group, int id, const QString& text, QVBoxLayout* into,
                    QWidget* parent) {
    auto* b = new QRadioButton(text, parent);
    group->addButton(b, id);
    into->addWidget(b);
    return b;
}

}  // namespace

// ---- Sign-in -----------------------------------------------------------------------------

SignInWindow::SignInWindow(SignInPresenter& presenter) : presenter_(presenter) {
    setWindowTitle(T("Anmeldung zorvik"));
    auto* grid = new QGridLayout(this);
    auto* left = new QLabel(this);
    left->setPixmap(shield(Picture::protected_on, 64));
    left->setAlignment(Qt::AlignTop);
    grid->addWidget(left, 0, 0, 4, 1);
    grid->addWidget(heading(T("Anmelden"), this), 0, 1, 1, 3);
    grid->addWidget(new QLabel(T("Bitte melden Sie sich an, um fortzufahren."), this), 1, 1, 1, 3);
    password_ = new QLineEdit(this);
    password_->setEchoMode(QLineEdit::Password);
    password_->setPlaceholderText(T("Kennwort"));
    password_->setMinimumWidth(220);
    grid->addWidget(password_, 2, 1, 1, 3);
    activate_ = new QPushButton(T("Aktivieren"), this);
    activate_->setToolTip(T("Schutz aktivieren"));
    commit_ = new QPushButton(T("Übernehmen"), this);
    commit_->setToolTip(T("Änderungen übernehmen"));
    deactivate_ = new QPushButton(T("Deaktivieren"), this);
    deactivate_->setToolTip(T("Schutz deaktivieren"));
    for (auto* b : {activate_, commit_, deactivate_}) b->setAutoDefault(false);
    grid->addWidget(activate_, 3, 1);
    grid->addWidget(commit_, 3, 2);
    grid->addWidget(deactivate_, 3, 3);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    sign_in_ = new QPushButton(T("Anmelden"), this);
    sign_in_->setDefault(true);
    cancel_ = new QPushButton(T("Abbrechen"), this);
    cancel_->setAutoDefault(false);
    buttons->addWidget(sign_in_);
    buttons->addWidget(cancel_);
    grid->addLayout(buttons, 4, 0, 1, 4);
    setFixedSize(sizeHint());

    auto text = [this] { return gui::from_qt(password_->text()); };
    connect(sign_in_, &QPushButton::clicked, this,
            [this, text] { field(presenter_.sign_in(text())); });
    connect(activate_, &QPushButton::clicked, this,
            [this, text] { field(presenter_.quick_activate(text())); });
    connect(commit_, &QPushButton::clicked, this,
            [this, text] { field(presenter_.quick_commit(text())); });
    connect(deactivate_, &QPushButton::clicked, this,
            [this, text] { field(presenter_.quick_deactivate(text())); });
    connect(cancel_, &QPushButton::clicked, this, [this] { presenter_.cancel(); });
    presenter_.busy = [](std::chrono::milliseconds) {
        // The check is quick; the hourglass only shows that something happened.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        QApplication::processEvents();
        QApplication::restoreOverrideCursor();
    };
    refresh();
}

void SignInWindow::field(SignInPresenter::FieldAfter after) {
    if (after.cleared) password_->clear();
    if (after.focused) password_->setFocus();
}

void SignInWindow::refresh() {
    activate_->setEnabled(presenter_.can_activate());
    commit_->setEnabled(presenter_.can_commit());
    deactivate_->setEnabled(presenter_.can_deactivate());
}

void SignInWindow::reject() { presenter_.cancel(); }

// ---- Main window --------------------------------------------------------------------------

MainWindow::MainWindow(MainPresenter& presenter) : presenter_(presenter) {
    setWindowTitle(T("zorvik Manager 5.0"));
    auto* central = new QWidget(this);
    auto* row = new QHBoxLayout(central);
    auto* side = new QVBoxLayout;
    auto* tasks_title = new QLabel(T("AUFGABEN"), central);
    QFont bold = tasks_title->font();
    bold.setBold(true);
    tasks_title->setFont(bold);
    side->addWidget(tasks_title);
    tasks_ = new QListWidget(central);
    for (const char* t : {"Schutz ein- oder ausschalten", "Laufwerke konfigurieren",
                          "USB-Schutz konfigurieren", "Erweiterte Einstellungen", "Windows Update",
                          gui::tr_noop("Zeitplaner öffnen..."), "Kennwort ändern", "Informationen"})
        tasks_->addItem(T(t));
    tasks_->setFixedWidth(tasks_->sizeHintForColumn(0) + 24);
    side->addWidget(tasks_);
    drive_bar_ = new QGroupBox(central);
    auto* db = new QVBoxLayout(drive_bar_);
    protect_drive_ = new QPushButton(T("zu schützen"), drive_bar_);
    unprotect_drive_ = new QPushButton(T("nicht schützen"), drive_bar_);
    db->addWidget(protect_drive_);
    db->addWidget(unprotect_drive_);
    side->addWidget(drive_bar_);
    details_bar_ = new QGroupBox(central);
    details_ = new QLabel(details_bar_);
    (new QVBoxLayout(details_bar_))->addWidget(details_);
    side->addWidget(details_bar_);
    side->addStretch();
    row->addLayout(side);

    panels_ = new QStackedWidget(central);
    panels_->addWidget(protection_panel());
    panels_->addWidget(drive_panel());
    panels_->addWidget(usb_panel());
    panels_->addWidget(advanced_panel());
    panels_->addWidget(update_panel());
    panels_->addWidget(password_panel());
    panels_->addWidget(info_panel());
    row->addWidget(panels_, 1);
    setCentralWidget(central);
    bar_user_ = new QLabel(this);
    bar_state_ = new QLabel(this);
    statusBar()->addWidget(bar_user_, 1);
    statusBar()->addWidget(bar_state_, 1);
    resize(820, 520);

    connect(tasks_, &QListWidget::currentRowChanged, this, [this](int r) {
        if (r >= 0) show_task(static_cast<Task>(r));
    });
    connect(protect_drive_, &QPushButton::clicked, this, [this] { presenter_.protect_selected(); });
    connect(unprotect_drive_, &QPushButton::clicked, this,
            [this] { presenter_.unprotect_selected(); });
    drives_->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto* a1 = new QAction(T("zu schützen"), drives_);
    auto* a2 = new QAction(T("nicht schützen"), drives_);
    drives_->addAction(a1);
    drives_->addAction(a2);
    connect(a1, &QAction::triggered, this, [this] { presenter_.protect_selected(); });
    connect(a2, &QAction::triggered, this, [this] { presenter_.unprotect_selected(); });
    drive_bar_->hide();
    details_bar_->hide();
    refresh();
}

QWidget* MainWindow::protection_panel() {
    auto* w = new QWidget;
    auto* v = new QVBoxLayout(w);
    v->addWidget(heading(T("Schutz ein- oder ausschalten"), w));
    auto* top = new QHBoxLayout;
    picture_ = new QLabel(w);
    picture_->setFixedSize(72, 72);
    top->addWidget(picture_);
    auto* texts = new QVBoxLayout;
    status_label_ = new QLabel(w);
    QFont f = status_label_->font();
    f.setBold(true);
    status_label_->setFont(f);
    status_label_->setWordWrap(true);
    drive_status_ = new QLabel(w);
    texts->addWidget(status_label_);
    texts->addWidget(drive_status_);
    top->addLayout(texts, 1);
    v->addLayout(top);
    auto* buttons = new QHBoxLayout;
    activate_ = new QPushButton(T("Schutz &aktivieren"), w);
    activate_->setToolTip(T("Schutz dauerhaft aktivieren. Neustart ist notwendig."));
    deactivate_ = new QPushButton(T("Schutz &deaktivieren"), w);
    commit_ = new QPushButton(T("Änderungen &übernehmen"), w);
    for (auto* b : {activate_, deactivate_, commit_}) buttons->addWidget(b);
    buttons->addStretch();
    v->addLayout(buttons);
    auto* usage_title = new QLabel(T("Belegung der Änderungen je geschütztem Laufwerk:"), w);
    v->addSpacing(12);
    v->addWidget(usage_title);
    usage_bars_ = new QWidget(w);
    auto* bars = new QGridLayout(usage_bars_);
    bars->setContentsMargins(0, 0, 0, 0);
    bars->setColumnStretch(1, 1);
    v->addWidget(usage_bars_);
    usage_ = new QLabel(w);
    usage_->setWordWrap(true);
    usage_->setTextFormat(Qt::RichText);
    v->addWidget(usage_);
    v->addStretch();
    connect(activate_, &QPushButton::clicked, this, [this] { presenter_.do_active(); });
    connect(deactivate_, &QPushButton::clicked, this, [this] {
        if (presenter_.open_deactivation) presenter_.open_deactivation();
    });
    connect(commit_, &QPushButton::clicked, this, [this] {
        if (presenter_.open_commit) presenter_.open_commit();
    });
    return w;
}

QWidget* MainWindow::drive_panel() {
    auto* w = new QWidget;
    auto* v = new QVBoxLayout(w);
    v->addWidget(heading(T("Laufwerke konfigurieren"), w));
    drives_ = new QTreeWidget(w);
    drives_->setColumnCount(2);
    drives_->setHeaderLabels({T("Laufwerk"), T("Freier Speicher")});
    drives_->setRootIsDecorated(false);
    drives_->setItemDelegateForColumn(1, new UsageBarDelegate(drives_));
    drives_->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    drives_->header()->setStretchLastSection(true);
    v->addWidget(drives_, 1);
    v->addWidget(hint(gui::tr_noop("Änderungen an den Laufwerkskonfigurationen werden erst nach "
                                   "einem Neustart übernommen."),
                      w));
    connect(drives_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        if (filling_ || !item) return;
        presenter_.select_drive(drives_->indexOfTopLevelItem(item));
    });
    return w;
}

QWidget* MainWindow::usb_panel() {
    auto* w = new QWidget;
    auto* v = new QVBoxLayout(w);
    v->addWidget(heading(T("USB-Schutz konfigurieren"), w));
    usb_ = new QButtonGroup(w);
    const std::pair<const char*, const char*> levels[] = {
        {gui::tr_noop("Level-3"),
         gui::tr_noop(
             "Höchste Sicherheitsstufe. Alle USB-Geräte werden gesperrt. Auch Tastatur und Maus. "
             "Prüfen Sie vorher, dass Tastatur und Maus nicht über USB angeschlossen sind.")},
        {gui::tr_noop("Level-2"),
         gui::tr_noop("Alles bis auf HID-Geräte (Maus, Tastatur, etc.) sperren.")},
        {gui::tr_noop("Level-1"), gui::tr_noop("Ausschließlich USB-Datenträger sperren.\n(z.B. "
                                               "Sticks, MP3-Player oder Festplatten)")},
        {gui::tr_noop("Level-0"), gui::tr_noop("USB-Schutz deaktivieren.")},
    };
    int level = 3;
    for (const auto& [name, text] : levels) {
        radio(usb_, level--, T(name), v, w);
        auto* l = hint(text, w);
        l->setContentsMargins(24, 0, 0, 6);
        v->addWidget(l);
    }
    v->addWidget(
        hint(gui::tr_noop(
                 "Die Einstellungen werden sofort aktiv. Beachten Sie, dass der Festplattenschutz "
                 "deaktiviert sein muss, damit die Einstellungen dauerhaft übernommen werden."),
             w));
    v->addStretch();
    usb_->setExclusive(false);  // "none checked" must be showable
    connect(usb_, &QButtonGroup::idClicked, this, [this](int id) {
        if (!filling_) presenter_.set_usb_level(id);
    });
    return w;
}

QWidget* MainWindow::advanced_panel() {
    auto* w = new QWidget;
    auto* v = new QVBoxLayout(w);
    v->addWidget(heading(T("Erweiterte Einstellungen"), w));
    auto* g1 = new QGroupBox(T("Statusicon"), w);
    auto* l1 = new QVBoxLayout(g1);
    tray_ = new QButtonGroup(w);
    radio(tray_, 0, T("Immer anzeigen."), l1, g1);
    radio(tray_, 1, T("Immer verbergen."), l1, g1);
    radio(tray_, 2, T("Nur bei deaktiviertem zorvik anzeigen."), l1, g1);
    auto* g2 = new QGroupBox(T("Herunterfahren Auswahl festlegen"), w);
    auto* l2 = new QVBoxLayout(g2);
    shutdown_ = new QButtonGroup(w);
    radio(shutdown_, 0, T("Abmelden"), l2, g2);
    radio(shutdown_, 1, T("Herunterfahren"), l2, g2);
    radio(shutdown_, 2, T("Neu starten"), l2, g2);
    shutdown_->setExclusive(false);
    v->addWidget(g1);
    v->addWidget(g2);
    v->addWidget(
        hint(gui::tr_noop(
                 "Die Einstellungen werden sofort aktiv. Beachten Sie, dass der Festplattenschutz "
                 "deaktiviert sein muss, damit die Einstellungen dauerhaft übernommen werden."),
             w));
    v->addStretch();
    connect(tray_, &QButtonGroup::idClicked, this, [this](int id) {
        if (!filling_) presenter_.set_tray_mode(id);
    });
    connect(shutdown_, &QButtonGroup::idClicked, this, [this](int id) {
        if (!filling_) presenter_.set_shutdown_choice(id);
    });
    return w;
}

QWidget* MainWindow::update_panel() {
    auto* w = new QWidget;
    auto* v = new QVBoxLayout(w);
    v->addWidget(heading(T("Windows Update"), w));
    v->addWidget(hint(
        gui::tr_noop(
            "Bitte lassen Sie den Zorvik Manager geöffnet um die Windows Updates problemlos zu "
            "installieren.  "),
        w));
    update_ = new QPushButton(T("Windows Update"), w);
    update_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    v->addWidget(update_);
    update_label_ = new QLabel(w);
    v->addWidget(update_label_);
    v->addStretch();
    connect(update_, &QPushButton::clicked, this, [this] {
        if (presenter_.update_requested() && start_update) start_update();
    });
    return w;
}

QWidget* MainWindow::password_panel() {
    auto* w = new QWidget;
    auto* v = new QVBoxLayout(w);
    v->addWidget(heading(T("Kennwort ändern"), w));
    auto* form = new QFormLayout;
    current_ = new QLineEdit(w);
    fresh_ = new QLineEdit(w);
    confirm_ = new QLineEdit(w);
    for (auto* e : {current_, fresh_, confirm_}) e->setEchoMode(QLineEdit::Password);
    form->addRow(T("Aktuelles Kennwort"), current_);
    form->addRow(T("Neues Kennwort"), fresh_);
    form->addRow(T("Neues Kennwort bestätigen"), confirm_);
    v->addLayout(form);
    change_ = new QPushButton(T("Ändern"), w);
    change_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    v->addWidget(change_);
    v->addWidget(hint(
        gui::tr_noop(
            "Sie müssen eine Kennwortänderung durch die Eingabe des alten Kennworts bestätigen."),
        w));
    v->addStretch();
    connect(change_, &QPushButton::clicked, this, [this] {
        const bool ok =
            presenter_.change_password(gui::from_qt(current_->text()), gui::from_qt(fresh_->text()),
                                       gui::from_qt(confirm_->text()));
        current_->clear();
        fresh_->clear();
        confirm_->clear();
        if (ok) change_->setFocus();
    });
    return w;
}

QWidget* MainWindow::info_panel() {
    auto* w = new QWidget;
    auto* v = new QVBoxLayout(w);
    v->addWidget(heading(T("Informationen"), w));
    info_ = new QLabel(w);
    v->addWidget(info_);
    auto* contact = new QLabel(w);
    contact->setTextFormat(Qt::RichText);
    contact->setOpenExternalLinks(true);
    contact->setText(
        T("nlt-systems<br>Postfach 12 34<br>12345 Musterstadt<br>"
          "Telefon: 01234 567890<br>Telefax: 01234 567891<br>"
          "E-Mail: <a href=\"mailto:support@example.org\">support@example.org</a><br>"
          "Web: <a href=\"https://www.example.org\">www.example.org</a>"));
    v->addSpacing(12);
    v->addWidget(contact);
    v->addStretch();
    return w;
}

void MainWindow::show_task(Task task) {
    if (task == Task::scheduler) {
        presenter_.open_scheduler();
        // The editor is a window of its own: the list goes back to the panel in front, so
        // that the entry can be chosen again.
        const QSignalBlocker quiet(tasks_);
        tasks_->setCurrentRow(static_cast<int>(current_task_));
        return;
    }
    current_task_ = task;
    {
        const QSignalBlocker quiet(tasks_);
        tasks_->setCurrentRow(static_cast<int>(task));
    }
    drive_bar_->hide();
    details_bar_->hide();
    for (auto* b : {activate_, change_}) b->setDefault(false);
    switch (task) {
        case Task::protection:
            panels_->setCurrentIndex(0);
            activate_->setDefault(true);
            presenter_.update_usage();
            break;
        case Task::drives:
            panels_->setCurrentIndex(1);
            presenter_.view_drives();
            break;
        case Task::usb:
            panels_->setCurrentIndex(2);
            presenter_.view_filter();
            break;
        case Task::advanced:
            presenter_.load_advanced();
            panels_->setCurrentIndex(3);
            break;
        case Task::update:
            panels_->setCurrentIndex(4);
            break;
        case Task::password:
            panels_->setCurrentIndex(5);
            change_->setDefault(true);
            break;
        case Task::info:
            panels_->setCurrentIndex(6);
            break;
        case Task::scheduler:
            break;
    }
    refresh();
}

void MainWindow::refresh() {
    filling_ = true;
    const auto& v = presenter_.view();
    status_label_->setText(to_qt(v.status_label));
    drive_status_->setText(to_qt(v.drive_status).trimmed());
    picture_->setPixmap(shield(v.picture, 72));
    activate_->setEnabled(v.can_activate);
    deactivate_->setEnabled(v.can_deactivate);
    commit_->setEnabled(v.can_commit);
    bar_user_->setText(to_qt(presenter_.user_name));
    bar_state_->setText(to_qt(v.status_bar));
    refresh_drives();
    refresh_usage();
    const auto level = presenter_.usb_level();
    for (int i = 0; i <= 3; ++i) usb_->button(i)->setChecked(level == i);
    for (int i = 0; i <= 2; ++i) tray_->button(i)->setChecked(presenter_.tray_mode() == i);
    for (int i = 0; i <= 2; ++i)
        shutdown_->button(i)->setChecked(presenter_.shutdown_choice() == i);
    update_label_->setText(to_qt(presenter_.update_label()));
    update_label_->setVisible(presenter_.update_visible());
    update_->setEnabled(presenter_.update_enabled());
    tasks_->item(static_cast<int>(Task::update))->setHidden(!presenter_.update_task_available());
    panels_->widget(4)->setEnabled(presenter_.update_task_available());
    const auto& info = presenter_.info();
    info_->setText(T("Managerversion:") + " " + to_qt(info.manager_version) + "\n" +
                   T("Treiberversion:") + " " + to_qt(info.driver_version) + "\n" + T("Build:") +
                   " " + to_qt(info.build));
    filling_ = false;
}

void MainWindow::refresh_drives() {
    const auto& drives = presenter_.drives();
    drives_->clear();
    for (const auto& d : drives) {
        auto* item = new QTreeWidgetItem(drives_);
        item->setText(0, to_qt(d.column0()));
        item->setIcon(0, QIcon(shield(d.status == 2   ? Picture::protected_on
                                      : d.status == 1 ? Picture::unprotected
                                      : d.status == 0 ? Picture::pending
                                                      : Picture::none,
                                      16)));
        if (const auto p = free_percent(d.freesize, d.volsize)) item->setData(1, Qt::UserRole, *p);
    }
    const auto* sel = presenter_.selected();
    // The side bars belong to the drive panel only.
    if (!sel || panels_->currentIndex() != 1) {
        drive_bar_->hide();
        details_bar_->hide();
        return;
    }
    for (std::size_t i = 0; i < drives.size(); ++i)
        if (&drives[i] == sel) drives_->setCurrentItem(drives_->topLevelItem(static_cast<int>(i)));
    drive_bar_->setTitle(T("LAUFWERK ") + to_qt(sel->letter));
    details_bar_->setTitle(T("DETAILS ZU ") + to_qt(sel->letter));
    QStringList lines;
    for (const auto& l : drive_details(*sel)) lines << to_qt(l);
    details_->setText(lines.join("\n"));
    drive_bar_->show();
    details_bar_->show();
}

std::vector<OverlayBarWidget*> MainWindow::usage_bars() const {
    std::vector<OverlayBarWidget*> out;
    auto* grid = static_cast<QGridLayout*>(usage_bars_->layout());
    for (int row = 0; row < grid->rowCount(); ++row)
        if (auto* item = grid->itemAtPosition(row, 1))
            if (auto* bar = dynamic_cast<OverlayBarWidget*>(item->widget())) out.push_back(bar);
    return out;
}

void MainWindow::refresh_usage() {
    const auto& all = presenter_.usage();
    // The bars afresh: the protected drives may have changed.
    auto* grid = static_cast<QGridLayout*>(usage_bars_->layout());
    while (QLayoutItem* item = grid->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    int row = 0;
    for (const auto& u : all) {
        const OverlayBar b = overlay_bar(u);
        grid->addWidget(new QLabel(to_qt(b.letter), usage_bars_), row, 0);
        auto* bar = new OverlayBarWidget(usage_bars_);
        bar->set_bar(b);
        grid->addWidget(bar, row++, 1);
    }
    if (all.empty()) {
        usage_->setText(T("Kein Laufwerk ist gerade geschützt."));
        return;
    }
    QString html;
    for (const auto& u : all) {
        const char* colour = u.level == UsageLevel::critical  ? "#b02020"
                             : u.level == UsageLevel::warning ? "#b07000"
                                                              : "#206020";
        html += QStringLiteral("<div style=\"color:%1\">%2</div>")
                    .arg(colour, to_qt(u.text()).toHtmlEscaped());
    }
    usage_->setText(html);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (may_close && !may_close()) {
        event->ignore();
        return;
    }
    event->accept();
    if (on_closed) on_closed();
}

// ---- Commit -------------------------------------------------------------------------------

CommitDialog::CommitDialog(CommitPresenter& presenter, QWidget* parent)
    : QDialog(parent), presenter_(presenter) {
    setWindowTitle(T("Änderungen übernehmen"));
    auto* v = new QVBoxLayout(this);
    panels_ = new QStackedWidget(this);
    auto* question = new QWidget;
    auto* q = new QVBoxLayout(question);
    q->addWidget(heading(T("zorvik Status:"), question));
    q->addWidget(new QLabel(T("Soll der zorvik Schutz nach dem nächsten ") + "\n" +
                                T("Neustart wieder aktiviert werden?"),
                            question));
    auto* qb = new QHBoxLayout;
    qb->addStretch();
    yes_ = new QPushButton(T("Ja"), question);
    no_ = new QPushButton(T("Nein"), question);
    cancel_ = new QPushButton(T("Abbrechen"), question);
    for (auto* b : {yes_, no_, cancel_}) qb->addWidget(b);
    q->addLayout(qb);
    auto* progress = new QWidget;
    auto* p = new QVBoxLayout(progress);
    auto* warn = new QLabel(T("Änderungen werden übernommen. ") + "\n" +
                                T("Bitte warten Sie bis der Vorgang abgeschlossen wurde. ") +
                                "\n\n" + T("Ein Abbruch oder Ausschalten führt zum Datenverlust!"),
                            progress);
    p->addWidget(warn);
    status_ = new QLabel(progress);
    QFont f = status_->font();
    f.setBold(true);
    status_->setFont(f);
    p->addWidget(status_);
    p->addStretch();
    panels_->addWidget(question);
    panels_->addWidget(progress);
    v->addWidget(panels_);
    setFixedSize(420, 170);
    connect(yes_, &QPushButton::clicked, this, [this] { presenter_.yes(); });
    connect(no_, &QPushButton::clicked, this, [this] { presenter_.no(); });
    connect(cancel_, &QPushButton::clicked, this, [this] { presenter_.cancel(); });
    refresh();
}

void CommitDialog::refresh() {
    panels_->setCurrentIndex(presenter_.progress_visible() ? 1 : 0);
    status_->setText(to_qt(presenter_.status()));
}

void CommitDialog::open_modal() {
    presenter_.show();
    yes_->setFocus();
    exec();
}

void CommitDialog::reject() { presenter_.cancel(); }

// ---- Deactivation -------------------------------------------------------------------------

QDateTime to_qt_datetime(TDateTime t) {
    const auto f = decode_date_time(t);
    if (!f) return {};
    return QDateTime(QDate(f->year, f->month, f->day), QTime(f->hour, f->minute, f->second));
}

TDateTime from_qt_datetime(const QDateTime& t) {
    const auto v = encode_date_time({t.date().year(), t.date().month(), t.date().day(),
                                     t.time().hour(), t.time().minute(), t.time().second(), 0});
    return v.value_or(0);
}

DeactivateDialog::DeactivateDialog(DeactivatePresenter& presenter, QWidget* parent)
    : QDialog(parent), presenter_(presenter) {
    setWindowTitle(T("Deaktivieren"));
    setWindowFlag(Qt::WindowStaysOnTopHint);
    auto* v = new QVBoxLayout(this);
    options_ = new QComboBox(this);
    options_->addItems({T("Dauerhaft deaktivieren"), T("Neustartcounter"),
                        T("Supervisor for the day"), T("Benutzerdefinierte Zeit")});
    v->addWidget(options_);
    text_ = new QLabel(this);
    v->addWidget(text_);
    auto* extra = new QHBoxLayout;
    count_label_ = new QLabel(T("Anzahl der ungesicherten ") + "\n" + T("Neustarts"), this);
    count_ = new QSpinBox(this);
    count_->setRange(1, 99);
    date_ = new QDateEdit(this);
    date_->setCalendarPopup(true);
    date_->setDisplayFormat("dd.MM.yyyy");
    time_ = new QTimeEdit(this);
    time_->setDisplayFormat("HH:mm:ss");
    for (QWidget* x : std::initializer_list<QWidget*>{count_label_, count_, date_, time_})
        extra->addWidget(x);
    extra->addStretch();
    v->addLayout(extra);
    v->addStretch();
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    cancel_ = new QPushButton(T("Abbrechen"), this);
    run_ = new QPushButton(T("Ausführen"), this);
    run_->setDefault(true);
    buttons->addWidget(cancel_);
    buttons->addWidget(run_);
    v->addLayout(buttons);
    setFixedSize(380, 190);
    connect(options_, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (!filling_) presenter_.choose(static_cast<DeactivateOption>(i));
    });
    connect(count_, &QSpinBox::valueChanged, this, [this](int n) { presenter_.set_count(n); });
    connect(date_, &QDateEdit::dateChanged, this, [this](QDate d) {
        if (!filling_) presenter_.set_date(from_qt_datetime(QDateTime(d, QTime(0, 0))));
    });
    connect(time_, &QTimeEdit::timeChanged, this, [this](QTime t) {
        if (!filling_) presenter_.set_time(from_qt_datetime(QDateTime(QDate(1899, 12, 30), t)));
    });
    connect(run_, &QPushButton::clicked, this, [this] { presenter_.execute(); });
    connect(cancel_, &QPushButton::clicked, this, [this] { presenter_.cancel(); });
    refresh();
}

void DeactivateDialog::refresh() {
    filling_ = true;
    options_->setCurrentIndex(static_cast<int>(presenter_.option()));
    text_->setText(to_qt(presenter_.option_text()));
    count_label_->setVisible(presenter_.count_visible());
    count_->setVisible(presenter_.count_visible());
    count_->setValue(presenter_.count());
    date_->setVisible(presenter_.date_visible());
    time_->setVisible(presenter_.date_visible());
    const QDateTime d = to_qt_datetime(presenter_.date()), t = to_qt_datetime(presenter_.time());
    if (d.isValid()) date_->setDate(d.date());
    if (t.isValid()) time_->setTime(t.time());
    filling_ = false;
}

void DeactivateDialog::reject() { presenter_.cancel(); }

}  // namespace zv::manager
