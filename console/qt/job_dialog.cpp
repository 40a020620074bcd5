#include "console/qt/job_dialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "common/schedule_text.h"
#include "gui/app.h"

namespace zv::console {
namespace {

constexpr const char* kCtx = "JobDialog";
QString qtr(const char* text) { return gui::qtranslate(kCtx, text); }
QString q(const std::string& s) { return gui::to_qt(s); }

// Leaves the cursor alone when the field already shows the text (it was typed there).
void show_text(QLineEdit* field, const std::string& text) {
    const QString t = q(text);
    if (field->text() != t) {
        const QSignalBlocker block(field);
        field->setText(t);
    }
}

void show_check(QAbstractButton* box, bool on) {
    const QSignalBlocker block(box);
    box->setChecked(on);
}

QLabel* heading_label(QWidget* parent) {
    auto* l = new QLabel(parent);
    QFont f = l->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * 1.15);
    l->setFont(f);
    return l;
}

}  // namespace

JobDialog::JobDialog(JobDialogPresenter& presenter, QWidget* parent)
    : QDialog(parent), presenter_(presenter) {
    setObjectName(QStringLiteral("JobDialog"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setModal(true);
    pages_ = new QTabWidget(this);
    pages_->addTab(build_job_page(), qtr("Job"));
    pages_->addTab(build_schedule_page(), qtr("Zeitplan"));

    ok_ = new QPushButton(qtr("OK"), this);
    cancel_ = new QPushButton(qtr("Abbrechen"), this);
    apply_ = new QPushButton(qtr("Übernehmen"), this);
    ok_->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok_);
    buttons->addWidget(cancel_);
    buttons->addWidget(apply_);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pages_);
    layout->addLayout(buttons);
    wire();
    presenter_.on_change = [this] { refresh(); };
    refresh();
    resize(sizeHint().expandedTo(QSize(560, 0)));
}

QWidget* JobDialog::build_job_page() {
    auto* page = new QWidget(this);
    headings_[0] = heading_label(page);
    name_ = new QLineEdit(page);

    auto* login = new QGroupBox(qtr("Anmeldedetails"), page);
    user_ = new QLineEdit(login);
    const QString hint =
        qtr("<b>INFORMATION:</b><br>Benutzernamen bitte auf folgende Weise "
            "eingeben:<br><b>Rechnername o. "
            "Domainnamen/Benutzernamen</b><br>Beispiel: PC01/Administrator oder DOM/Administrator");
    user_->setToolTip(hint);
    user_button_ = new QToolButton(login);
    user_button_->setText(QStringLiteral("…"));
    user_button_->setToolTip(qtr("Aktueller Benutzer"));
    password_ = new QLineEdit(login);
    password_->setEchoMode(QLineEdit::Password);
    auto* user_row = new QHBoxLayout;
    user_row->addWidget(user_, 1);
    user_row->addWidget(user_button_);
    auto* login_form = new QFormLayout(login);
    auto* user_label = new QLabel(qtr("Benutzer:"), login);
    user_label->setToolTip(hint);
    login_form->addRow(user_label, user_row);
    login_form->addRow(qtr("Kennwort:"), password_);

    auto* app = new QGroupBox(qtr("Anwendungsdetails"), page);
    run_ = new QLineEdit(app);
    browse_ = new QToolButton(app);
    browse_->setText(QStringLiteral("…"));
    browse_->setToolTip(qtr("Ausführbare Datei suchen..."));
    params_ = new QLineEdit(app);
    auto* run_row = new QHBoxLayout;
    run_row->addWidget(run_, 1);
    run_row->addWidget(browse_);
    auto* app_form = new QFormLayout(app);
    app_form->addRow(qtr("Ausführen:"), run_row);
    app_form->addRow(qtr("Parameter:"), params_);

    active_ = new QCheckBox(qtr("Aktiviert (Job wird zur angebenen Zeit ausgeführt)"), page);

    auto* name_form = new QFormLayout;
    name_form->addRow(qtr("Jobname:"), name_);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(headings_[0]);
    layout->addLayout(name_form);
    layout->addWidget(login);
    layout->addWidget(app);
    layout->addWidget(active_);
    layout->addStretch(1);
    return page;
}

