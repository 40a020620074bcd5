#include "manager/qt/job_editor_window.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenuBar>
#include <QPainter>
#include <QPainterPath>
#include <QSignalBlocker>
#include <QToolBar>
#include <QVBoxLayout>
#include <memory>

#include "gui/app.h"

namespace zv::manager {
namespace {

constexpr const char* kCtx = "JobEditor";
QString q(const std::string& s) { return gui::to_qt(s); }
QString qtr(const char* text) { return gui::qtranslate(kCtx, text); }

constexpr int kNodeRole = Qt::UserRole;
constexpr int kLineRole = Qt::UserRole + 1;

// Small drawn icons, the same on every platform and offscreen.
QIcon drawn_icon(JobIcon kind) {
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    auto pen = [&](QColor c, double w = 1.6) {
        p.setPen(QPen(c, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    };
    switch (kind) {
        case JobIcon::active:
        case JobIcon::inactive: {
            const QColor c = kind == JobIcon::active ? QColor(40, 150, 60) : QColor(150, 150, 150);
            p.setBrush(c);
            p.setPen(Qt::NoPen);
            p.drawRoundedRect(QRectF(1.5, 1.5, 13, 13), 3, 3);
            pen(Qt::white, 2);
            if (kind == JobIcon::active)
                p.drawPolyline(QPolygonF({QPointF(4.5, 8.5), QPointF(7, 11), QPointF(11.5, 5)}));
            else
                p.drawLine(QPointF(5, 8), QPointF(11, 8));
            break;
        }
        case JobIcon::user:
            p.setBrush(QColor(70, 110, 170));
            p.setPen(Qt::NoPen);
            p.drawEllipse(QRectF(5, 1.5, 6, 6));
            p.drawPie(QRectF(2, 8.5, 12, 12), 0, 180 * 16);
            break;
        case JobIcon::program:
            pen(QColor(60, 60, 60), 1.2);
            p.setBrush(QColor(235, 235, 235));
            p.drawRect(QRectF(1.5, 2.5, 13, 11));
            p.fillRect(QRectF(2, 3, 12, 3), QColor(70, 110, 170));
            break;
        case JobIcon::clock:
            pen(QColor(60, 60, 60), 1.3);
            p.setBrush(Qt::white);
            p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
            p.drawLine(QPointF(8, 8), QPointF(8, 4));
            p.drawLine(QPointF(8, 8), QPointF(11, 9.5));
            break;
        case JobIcon::power_off:
            pen(QColor(190, 40, 40), 1.8);
            p.drawArc(QRectF(2.5, 3, 11, 11), 120 * 16, 300 * 16);
            p.drawLine(QPointF(8, 1.5), QPointF(8, 7.5));
            break;
        case JobIcon::restart: {
            pen(QColor(40, 120, 190), 1.8);
            p.drawArc(QRectF(2.5, 2.5, 11, 11), 60 * 16, 280 * 16);
            p.setBrush(QColor(40, 120, 190));
            p.setPen(Qt::NoPen);
            p.drawPolygon(QPolygonF({QPointF(9.5, 0.5), QPointF(13.5, 3.5), QPointF(9, 5.5)}));
            break;
        }
        case JobIcon::locked:
        case JobIcon::unlocked: {
            const QColor c = kind == JobIcon::locked ? QColor(180, 130, 20) : QColor(150, 150, 150);
            pen(c, 1.6);
            if (kind == JobIcon::locked)
                p.drawArc(QRectF(4.5, 1.5, 7, 8), 0, 180 * 16);
            else
                p.drawArc(QRectF(7.5, 0.5, 7, 8), 0, 180 * 16);
            p.setBrush(c);
            p.setPen(Qt::NoPen);
            p.drawRoundedRect(QRectF(3, 6.5, 10, 8), 1.5, 1.5);
            break;
        }
        case JobIcon::none:
            break;
    }
    return QIcon(pm);
}

QIcon icon(JobIcon kind) {
    static std::array<QIcon, 10> cache;
    auto& slot = cache[static_cast<std::size_t>(kind)];
    if (slot.isNull()) slot = drawn_icon(kind);
    return slot;
}

QLabel* header_label(QWidget* parent) {
    auto* l = new QLabel(parent);
    QFont f = l->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * 1.15);
    l->setFont(f);
    l->setMinimumHeight(QFontMetrics(f).height() + 4);
    return l;
}

void set_text(QLineEdit* field, const std::string& text) {
    if (gui::from_qt(field->text()) == text) return;
    const QSignalBlocker block(field);
    field->setText(q(text));
}

void set_checked(QAbstractButton* b, bool on) {
    const QSignalBlocker block(b);
    b->setChecked(on);
}

void set_index(QComboBox* box, int index) {
    const QSignalBlocker block(box);
    box->setCurrentIndex(index);
}

void set_value(QSpinBox* spin, int value) {
    const QSignalBlocker block(spin);
    spin->setValue(value);
}

QToolButton* side_button(const QString& text, const QString& hint, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setText(text);
    b->setToolTip(hint);
    b->setObjectName(hint);
    return b;
}

QWidget* with_button(QLineEdit* field, QToolButton* button, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* l = new QHBoxLayout(row);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(4);
    l->addWidget(field, 1);
    l->addWidget(button);
    return row;
}

// The tree's Delete key removes the job from the list only.
class DeleteKeyFilter : public QObject {
  public:
    DeleteKeyFilter(QObject* parent, std::function<void()> on_delete)
        : QObject(parent), on_delete_(std::move(on_delete)) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
            on_delete_();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    std::function<void()> on_delete_;
};

}  // namespace

JobEditorWindow::JobEditorWindow(JobEditorPresenter& presenter, QWidget* parent)
    : QDialog(parent), presenter_(presenter) {
    setWindowTitle(qtr("zorvik Scheduler"));
    setObjectName(QStringLiteral("Tfrm_shed"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setSizeGripEnabled(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* menus = new QMenuBar(this);
    auto* tools = new QToolBar(this);
    tools->setToolButtonStyle(Qt::ToolButtonTextOnly);
    build_actions();
    QMenu* jobs = menus->addMenu(qtr("&Jobs"));
    jobs->addAction(menu_new_);
    jobs->addAction(edit_);
    jobs->addAction(qtr("Job aktivieren"), this, [this] { presenter_.set_selected_active(true); });
    jobs->addAction(qtr("Job deaktivieren"), this,
                    [this] { presenter_.set_selected_active(false); });
    jobs->addAction(menu_delete_);
    jobs->addSeparator();
    jobs->addAction(export_);
    jobs->addAction(import_);
    jobs->addSeparator();
    jobs->addAction(close_);
    QMenu* logon = menus->addMenu(qtr("&Anmeldung"));
    logon->addAction(qtr("Automatische Anmeldung"), this, [this] { presenter_.show_alogon(); });
    for (QAction* a : {new_, edit_}) tools->addAction(a);
    tools->addSeparator();
    for (QAction* a : {activate_, deactivate_, delete_}) tools->addAction(a);
    tools->addSeparator();
    for (QAction* a : {export_, import_}) tools->addAction(a);
    tools->addSeparator();
    tools->addAction(alogon_);
    tools->addSeparator();
    tools->addAction(close_);
    layout->setMenuBar(menus);
    layout->addWidget(tools);

    front_ = new QStackedWidget(this);
    auto* list_panel = new QWidget(front_);
    auto* row = new QHBoxLayout(list_panel);
    row->setContentsMargins(8, 8, 8, 8);
    row->setSpacing(8);
    tree_ = new QTreeWidget(list_panel);
    tree_->setObjectName(QStringLiteral("jobs"));
    tree_->setColumnCount(2);
    tree_->setHeaderLabels({qtr("Export"), qtr("Jobdetails")});
    tree_->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    tree_->header()->setStretchLastSection(true);
    tree_->setMinimumWidth(420);
    tree_->setIconSize(QSize(16, 16));
    row->addWidget(tree_, 1);
    details_ = build_details();
    row->addWidget(details_, 0);
    front_->addWidget(list_panel);
    front_->addWidget(build_alogon());
    layout->addWidget(front_, 1);

    connect(tree_, &QTreeWidget::itemSelectionChanged, this, [this] { item_selected(); });
    connect(tree_, &QTreeWidget::itemDoubleClicked, this, [this] { presenter_.edit(); });
    connect(tree_, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int column) {
        if (column != 0 || item->parent()) return;
        presenter_.set_exported(static_cast<std::size_t>(item->data(0, kNodeRole).toInt()),
                                item->checkState(0) == Qt::Checked);
    });
    tree_->installEventFilter(
        new DeleteKeyFilter(this, [this] { presenter_.remove_selected(false); }));

    resize(1040, 560);
    presenter_.on_change = [this] { refresh(); };
    refresh();
}

void JobEditorWindow::build_actions() {
    auto make = [this](const char* text, const char* hint, std::function<void()> run) {
        auto* a = new QAction(qtr(text), this);
        if (hint) a->setToolTip(qtr(hint));
        connect(a, &QAction::triggered, this, std::move(run));
        return a;
    };
    new_ = make(gui::tr_noop("Neu"), nullptr, [this] { presenter_.new_job(); });
    menu_new_ = make("Neuer Job", nullptr, [this] { presenter_.new_job(); });
    edit_ = make(gui::tr_noop("Bearbeiten"), nullptr, [this] { presenter_.edit(); });
    activate_ = make("Aktivieren", nullptr, [this] { presenter_.set_selected_active(true); });
    deactivate_ = make("Deaktivieren", nullptr, [this] { presenter_.set_selected_active(false); });
    delete_ = make(gui::tr_noop("Löschen"), nullptr, [this] { presenter_.remove_selected(true); });
    menu_delete_ = make("Job löschen", nullptr, [this] { presenter_.remove_selected(false); });
    export_ = make("Export", "Jobs exportieren", [this] { presenter_.export_to_file(); });
    import_ = make("Import", "Jobs importieren", [this] { presenter_.import_file(); });
    alogon_ = make("Anmeldung", "Automatische Anmeldung", [this] { presenter_.show_alogon(); });
    close_ = make(gui::tr_noop("Schliessen"), nullptr, [this] { accept(); });
}

QWidget* JobEditorWindow::build_details() {
    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("details"));
    auto* l = new QVBoxLayout(panel);
    l->setContentsMargins(0, 0, 0, 0);
    pages_ = new QTabWidget(panel);
    pages_->addTab(build_details_page(), qtr("Details"));
    pages_->addTab(build_schedule_page(), qtr("Zeitplan"));
    connect(pages_, &QTabWidget::currentChanged, this, [this](int i) {
        presenter_.set_page(i == 0 ? DetailsPage::details : DetailsPage::schedule);
    });
    l->addWidget(pages_, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    save_ = new QPushButton(qtr("Speichern"), panel);
    cancel_ = new QPushButton(qtr("Abbrechen"), panel);
    buttons->addWidget(save_);
    buttons->addWidget(cancel_);
    l->addLayout(buttons);
    connect(save_, &QPushButton::clicked, this, [this] { presenter_.save(); });
    connect(cancel_, &QPushButton::clicked, this, [this] { presenter_.cancel_details(); });
    panel->setFixedWidth(520);
    return panel;
}

QWidget* JobEditorWindow::build_details_page() {
    auto* page = new QWidget(this);
    auto* l = new QVBoxLayout(page);
    headers_[0] = header_label(page);
    l->addWidget(headers_[0]);
    auto* form = new QFormLayout;
    name_ = new QLineEdit(page);
    name_->setObjectName(QStringLiteral("Jobname"));
    active_ = new QCheckBox(qtr("Aktiviert (Job wird zur angegebenen Zeit ausgeführt)"), page);
    run_ = new QLineEdit(page);
    run_->setObjectName(QStringLiteral("Ausfuehren"));
    params_ = new QLineEdit(page);
    user_ = new QLineEdit(page);
    user_->setObjectName(QStringLiteral("Benutzer"));
    password_ = new QLineEdit(page);
    password_->setEchoMode(QLineEdit::Password);
    password_->setObjectName(QStringLiteral("Kennwort"));
    auto* browse = side_button(QStringLiteral("..."), qtr("Ausführbare Datei suchen..."), page);
    auto* current = side_button(qtr("Aktueller Benutzer"), qtr("Aktueller Benutzer"), page);
    auto* check = side_button(qtr("Prüfen"), qtr("Anmeldedaten prüfen"), page);
    form->addRow(qtr("Jobname:"), name_);
    form->addRow(QString(), active_);
    form->addRow(qtr("Ausführen:"), with_button(run_, browse, page));
    form->addRow(qtr("Parameter:"), params_);
    form->addRow(qtr("Benutzer:"), with_button(user_, current, page));
    form->addRow(qtr("Kennwort:"), with_button(password_, check, page));
    l->addLayout(form);
    l->addStretch(1);

    connect(name_, &QLineEdit::textEdited, this,
            [this](const QString& s) { presenter_.set_name(gui::from_qt(s)); });
    connect(active_, &QCheckBox::clicked, this, [this](bool on) { presenter_.set_active(on); });
    connect(run_, &QLineEdit::textEdited, this,
            [this](const QString& s) { presenter_.set_run(gui::from_qt(s)); });
    connect(params_, &QLineEdit::textEdited, this,
            [this](const QString& s) { presenter_.set_params(gui::from_qt(s)); });
    connect(user_, &QLineEdit::textEdited, this,
            [this](const QString& s) { presenter_.set_user(gui::from_qt(s)); });
    connect(password_, &QLineEdit::textEdited, this,
            [this](const QString& s) { presenter_.set_password(gui::from_qt(s)); });
    connect(browse, &QToolButton::clicked, this, [this] { presenter_.browse(); });
    connect(current, &QToolButton::clicked, this, [this] { presenter_.fill_current_user(); });
    connect(check, &QToolButton::clicked, this, [this] { presenter_.check_job_account(); });
    return page;
}

QWidget* JobEditorWindow::build_schedule_page() {
    auto* page = new QWidget(this);
    auto* l = new QVBoxLayout(page);
    headers_[1] = header_label(page);
    l->addWidget(headers_[1]);

    auto* form = new QFormLayout;
    interval_ = new QComboBox(page);
    interval_->addItems({qtr("täglich"), qtr("wöchentlich"), qtr("monatlich")});
    start_ = new QLineEdit(page);
    start_->setMaxLength(5);
    start_->setFixedWidth(70);
    start_->setObjectName(QStringLiteral("Startzeit"));
    duration_ = new QComboBox(page);
    for (int i = 0; i <= 6; ++i) duration_->addItem(qtr(duration_text(i).c_str()));
    run_once_ = new QCheckBox(qtr("Einmalig bei Rechnerstart"), page);
    timeout_ = new QSpinBox(page);
    timeout_->setRange(5, 120);
    timeout_->setValue(120);
    form->addRow(qtr("Job ausführen"), interval_);
    start_label_ = new QLabel(qtr("Startzeit"), page);
    form->addRow(start_label_, start_);
    form->addRow(qtr("Dauer:"), duration_);
    form->addRow(QString(), run_once_);
    timeout_label_ = new QLabel(qtr("Timeout (Minuten)"), page);
    form->addRow(timeout_label_, timeout_);
    l->addLayout(form);

    daily_ = new QGroupBox(qtr("Job täglich ausführen"), page);
    {
        auto* r = new QHBoxLayout(daily_);
        xday_ = new QSpinBox(daily_);
        xday_->setRange(1, 9999);
        r->addWidget(new QLabel(qtr("Jeden"), daily_));
        r->addWidget(xday_);
        r->addWidget(new QLabel(qtr("ten Tag"), daily_));
        r->addStretch(1);
    }
    weekly_ = new QGroupBox(qtr("Job wöchentlich ausführen"), page);
    {
        auto* g = new QGridLayout(weekly_);
        for (int d = 0; d < 7; ++d) {
            days_[static_cast<std::size_t>(d)] =
                new QCheckBox(qtr(weekday_text(d).c_str()), weekly_);
            g->addWidget(days_[static_cast<std::size_t>(d)], d / 4, d % 4);
            connect(days_[static_cast<std::size_t>(d)], &QCheckBox::clicked, this,
                    [this, d](bool on) { presenter_.set_weekday_checked(d, on); });
        }
    }
    monthly_ = new QGroupBox(qtr("Job monatlich ausführen"), page);
    {
        auto* g = new QGridLayout(monthly_);
        by_day_ = new QRadioButton(qtr("Am"), monthly_);
        by_weekday_ = new QRadioButton(qtr("Am"), monthly_);
        day_of_month_ = new QSpinBox(monthly_);
        day_of_month_->setRange(1, 31);
        ordinal_ = new QComboBox(monthly_);
        for (int i = 0; i < 4; ++i) ordinal_->addItem(qtr(ordinal_text(i).c_str()));
        weekday_ = new QComboBox(monthly_);
        for (int i = 0; i < 7; ++i) weekday_->addItem(qtr(weekday_text(i).c_str()));
        g->addWidget(by_day_, 0, 0);
        g->addWidget(day_of_month_, 0, 1);
        g->addWidget(new QLabel(qtr("ten Tag des Monats."), monthly_), 0, 2, 1, 2);
        g->addWidget(by_weekday_, 1, 0);
        g->addWidget(ordinal_, 1, 1);
        g->addWidget(weekday_, 1, 2);
        g->addWidget(new QLabel(qtr("des Monats"), monthly_), 1, 3);
        g->setColumnStretch(4, 1);
        connect(by_day_, &QRadioButton::clicked, this,
                [this] { presenter_.set_monthly_by_day(true); });
        connect(by_weekday_, &QRadioButton::clicked, this,
                [this] { presenter_.set_monthly_by_day(false); });
        connect(day_of_month_, &QSpinBox::valueChanged, this,
                [this](int v) { presenter_.set_day_of_month(v); });
        connect(ordinal_, &QComboBox::activated, this,
                [this](int i) { presenter_.set_ordinal(i); });
        connect(weekday_, &QComboBox::activated, this,
                [this](int i) { presenter_.set_weekday(i); });
    }
    l->addWidget(daily_);
    l->addWidget(weekly_);
    l->addWidget(monthly_);

    lock_ = new QCheckBox(qtr("Tastatur und Maus sperren, während der Job läuft."), page);
    l->addWidget(lock_);
    auto* end = new QGroupBox(qtr("Nach Jobende"), page);
    {
        auto* r = new QHBoxLayout(end);
        job_end_ = new QButtonGroup(end);
        auto* off = new QRadioButton(qtr("Computer ausschalten."), end);
        auto* restart = new QRadioButton(qtr("Computer neustarten."), end);
        job_end_->addButton(off, 1);
        job_end_->addButton(restart, 2);
        r->addWidget(off);
        r->addWidget(restart);
        r->addStretch(1);
        connect(job_end_, &QButtonGroup::idClicked, this,
                [this](int id) { presenter_.set_job_end(id); });
    }
    l->addWidget(end);
    summary_ = new QLabel(page);
    summary_->setObjectName(QStringLiteral("summary"));
    summary_->setWordWrap(true);
    summary_->setFrameShape(QFrame::StyledPanel);
    summary_->setMargin(4);
    l->addWidget(summary_);
    l->addStretch(1);

    connect(interval_, &QComboBox::activated, this, [this](int i) { presenter_.set_interval(i); });
    connect(start_, &QLineEdit::textEdited, this,
            [this](const QString& s) { presenter_.set_start_time(gui::from_qt(s)); });
    connect(duration_, &QComboBox::activated, this, [this](int i) { presenter_.set_duration(i); });
    connect(run_once_, &QCheckBox::clicked, this, [this](bool on) { presenter_.set_run_once(on); });
    connect(timeout_, &QSpinBox::valueChanged, this, [this](int v) { presenter_.set_timeout(v); });
    connect(lock_, &QCheckBox::clicked, this, [this](bool on) { presenter_.set_lock(on); });
    connect(xday_, &QSpinBox::valueChanged, this,
            [this](int v) { presenter_.set_every_n_days(v); });
    return page;
}

QWidget* JobEditorWindow::build_alogon() {
    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("alogon"));
    auto* l = new QVBoxLayout(panel);
    l->setContentsMargins(16, 12, 16, 12);
    auto* title = header_label(panel);
    title->setText(qtr("Automatische Anmeldung"));
    l->addWidget(title);
    al_enabled_ = new QCheckBox(qtr("Automatische Anmeldung aktivieren."), panel);
    l->addWidget(al_enabled_);

    auto* account = new QFormLayout;
    al_user_ = new QLineEdit(panel);
    al_user_->setObjectName(QStringLiteral("Benutzername"));
    al_password_ = new QLineEdit(panel);
    al_password_->setEchoMode(QLineEdit::Password);
    al_domain_ = new QLineEdit(panel);
    for (QLineEdit* field : {al_user_, al_password_, al_domain_}) field->setMaximumWidth(320);
    account->addRow(qtr("Benutzername"), al_user_);
    account->addRow(qtr("Kennwort"), al_password_);
    account->addRow(qtr("PC-Name / Domain"), al_domain_);
    l->addLayout(account);

    auto* options = new QGroupBox(qtr("Optionen für Windows 2000 / XP"), panel);
    options->setMaximumWidth(560);
    auto* ol = new QVBoxLayout(options);
    const std::array<const char*, 5> texts = {
        gui::tr_noop("Anmeldeoptionen ausblenden."),
        gui::tr_noop("Funktion [STRG-ALT-ENTF] zum Anmelden deaktivieren."),
        gui::tr_noop("Bildschirmschoner im Anmeldedialog deaktivieren."),
        gui::tr_noop("Letzten Benutzernamen im Anmeldedialog nicht anzeigen."),
        gui::tr_noop("Folgenden Benutzernamen im Anmeldedialog anzeigen:")};
    for (std::size_t i = 0; i < texts.size(); ++i) {
        al_options_[i] = new QCheckBox(qtr(texts[i]), options);
        ol->addWidget(al_options_[i]);
    }
    al_shown_ = new QLineEdit(options);
    al_shown_->setMaximumWidth(260);
    auto* indent = new QHBoxLayout;
    indent->addSpacing(24);
    indent->addWidget(al_shown_);
    indent->addStretch(1);
    ol->addLayout(indent);
    l->addWidget(options);
    l->addStretch(1);

    auto* buttons = new QHBoxLayout;
    auto* check = new QPushButton(qtr("Anmeldedaten prüfen"), panel);
    al_save_ = new QPushButton(qtr("Speichern"), panel);
    auto* cancel = new QPushButton(qtr("Abbrechen"), panel);
    buttons->addWidget(check);
    buttons->addStretch(1);
    buttons->addWidget(al_save_);
    buttons->addWidget(cancel);
    l->addLayout(buttons);

    // The panel's fields go to the presenter as typed; its buttons act on them.
    auto fields = [this]() -> AlogonFields& { return presenter_.alogon_fields(); };
    connect(al_enabled_, &QCheckBox::clicked, this, [fields](bool on) { fields().enabled = on; });
    connect(al_options_[0], &QCheckBox::clicked, this,
            [fields](bool on) { fields().hide_options = on; });
    connect(al_options_[1], &QCheckBox::clicked, this, [fields](bool on) { fields().no_cad = on; });
    connect(al_options_[2], &QCheckBox::clicked, this,
            [fields](bool on) { fields().no_screen_saver = on; });
    connect(al_options_[3], &QCheckBox::clicked, this,
            [fields](bool on) { fields().hide_last_user = on; });
    connect(al_options_[4], &QCheckBox::clicked, this,
            [fields](bool on) { fields().show_user = on; });
    connect(al_shown_, &QLineEdit::textEdited, this,
            [fields](const QString& s) { fields().shown_user = gui::from_qt(s); });
    connect(al_user_, &QLineEdit::textEdited, this,
            [fields](const QString& s) { fields().user = gui::from_qt(s); });
    connect(al_password_, &QLineEdit::textEdited, this,
            [fields](const QString& s) { fields().password = gui::from_qt(s); });
    connect(al_domain_, &QLineEdit::textEdited, this,
            [fields](const QString& s) { fields().domain = gui::from_qt(s); });
    connect(check, &QPushButton::clicked, this, [this] { presenter_.check_alogon_account(); });
    connect(al_save_, &QPushButton::clicked, this, [this] { presenter_.save_alogon(); });
    connect(cancel, &QPushButton::clicked, this, [this] { presenter_.cancel_alogon(); });
    return panel;
}

void JobEditorWindow::item_selected() {
    const auto items = tree_->selectedItems();
    if (items.isEmpty()) {
        presenter_.select(std::nullopt);
        return;
    }
    QTreeWidgetItem* item = items.front();
    presenter_.select(static_cast<std::size_t>(item->data(0, kNodeRole).toInt()),
                      item->data(0, kLineRole).toInt());
}

void JobEditorWindow::rebuild_tree() {
    const auto& s = presenter_.state();
    std::vector<std::string> shown;
    for (const auto& n : s.nodes) {
        shown.push_back(std::string(n.hidden() ? "h" : "v") + (n.exported ? "x" : "-") +
                        job_node_text(n.job) + (n.job.activ ? "1" : "0"));
        for (const auto& line : job_detail_lines(n.job)) shown.push_back(line.text);
    }
    if (shown == tree_shown_) return;
    const bool same_count = shown.size() == tree_shown_.size();
    tree_shown_ = std::move(shown);

    const QSignalBlocker block(tree_);
    std::vector<bool> expanded;
    for (int i = 0; i < tree_->topLevelItemCount(); ++i)
        expanded.push_back(tree_->topLevelItem(i)->isExpanded());
    tree_->clear();
    for (std::size_t i = 0; i < s.nodes.size(); ++i) {
        const JobNode& n = s.nodes[i];
        auto* item = new QTreeWidgetItem(tree_);
        item->setData(0, kNodeRole, static_cast<int>(i));
        item->setData(0, kLineRole, -1);
        item->setText(1, q(job_node_text(n.job)));
        item->setIcon(1, icon(n.job.activ ? JobIcon::active : JobIcon::inactive));
        if (n.hidden()) {
            item->setHidden(true);
            continue;
        }
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(0, n.exported ? Qt::Checked : Qt::Unchecked);
        const auto lines = job_detail_lines(n.job);
        for (int k = 0; k < 7; ++k) {
            auto* child = new QTreeWidgetItem(item);
            child->setData(0, kNodeRole, static_cast<int>(i));
            child->setData(0, kLineRole, k);
            child->setText(1, q(lines[static_cast<std::size_t>(k)].text));
            child->setIcon(1, icon(lines[static_cast<std::size_t>(k)].icon));
        }
        // Same shape as before (a field changed): keep what the user had open.
        if (same_count && i < expanded.size()) item->setExpanded(expanded[i]);
    }
}

void JobEditorWindow::refresh() {
    const auto& s = presenter_.state();
    rebuild_tree();
    {
        const QSignalBlocker block(tree_);
        QTreeWidgetItem* want = nullptr;
        if (s.selected && static_cast<int>(*s.selected) < tree_->topLevelItemCount()) {
            want = tree_->topLevelItem(static_cast<int>(*s.selected));
            if (s.selected_line >= 0 && s.selected_line < want->childCount())
                want = want->child(s.selected_line);
        }
        if (want != tree_->currentItem() || (want && !want->isSelected())) {
            tree_->clearSelection();
            if (want) {
                tree_->setCurrentItem(want);
                want->setSelected(true);
            }
        } else if (!want) {
            tree_->clearSelection();
        }
    }
    front_->setCurrentIndex(s.front == Front::jobs ? 0 : 1);
    details_->setVisible(s.details_visible);
    const bool selected = s.selected.has_value();
    for (QAction* a : {edit_, activate_, deactivate_, delete_, menu_delete_})
        a->setEnabled(selected);
    refresh_fields();
    refresh_alogon();
}

void JobEditorWindow::refresh_fields() {
    const auto& s = presenter_.state();
    const JobFields& f = s.fields;
    {
        const QSignalBlocker block(pages_);
        pages_->setCurrentIndex(s.page == DetailsPage::details ? 0 : 1);
    }
    for (QLabel* h : headers_) h->setText(q(s.header));
    set_text(name_, f.name);
    set_checked(active_, f.active);
    set_text(run_, f.run);
    set_text(params_, f.params);
    set_text(user_, f.user);
    set_text(password_, f.password);
    set_index(interval_, static_cast<int>(f.interval));
    interval_->setEnabled(f.interval_enabled());
    set_text(start_, f.start_time);
    start_->setVisible(f.start_time_visible());
    start_label_->setVisible(f.start_time_visible());
    set_index(duration_, f.duration);
    duration_->setEnabled(f.duration_enabled());
    set_checked(run_once_, f.run_once);
    set_value(timeout_, f.timeout);
    timeout_->setVisible(f.timeout_visible());
    timeout_label_->setVisible(f.timeout_visible());
    set_checked(lock_, f.lock);
    {
        job_end_->setExclusive(false);
        for (int id = 1; id <= 2; ++id) set_checked(job_end_->button(id), f.job_end == id);
        job_end_->setExclusive(true);
    }
    daily_->setVisible(f.interval == ScheduleInterval::daily);
    weekly_->setVisible(f.interval == ScheduleInterval::weekly);
    monthly_->setVisible(f.interval == ScheduleInterval::monthly);
    set_value(xday_, f.every_n_days);
    for (int d = 0; d < 7; ++d)
        set_checked(days_[static_cast<std::size_t>(d)], f.weekdays & (1u << d));
    set_checked(by_day_, f.monthly_by_day);
    set_checked(by_weekday_, !f.monthly_by_day);
    set_value(day_of_month_, f.day_of_month);
    set_index(ordinal_, f.ordinal);
    set_index(weekday_, f.weekday);
    summary_->setText(q(f.summary));
    save_->setEnabled(s.save_enabled);
}

void JobEditorWindow::refresh_alogon() {
    const AlogonFields& a = presenter_.state().alogon;
    set_checked(al_enabled_, a.enabled);
    const std::array<bool, 5> options = {a.hide_options, a.no_cad, a.no_screen_saver,
                                         a.hide_last_user, a.show_user};
    for (std::size_t i = 0; i < options.size(); ++i) set_checked(al_options_[i], options[i]);
    set_text(al_shown_, a.shown_user);
    set_text(al_user_, a.user);
    set_text(al_password_, a.password);
    set_text(al_domain_, a.domain);
    if (presenter_.state().front == Front::alogon && !al_enabled_->hasFocus() && isVisible())
        al_enabled_->setFocus();
}

void JobEditorWindow::done(int result) {
    if (!closing_) {
        closing_ = true;
        presenter_.close();
        closing_ = false;
    }
    QDialog::done(result);
}

void open_job_editor(QWidget* parent, JobEditorPresenter& presenter, gui::QtDialogs* dialogs,
                     gui::QtFileDialogs* files) {
    JobEditorWindow window(presenter, parent);
    if (dialogs) dialogs->set_parent(&window);
    if (files) files->set_parent(&window);
    presenter.open();
    window.exec();
    presenter.on_change = nullptr;
    if (dialogs) dialogs->set_parent(parent);
    if (files) files->set_parent(parent);
}

std::function<void(QWidget* parent)> job_editor_opener(const platform::Registry& registry,
                                                       const platform::StationPaths& paths,
                                                       gui::Clock& clock) {
    struct Editor {
        gui::QtDialogs dialogs;
        gui::QtFileDialogs files;
        std::unique_ptr<JobEditorPresenter> presenter;
    };
    auto editor = std::make_shared<Editor>();
    editor->presenter = std::make_unique<JobEditorPresenter>(
        default_job_editor_deps(registry, paths, editor->dialogs, editor->files, clock));
    return [editor](QWidget* parent) {
        open_job_editor(parent, *editor->presenter, &editor->dialogs, &editor->files);
    };
}

}  // namespace zv::manager
