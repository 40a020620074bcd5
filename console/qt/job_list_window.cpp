#include "console/qt/job_list_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QShortcut>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <algorithm>

#include "console/qt/job_dialog.h"
#include "gui/app.h"

namespace zv::console {
namespace {

constexpr const char* kCtx = "JobEditor";
QString qtr(const char* text) { return gui::qtranslate(kCtx, text); }
QString q(const std::string& s) { return gui::to_qt(s); }

enum class Picture { add, remove, enable, disable, configure };

// Plain drawn pictures for the tool bar: they look the same on every platform theme.
QIcon picture(Picture what) {
    QPixmap pm(24, 24);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    switch (what) {
        case Picture::add:
            p.setPen(QPen(QColor(30, 140, 50), 4, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(12, 4, 12, 20);
            p.drawLine(4, 12, 20, 12);
            break;
        case Picture::remove:
            p.setPen(QPen(QColor(190, 40, 40), 4, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(6, 6, 18, 18);
            p.drawLine(18, 6, 6, 18);
            break;
        case Picture::enable:
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(30, 140, 50));
            p.drawPolygon(QPolygonF({QPointF(7, 4), QPointF(20, 12), QPointF(7, 20)}));
            break;
        case Picture::disable:
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(210, 130, 20));
            p.drawRect(6, 5, 4, 14);
            p.drawRect(14, 5, 4, 14);
            break;
        case Picture::configure:
            p.setPen(QPen(QColor(40, 80, 150), 3));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(QPointF(12, 12), 5, 5);
            for (int a = 0; a < 360; a += 45) {
                p.save();
                p.translate(12, 12);
                p.rotate(a);
                p.drawLine(0, -7, 0, -10);
                p.restore();
            }
            break;
    }
    return QIcon(pm);
}

// The column widths are meant for a small 8-point font (about 5 pixels a character); wider
// fonts get wider columns so the texts fit as they were meant to.
int scaled_width(const QWidget* w, int width) {
    const int average = std::max(5, w->fontMetrics().averageCharWidth());
    return width * average / 5;
}

}  // namespace

gui::Answer JobEditorDialogs::show(const gui::Message& message) {
    QWidget* parent = QApplication::activeModalWidget();
    if (!parent) parent = parent_.data();
    auto box = gui::make_message_box(message, parent);
    if (const auto texts = job_editor_button_texts(message)) {
        if (auto* b = box->button(QMessageBox::Yes)) b->setText(q(texts->yes));
        if (auto* b = box->button(QMessageBox::No)) b->setText(q(texts->no));
        if (auto* b = box->button(QMessageBox::Cancel)) b->setText(q(texts->cancel));
    }
    const int pressed = box->exec();
    return gui::answer_for(static_cast<QMessageBox::StandardButton>(pressed), message.buttons);
}

JobListWindow::JobListWindow(JobEditorPresenter& presenter, QWidget* parent)
    : QMainWindow(parent), presenter_(presenter) {
    setObjectName(QStringLiteral("JobListWindow"));
    list_ = new QTreeWidget(this);
    list_->setObjectName(QStringLiteral("jobs"));
    list_->setRootIsDecorated(false);
    list_->setUniformRowHeights(true);
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    list_->setAllColumnsShowFocus(true);
    QStringList titles;
    for (const auto& c : presenter_.columns()) titles << q(c.title);
    list_->setHeaderLabels(titles);
    list_->header()->setStretchLastSection(false);
    build_actions();
    build_import_panel();

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(list_);
    layout->addWidget(import_panel_);
    setCentralWidget(central);

    connect(list_, &QTreeWidget::itemSelectionChanged, this, [this] { marks_changed(); });
    connect(list_, &QTreeWidget::itemDoubleClicked, this, [this] { presenter_.change_job(); });
    connect(list_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QMenu popup(this);
        popup.addActions({add_, remove_, enable_, disable_, configure_});
        popup.exec(list_->viewport()->mapToGlobal(at));
    });
    auto* del =
        new QShortcut(QKeySequence(Qt::Key_Delete), list_, nullptr, nullptr, Qt::WidgetShortcut);
    connect(del, &QShortcut::activated, this, [this] { presenter_.remove_jobs(); });

    int wide = 40;
    for (const auto& c : presenter_.columns()) wide += c.shown ? scaled(c.width) : 0;
    resize(std::max(760, wide), 420);
    refresh();
}

void JobListWindow::build_actions() {
    QMenu* file = menuBar()->addMenu(qtr("Datei"));
    import_ = file->addAction(qtr("&Import"));
    export_ = file->addAction(qtr("&Export"));
    file->addSeparator();
    quit_ = file->addAction(qtr("&Beenden"));

    QMenu* job = menuBar()->addMenu(qtr("Job"));
    add_ = new QAction(picture(Picture::add), qtr("Hinzufügen"), this);
    remove_ = new QAction(picture(Picture::remove), qtr("Entfernen"), this);
    configure_ = new QAction(picture(Picture::configure), qtr("Konfigurieren"), this);
    enable_ = new QAction(picture(Picture::enable), qtr("Aktivieren"), this);
    disable_ = new QAction(picture(Picture::disable), qtr("Deaktivieren"), this);
    add_->setToolTip(qtr("Job hinzufügen"));
    remove_->setToolTip(qtr("Job löschen"));
    enable_->setToolTip(qtr("Job aktivieren"));
    disable_->setToolTip(qtr("Job anhalten"));
    configure_->setToolTip(qtr("Job konfigurieren"));
    auto* menu_add = job->addAction(picture(Picture::add), qtr("&Hinzufügen"));
    auto* menu_remove = job->addAction(picture(Picture::remove), qtr("&Entfernen [ENTF]"));
    auto* menu_configure = job->addAction(picture(Picture::configure), qtr("&Konfigurieren"));
    QMenu* status = menuBar()->addMenu(qtr("Status"));
    auto* menu_enable = status->addAction(picture(Picture::enable), qtr("&Aktivieren"));
    auto* menu_disable = status->addAction(picture(Picture::disable), qtr("&Deaktivieren"));

    QMenu* view = menuBar()->addMenu(qtr("Ansicht"));
    QMenu* columns = view->addMenu(qtr("Spalten"));
    for (std::size_t i = 0; i < kJobColumnCount; ++i) {
        columns_[i] = columns->addAction(q(presenter_.columns()[i].title));
        columns_[i]->setCheckable(true);
        connect(columns_[i], &QAction::triggered, this,
                [this, i] { presenter_.toggle_column(static_cast<JobColumn>(i)); });
    }
    options_ = menuBar()->addAction(qtr("Optionen"));

    tools_ = addToolBar(qtr("Werkzeuge"));
    tools_->setMovable(false);
    tools_->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    tools_->setIconSize(QSize(24, 24));
    tools_->addActions({add_, remove_, enable_, disable_, configure_});

    auto& p = presenter_;
    for (QAction* a : {add_, menu_add})
        connect(a, &QAction::triggered, this, [&p] { p.add_job(); });
    for (QAction* a : {remove_, menu_remove})
        connect(a, &QAction::triggered, this, [&p] { p.remove_jobs(); });
    for (QAction* a : {configure_, menu_configure})
        connect(a, &QAction::triggered, this, [&p] { p.change_job(); });
    for (QAction* a : {enable_, menu_enable})
        connect(a, &QAction::triggered, this, [&p] { p.set_active(true); });
    for (QAction* a : {disable_, menu_disable})
        connect(a, &QAction::triggered, this, [&p] { p.set_active(false); });
    connect(import_, &QAction::triggered, this, [&p] { p.import_jobs(); });
    connect(export_, &QAction::triggered, this, [&p] { p.export_jobs(); });
    connect(options_, &QAction::triggered, this, [&p] { p.autologon_settings(); });
    connect(quit_, &QAction::triggered, this, &QWidget::close);
}

void JobListWindow::build_import_panel() {
    import_panel_ = new QWidget(this);
    import_list_ = new QTreeWidget(import_panel_);
    import_list_->setObjectName(QStringLiteral("imports"));
    import_list_->setRootIsDecorated(false);
    import_list_->setHeaderLabels({qtr("Jobname"), qtr("Zeitplan"), qtr("Hinweis")});
    import_list_->setColumnWidth(0, scaled_width(import_list_, 200));
    import_list_->setColumnWidth(1, scaled_width(import_list_, 400));
    import_list_->setEditTriggers(QAbstractItemView::DoubleClicked |
                                  QAbstractItemView::EditKeyPressed |
                                  QAbstractItemView::SelectedClicked);
    import_all_ = new QPushButton(qtr("Alle markieren"), import_panel_);
    import_none_ = new QPushButton(qtr("Keine markieren"), import_panel_);
    import_accept_ = new QPushButton(qtr("Übernehmen"), import_panel_);
    import_cancel_ = new QPushButton(qtr("Abbrechen"), import_panel_);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(import_all_);
    buttons->addWidget(import_none_);
    buttons->addStretch(1);
    buttons->addWidget(import_accept_);
    buttons->addWidget(import_cancel_);
    auto* layout = new QVBoxLayout(import_panel_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(import_list_);
    layout->addLayout(buttons);

    connect(
        import_list_, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int column) {
            if (refreshing_) return;
            const auto row = static_cast<std::size_t>(import_list_->indexOfTopLevelItem(item));
            if (row >= presenter_.import_rows().size()) return;
            if (column == 0 && gui::from_qt(item->text(0)) != presenter_.import_rows()[row].name)
                presenter_.rename_import(row, gui::from_qt(item->text(0)));
            presenter_.set_import_checked(row, item->checkState(0) == Qt::Checked);
        });
    connect(import_all_, &QPushButton::clicked, this,
            [this] { presenter_.check_all_imports(true); });
    connect(import_none_, &QPushButton::clicked, this,
            [this] { presenter_.check_all_imports(false); });
    connect(import_accept_, &QPushButton::clicked, this, [this] { presenter_.accept_import(); });
    connect(import_cancel_, &QPushButton::clicked, this, [this] { presenter_.cancel_import(); });
}

void JobListWindow::marks_changed() {
    if (refreshing_) return;
    std::vector<std::size_t> rows;
    for (QTreeWidgetItem* item : list_->selectedItems())
        rows.push_back(static_cast<std::size_t>(list_->indexOfTopLevelItem(item)));
    presenter_.set_marked(std::move(rows));
}

void JobListWindow::refresh() {
    refreshing_ = true;
    setWindowTitle(q(presenter_.caption()));
    const bool importing = presenter_.import_mode();
    menuBar()->setVisible(!importing);
    tools_->setVisible(!importing);
    list_->setVisible(!importing);
    import_panel_->setVisible(importing);
    refresh_list();
    refresh_import();
    refreshing_ = false;
}

int JobListWindow::scaled(int width) const { return scaled_width(list_, width); }

void JobListWindow::refresh_list() {
    const auto& rows = presenter_.rows();
    const QSignalBlocker block(list_);
    list_->clear();
    for (const JobRow& row : rows) {
        QStringList cells;
        for (const auto& c : row.cells) cells << q(c);
        new QTreeWidgetItem(list_, cells);
    }
    for (const std::size_t r : presenter_.marked())
        if (auto* item = list_->topLevelItem(static_cast<int>(r))) item->setSelected(true);
    for (std::size_t i = 0; i < kJobColumnCount; ++i) {
        const auto& c = presenter_.columns()[i];
        list_->setColumnHidden(static_cast<int>(i), !c.shown);
        if (c.shown) list_->setColumnWidth(static_cast<int>(i), scaled(c.width));
        columns_[i]->setChecked(c.shown);
    }
    list_->viewport()->update();
}

void JobListWindow::refresh_import() {
    const auto& rows = presenter_.import_rows();
    const QSignalBlocker block(import_list_);
    // In place while the rows stay the same: a rename arrives from inside an item's edit.
    if (import_list_->topLevelItemCount() != static_cast<int>(rows.size())) {
        import_list_->clear();
        for (std::size_t i = 0; i < rows.size(); ++i) {
            auto* item = new QTreeWidgetItem(import_list_);
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable |
                           Qt::ItemIsUserCheckable);
        }
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        auto* item = import_list_->topLevelItem(static_cast<int>(i));
        if (item->text(0) != q(rows[i].name)) item->setText(0, q(rows[i].name));
        item->setText(1, q(rows[i].schedule));
        item->setText(2, q(rows[i].hint));
        item->setCheckState(0, rows[i].checked ? Qt::Checked : Qt::Unchecked);
    }
    import_list_->viewport()->update();
}

void JobListWindow::run_job_dialog(JobDialogPresenter& dialog) {
    JobDialog window(dialog, this);
    window.exec();
    dialog.on_change = nullptr;
}

void JobListWindow::run_autologon_dialog(AutologonPresenter& dialog) {
    AutologonDialog window(dialog, this);
    window.exec();
    dialog.on_change = nullptr;
}

void JobListWindow::closeEvent(QCloseEvent* event) {
    if (!presenter_.close()) {
        event->ignore();
        return;
    }
    event->accept();
    if (on_closed) on_closed();
}

// ---- the editor the file transfers open ------------------------------------------------

QtRemoteJobEditor::QtRemoteJobEditor(QWidget* parent)
    : parent_(parent), dialogs_(parent), files_(parent), presenter_({dialogs_, files_, clock_}) {}

bool QtRemoteJobEditor::edit(std::vector<std::uint8_t>& job_buffer) {
    JobListWindow window(presenter_, parent_.data());
    window.setWindowFlag(Qt::Window, true);
    window.setWindowModality(Qt::ApplicationModal);
    window_ = &window;
    dialogs_.set_parent(&window);
    files_.set_parent(&window);
    presenter_.set_view(&window);
    QEventLoop loop;
    bool closed = false;
    window.on_closed = [&loop, &closed] {
        closed = true;
        loop.quit();
    };
    window.show();
    presenter_.open(job_buffer);
    if (on_shown) on_shown(window);
    if (!closed) loop.exec();
    presenter_.set_view(nullptr);
    dialogs_.set_parent(parent_.data());
    files_.set_parent(parent_.data());
    window_ = nullptr;
    return presenter_.transfer();
}

}  // namespace zv::console