QWidget* JobDialog::build_schedule_page() {
    auto* page = new QWidget(this);
    headings_[1] = heading_label(page);

    interval_ = new QComboBox(page);
    interval_->addItems({qtr("täglich"), qtr("wöchentlich"), qtr("monatlich")});
    start_ = new QLineEdit(page);
    start_->setInputMask(QStringLiteral("99:99;_"));
    start_->setMaxLength(5);
    start_->setFixedWidth(start_->fontMetrics().horizontalAdvance(QStringLiteral("00:000")) + 16);
    duration_ = new QComboBox(page);
    for (int i = 0; i < 6; ++i) duration_->addItem(qtr(duration_text(i).c_str()));

    auto* after = new QGroupBox(qtr("Nach Jobende"), page);
    power_off_ = new QRadioButton(qtr("Computer ausschalten."), after);
    restart_ = new QRadioButton(qtr("Computer neustarten."), after);
    auto* after_layout = new QVBoxLayout(after);
    after_layout->addWidget(power_off_);
    after_layout->addWidget(restart_);

    // Daily
    groups_[0] = new QGroupBox(qtr("Job täglich ausführen"), page);
    xday_ = new QSpinBox(groups_[0]);
    xday_->setRange(1, 9999);
    auto* daily = new QHBoxLayout(groups_[0]);
    daily->addWidget(new QLabel(qtr("Jeden"), groups_[0]));
    daily->addWidget(xday_);
    daily->addWidget(new QLabel(qtr("ten Tag"), groups_[0]));
    daily->addStretch(1);

    // Weekly
    groups_[1] = new QGroupBox(qtr("Job wöchentlich ausführen"), page);
    auto* weekly = new QGridLayout(groups_[1]);
    const char* names[7] = {gui::tr_noop("Montag"),   gui::tr_noop("Dienstag"),
                            gui::tr_noop("Mittwoch"), gui::tr_noop("Donnerstag"),
                            gui::tr_noop("Freitag"),  gui::tr_noop("Samstag"),
                            gui::tr_noop("Sonnatg")};
    for (int d = 0; d < 7; ++d) {
        days_[static_cast<std::size_t>(d)] = new QCheckBox(qtr(names[d]), groups_[1]);
        weekly->addWidget(days_[static_cast<std::size_t>(d)], d / 4, d % 4);
    }

    // Monthly
    groups_[2] = new QGroupBox(qtr("Job monatlich ausführen"), page);
    by_day_ = new QRadioButton(qtr("Am"), groups_[2]);
    by_weekday_ = new QRadioButton(qtr("Am"), groups_[2]);
    day_of_month_ = new QSpinBox(groups_[2]);
    day_of_month_->setRange(1, 31);
    ordinal_ = new QComboBox(groups_[2]);
    for (int i = 0; i < 4; ++i) ordinal_->addItem(qtr(ordinal_text(i).c_str()));
    weekday_ = new QComboBox(groups_[2]);
    for (int i = 0; i < 7; ++i) weekday_->addItem(qtr(weekday_text(i).c_str()));
    auto* monthly = new QGridLayout(groups_[2]);
    monthly->addWidget(by_day_, 0, 0);
    monthly->addWidget(day_of_month_, 0, 1);
    monthly->addWidget(new QLabel(qtr("ten Tag des Monats."), groups_[2]), 0, 2, 1, 2);
    monthly->addWidget(by_weekday_, 1, 0);
    monthly->addWidget(ordinal_, 1, 1);
    monthly->addWidget(weekday_, 1, 2);
    monthly->addWidget(new QLabel(qtr("des Monats"), groups_[2]), 1, 3);
    monthly->setColumnStretch(4, 1);

    lock_ = new QCheckBox(qtr("Tastatur und Maus sperren, während der Job läuft."), page);
    schedule_ = new QLabel(page);
    schedule_->setWordWrap(true);
    schedule_->setFrameShape(QFrame::StyledPanel);
    schedule_->setMinimumHeight(schedule_->fontMetrics().height() * 2 + 8);

    auto* form = new QFormLayout;
    form->addRow(qtr("Job ausführen:"), interval_);
    form->addRow(qtr("Startzeit:"), start_);
    form->addRow(qtr("Dauer:"), duration_);
    auto* top = new QHBoxLayout;
    top->addLayout(form, 1);
    top->addWidget(after);

    auto* layout = new QVBoxLayout(page);
    layout->addWidget(headings_[1]);
    layout->addLayout(top);
    for (auto* g : groups_) layout->addWidget(g);
    layout->addWidget(lock_);
    layout->addWidget(schedule_);
    layout->addStretch(1);
    return page;
}

void JobDialog::wire() {
    auto& p = presenter_;
    connect(name_, &QLineEdit::textEdited, this,
            [&p](const QString& t) { p.set_name(gui::from_qt(t)); });
    connect(user_, &QLineEdit::textEdited, this,
            [&p](const QString& t) { p.set_user(gui::from_qt(t)); });
    connect(password_, &QLineEdit::textEdited, this,
            [&p](const QString& t) { p.set_password(gui::from_qt(t)); });
    connect(run_, &QLineEdit::textEdited, this,
            [&p](const QString& t) { p.set_run(gui::from_qt(t)); });
    connect(params_, &QLineEdit::textEdited, this,
            [&p](const QString& t) { p.set_params(gui::from_qt(t)); });
    connect(active_, &QCheckBox::toggled, this, [&p](bool on) { p.set_active(on); });
    connect(user_button_, &QToolButton::clicked, this, [&p] { p.fill_current_user(); });
    connect(browse_, &QToolButton::clicked, this, [&p] { p.browse_run(); });
    connect(interval_, &QComboBox::activated, this,
            [&p](int i) { p.set_interval(static_cast<ScheduleInterval>(i)); });
    connect(start_, &QLineEdit::textEdited, this,
            [this, &p] { p.set_start_time(gui::from_qt(start_->displayText())); });
    connect(duration_, &QComboBox::activated, this, [&p](int i) { p.set_duration(i); });
    connect(power_off_, &QRadioButton::toggled, this, [&p](bool on) { p.set_power_off(on); });
    connect(xday_, &QSpinBox::valueChanged, this, [&p](int n) { p.set_every_n_days(n); });
    for (int d = 0; d < 7; ++d)
        connect(days_[static_cast<std::size_t>(d)], &QCheckBox::toggled, this,
                [&p, d](bool on) { p.set_weekday_ticked(d, on); });
    connect(by_day_, &QRadioButton::toggled, this, [&p](bool on) { p.set_monthly_by_day(on); });
    connect(day_of_month_, &QSpinBox::valueChanged, this, [&p](int n) { p.set_day_of_month(n); });
    connect(ordinal_, &QComboBox::activated, this, [&p](int i) { p.set_ordinal(i); });
    connect(weekday_, &QComboBox::activated, this, [&p](int i) { p.set_weekday(i); });
    connect(lock_, &QCheckBox::toggled, this, [&p](bool on) { p.set_lock(on); });
    connect(ok_, &QPushButton::clicked, this, [this] {
        if (presenter_.store()) accept();
    });
    connect(apply_, &QPushButton::clicked, this, [this] { presenter_.store(); });
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
}

void JobDialog::refresh() {
    const JobDialogState& s = presenter_.state();
    setWindowTitle(q(s.caption));
    for (auto* h : headings_) h->setText(q(s.caption));
    show_text(name_, s.name);
    show_text(user_, s.user);
    show_text(password_, s.password);
    show_text(run_, s.run);
    show_text(params_, s.params);
    show_check(active_, s.active);
    {
        const QSignalBlocker b1(interval_), b2(duration_), b3(xday_), b4(day_of_month_),
            b5(ordinal_), b6(weekday_);
        interval_->setCurrentIndex(static_cast<int>(s.interval));
        duration_->setCurrentIndex(s.duration >= 0 && s.duration < duration_->count() ? s.duration
                                                                                      : -1);
        xday_->setValue(s.every_n_days);
        day_of_month_->setValue(s.day_of_month);
        ordinal_->setCurrentIndex(s.ordinal);
        weekday_->setCurrentIndex(s.weekday);
    }
    if (start_->displayText() != q(s.start_time)) {
        const QSignalBlocker block(start_);
        start_->setText(q(s.start_time));
    }
    show_check(power_off_, s.power_off());
    show_check(restart_, !s.power_off());
    for (int d = 0; d < 7; ++d)
        show_check(days_[static_cast<std::size_t>(d)], s.weekdays & (1u << d));
    show_check(by_day_, s.monthly_by_day);
    show_check(by_weekday_, !s.monthly_by_day);
    show_check(lock_, s.lock);
    for (int i = 0; i < 3; ++i)
        groups_[static_cast<std::size_t>(i)]->setVisible(i == static_cast<int>(s.interval));
    schedule_->setText(q(s.summary));
}

// ---- Automatische Anmeldung ------------------------------------------------------------

AutologonDialog::AutologonDialog(AutologonPresenter& presenter, QWidget* parent)
    : QDialog(parent), presenter_(presenter) {
    setObjectName(QStringLiteral("AutologonDialog"));
    setWindowTitle(qtr("Automatische Anmeldung konfigurieren"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setModal(true);
    pages_ = new QTabWidget(this);

    auto* logon = new QWidget(this);
    auto* intro = new QLabel(
        qtr("Bestehende Anmeldedaten einer automatischen Anmeldung werden durch den <B>Zeitplaner "
            "überschrieben</B>.<BR>Um eine korrekte Einstellung für den Unterricht zu "
            "gewährleisten, können Sie "
            "hier eine automatische Anmeldung für den Zeitraum, in dem zorvik <B>aktiviert</B> "
            "ist, "
            "konfigurieren."),
        logon);
    intro->setTextFormat(Qt::RichText);
    intro->setWordWrap(true);
    enabled_ = new QCheckBox(qtr("Automatische Anmeldung aktivieren."), logon);
    auto* data = new QGroupBox(qtr("Anmeldedaten"), logon);
    user_ = new QLineEdit(data);
    password_ = new QLineEdit(data);  // unmasked: a shared room account, checked by reading it back
    domain_ = new QLineEdit(data);
    auto* data_form = new QFormLayout(data);
    data_form->addRow(qtr("Benutzername"), user_);
    data_form->addRow(qtr("Kennwort"), password_);
    data_form->addRow(qtr("Domain"), domain_);
    auto* logon_layout = new QVBoxLayout(logon);
    logon_layout->addWidget(intro);
    logon_layout->addWidget(enabled_);
    logon_layout->addWidget(data);
    logon_layout->addStretch(1);

    auto* options = new QWidget(this);
    auto* group = new QGroupBox(qtr("Optionen für Windows 2000/XP"), options);
    const char* texts[5] = {
        gui::tr_noop("Anmeldeoptionen ausblenden."),
        gui::tr_noop("Funktion [STRG-ALT-ENTF]  zum Anmelden deaktivieren."),
        gui::tr_noop("Bildschirmschoner im Anmeldedialog deaktivieren."),
        gui::tr_noop("Letzten Benutzernamen im Anmeldedialog nicht anzeigen."),
        gui::tr_noop("Immer folgenden Benutzernamen im Anmeldedialog anzeigen:")};
    const char* hints[5] = {
        gui::tr_noop("Blendet im Anmeldedialog die Schaltfläche \"Optionen\" aus."),
        gui::tr_noop("Der Anmeldedialog erscheint ohne vorheriges Drücken von STRG-ALT-ENTF."),
        gui::tr_noop("Während der Anmeldedialog angezeigt wird, startet kein Bildschirmschoner."),
        gui::tr_noop("Das Feld \"Benutzername\" im Anmeldedialog bleibt leer."),
        gui::tr_noop("Das Feld \"Benutzername\" im Anmeldedialog zeigt immer den hier "
                     "eingetragenen Namen.")};
    auto* group_layout = new QVBoxLayout(group);
    for (std::size_t i = 0; i < 5; ++i) {
        options_[i] = new QCheckBox(qtr(texts[i]), group);
        options_[i]->setToolTip(qtr(hints[i]));
        group_layout->addWidget(options_[i]);
    }
    shown_user_ = new QLineEdit(group);
    auto* shown_row = new QHBoxLayout;
    shown_row->addSpacing(22);
    shown_row->addWidget(shown_user_);
    group_layout->addLayout(shown_row);
    auto* options_layout = new QVBoxLayout(options);
    options_layout->addWidget(group);
    options_layout->addStretch(1);

    pages_->addTab(logon, qtr("Anmeldung"));
    pages_->addTab(options, qtr("Optionen"));

    ok_ = new QPushButton(qtr("OK"), this);
    cancel_ = new QPushButton(qtr("Abbrechen"), this);
    apply_ = new QPushButton(qtr("Übernehmen"), this);
    ok_->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok_);
    buttons->addWidget(cancel_);
    buttons->addWidget(apply_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pages_);
    layout->addLayout(buttons);

    auto& p = presenter_;
    connect(enabled_, &QCheckBox::toggled, this, [&p](bool on) { p.set_enabled(on); });
    for (std::size_t i = 0; i < 5; ++i)
        connect(options_[i], &QCheckBox::toggled, this,
                [&p, i](bool on) { p.set_option(static_cast<std::uint8_t>(1u << i), on); });
    connect(user_, &QLineEdit::textEdited, this,
            [&p](const QString& t) { p.set_user(gui::from_qt(t)); });
    connect(password_, &QLineEdit::textEdited, this,
            [&p](const QString& t) { p.set_password(gui::from_qt(t)); });
    connect(domain_, &QLineEdit::textEdited, this,
            [&p](const QString& t) { p.set_domain(gui::from_qt(t)); });
    connect(shown_user_, &QLineEdit::textEdited, this,
            [&p](const QString& t) { p.set_shown_user(gui::from_qt(t)); });
    connect(ok_, &QPushButton::clicked, this, [this] {
        presenter_.store();
        accept();
    });
    connect(apply_, &QPushButton::clicked, this, [this] { presenter_.store(); });
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    presenter_.on_change = [this] { refresh(); };
    refresh();
    resize(sizeHint().expandedTo(QSize(520, 0)));
}

QCheckBox* AutologonDialog::option_box(std::uint8_t bit) {
    for (std::size_t i = 0; i < 5; ++i)
        if (bit == (1u << i)) return options_[i];
    return nullptr;
}

void AutologonDialog::refresh() {
    const AutologonState& s = presenter_.state();
    show_check(enabled_, s.enabled);
    const bool on[5] = {s.hide_options, s.no_cad, s.no_screen_saver, s.hide_last_user, s.show_user};
    for (std::size_t i = 0; i < 5; ++i) show_check(options_[i], on[i]);
    show_text(shown_user_, s.shown_user);
    shown_user_->setEnabled(s.shown_user_enabled);
    show_text(user_, s.user);
    show_text(password_, s.password);
    show_text(domain_, s.domain);
}

}  // namespace zv::console
