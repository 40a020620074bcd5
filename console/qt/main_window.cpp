#include "console/qt/main_window.h"

#include <QAction>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QShortcut>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "console/qt/pictures.h"
#include "gui/app.h"

namespace zv::console::qt {

namespace {
QString qtr(const std::string& text) { return gui::qtranslate("zvcons", text.c_str()); }
}  // namespace

void GroupList::dragEnterEvent(QDragEnterEvent* e) {
    if (e->mimeData()->hasFormat(kStationMime))
        e->acceptProposedAction();
    else
        e->ignore();
}

void GroupList::dragMoveEvent(QDragMoveEvent* e) {
    if (e->mimeData()->hasFormat(kStationMime) && itemAt(e->position().toPoint()))
        e->acceptProposedAction();
    else
        e->ignore();
}

void GroupList::dropEvent(QDropEvent* e) {
    const int row = indexAt(e->position().toPoint()).row();
    if (row < 0 || !e->mimeData()->hasFormat(kStationMime)) return e->ignore();
    e->setDropAction(Qt::CopyAction);  // the model's rows go by the presenter, not by Qt
    e->accept();
    if (dropped) dropped(row);
}

MainWindow::MainWindow(WindowPresenter& presenter, Console& console, gui::Dialogs& dialogs,
                       QWidget* parent)
    : QMainWindow(parent),
      presenter_(presenter),
      console_(console),
      dialogs_(dialogs),
      model_(new StationModel(presenter.model(), this)),
      groups_(new GroupList(this)),
      views_(new QStackedWidget(this)),
      report_(new QTreeView(this)),
      icons_(new QListView(this)),
      detail_list_(new QListWidget(this)),
      pc_picture_(new QLabel(this)),
      pc_text_(new QLabel(this)) {
    setWindowTitle(qtr(kApplicationTitle));
    setWindowIcon(status_icon(StatusPicture::Protected));
    build_menus();

    // Station list: one model, two views sharing the marks.
    report_->setModel(model_);
    report_->setRootIsDecorated(false);
    report_->setUniformRowHeights(true);
    report_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    report_->setDragEnabled(true);
    report_->setDragDropMode(QAbstractItemView::DragOnly);
    report_->setAlternatingRowColors(false);
    report_->header()->setSectionsClickable(true);
    report_->header()->setStretchLastSection(true);
    report_->header()->setHighlightSections(false);
    report_->setContextMenuPolicy(Qt::CustomContextMenu);
    icons_->setModel(model_);
    icons_->setSelectionModel(report_->selectionModel());
    icons_->setViewMode(QListView::IconMode);
    icons_->setIconSize(QSize(48, 48));
    icons_->setGridSize(QSize(110, 82));
    icons_->setResizeMode(QListView::Adjust);
    icons_->setMovement(QListView::Static);
    icons_->setWordWrap(true);
    icons_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    icons_->setDragEnabled(true);
    icons_->setDragDropMode(QAbstractItemView::DragOnly);
    icons_->setContextMenuPolicy(Qt::CustomContextMenu);
    icons_->setUniformItemSizes(true);
    views_->addWidget(report_);
    views_->addWidget(icons_);

    groups_->setAcceptDrops(true);
    groups_->setDropIndicatorShown(true);
    groups_->setContextMenuPolicy(Qt::CustomContextMenu);
    groups_->dropped = [this](int row) { presenter_.drop_on_group(row); };

    // Detail panel.
    auto* detail = new QWidget(this);
    auto* dl = new QVBoxLayout(detail);
    dl->setContentsMargins(6, 0, 0, 0);
    auto bold = [this](const char* text) {
        auto* l = new QLabel(qtr(text), this);
        QFont f = l->font();
        f.setBold(true);
        l->setFont(f);
        return l;
    };
    dl->addWidget(bold(gui::tr_noop("Informationen:")));
    auto* info = new QHBoxLayout;
    info->addWidget(pc_picture_);
    info->addWidget(pc_text_, 1);
    dl->addLayout(info);
    dl->addWidget(bold(gui::tr_noop("Status der Objekte:")));
    detail_list_->setIconSize(QSize(24, 24));
    detail_list_->setContextMenuPolicy(Qt::CustomContextMenu);
    dl->addWidget(detail_list_, 1);
    detail->setMinimumWidth(190);

    auto* groups_box = new QWidget(this);
    auto* gl = new QVBoxLayout(groups_box);
    gl->setContentsMargins(0, 0, 6, 0);
    gl->addWidget(bold(gui::tr_noop("Gruppen")));
    gl->addWidget(groups_, 1);

    auto* split = new QSplitter(this);
    split->addWidget(groups_box);
    split->addWidget(views_);
    split->addWidget(detail);
    split->setStretchFactor(1, 1);
    split->setSizes({170, 760, 210});

    auto* central = new QWidget(this);
    auto* cl = new QVBoxLayout(central);
    cl->setContentsMargins(6, 4, 6, 6);
    cl->addWidget(build_tool_page());
    cl->addWidget(split, 1);
    setCentralWidget(central);
    resize(1180, 640);

    connect(model_, &StationModel::columnsChanged, this, &MainWindow::apply_columns);
    connect(report_->header(), &QHeaderView::sectionClicked, this,
            [this](int section) { presenter_.header_clicked(static_cast<Column>(section)); });
    connect(report_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &MainWindow::selection_changed);
    connect(report_, &QAbstractItemView::clicked, this, &MainWindow::row_clicked);
    connect(icons_, &QAbstractItemView::clicked, this, &MainWindow::row_clicked);
    connect(groups_, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0 && row != presenter_.current_group()) presenter_.group_clicked(row);
    });
    connect(detail_list_, &QListWidget::currentRowChanged, this,
            [this](int row) { presenter_.detail_line_clicked(row); });
    auto popup = [this](QWidget* w, auto make) {
        connect(w, &QWidget::customContextMenuRequested, this, [this, w, make](const QPoint& p) {
            auto menu = (this->*make)();
            if (!menu->isEmpty()) menu->exec(w->mapToGlobal(p));
        });
    };
    popup(report_, &MainWindow::station_menu);
    popup(icons_, &MainWindow::station_menu);
    popup(groups_, &MainWindow::group_menu);
    popup(detail_list_, &MainWindow::detail_menu);

    // Keys of the lists.
    for (QWidget* w : {static_cast<QWidget*>(report_), static_cast<QWidget*>(icons_)}) {
        auto* del = new QShortcut(QKeySequence::Delete, w, nullptr, nullptr, Qt::WidgetShortcut);
        connect(del, &QShortcut::activated, this, [this] { presenter_.delete_key_in_stations(); });
    }
    auto* del = new QShortcut(QKeySequence::Delete, groups_, nullptr, nullptr, Qt::WidgetShortcut);
    connect(del, &QShortcut::activated, this, [this] { presenter_.delete_key_in_groups(); });

    apply_columns();
    detail_changed();
}

MainWindow::~MainWindow() = default;

QAction* MainWindow::make_action(const MenuEntry& e) {
    auto* a = new QAction(qtr(e.text), this);
    a->setCheckable(e.checkable);
    a->setChecked(e.checked);
    if (!e.shortcut.empty()) a->setShortcut(QKeySequence(QString::fromStdString(e.shortcut)));
    const Command c = e.command;
    const int arg = e.argument;
    connect(a, &QAction::triggered, this, [this, c, arg] { presenter_.trigger(c, arg); });
    if (c == Command::ProtectionOn || c == Command::ProtectionOff || c == Command::Commit ||
        c == Command::Restart || c == Command::PowerOff || c == Command::WakeOnLan)
        a->setIcon(command_icon(c));
    return a;
}

void MainWindow::fill_menu(QMenu& menu, const std::vector<MenuEntry>& entries) {
    for (const auto& e : entries) {
        if (e.separator()) {
            menu.addSeparator();
        } else if (!e.submenu.empty()) {
            fill_menu(*menu.addMenu(qtr(e.text)), e.submenu);
        } else {
            auto it = actions_.find({e.command, e.argument});
            menu.addAction(it != actions_.end() ? it->second : make_action(e));
        }
    }
}

void MainWindow::build_menus() {
    for (const auto& m : presenter_.main_menu()) {
        QMenu* menu = menuBar()->addMenu(qtr(m.title));
        std::function<void(QMenu*, const std::vector<MenuEntry>&)> add =
            [&](QMenu* into, const std::vector<MenuEntry>& es) {
                for (const auto& e : es) {
                    if (e.separator()) {
                        into->addSeparator();
                    } else if (!e.submenu.empty()) {
                        add(into->addMenu(qtr(e.text)), e.submenu);
                    } else {
                        QAction* a = make_action(e);
                        actions_[{e.command, e.argument}] = a;
                        // Hidden entries keep their keys as actions of the window.
                        if (e.visible)
                            into->addAction(a);
                        else
                            addAction(a);
                    }
                }
            };
        add(menu, m.entries);
    }
}

QWidget* MainWindow::build_tool_page() {
    auto* tabs = new QTabWidget(this);
    auto* page = new QWidget(tabs);
    auto* row = new QHBoxLayout(page);
    row->setContentsMargins(4, 4, 4, 4);
    for (const auto& g : presenter_.tool_bar()) {
        auto* box = new QGroupBox(qtr(g.title), page);
        auto* bl = new QHBoxLayout(box);
        bl->setContentsMargins(4, 2, 4, 2);
        for (const auto& b : g.buttons) {
            auto* button = new QToolButton(box);
            button->setText(qtr(b.text));
            button->setToolTip(qtr(b.text));
            button->setIcon(command_icon(b.command));
            button->setIconSize(QSize(32, 32));
            button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
            button->setAutoRaise(true);
            button->setMinimumWidth(84);
            const Command c = b.command;
            connect(button, &QToolButton::clicked, this, [this, c] { presenter_.trigger(c); });
            bl->addWidget(button);
        }
        row->addWidget(box);
    }
    row->addStretch();
    tabs->addTab(page, qtr("Steuerung"));
    tabs->setMaximumHeight(tabs->sizeHint().height());
    return tabs;
}

QAction* MainWindow::action(Command c, int argument) const {
    auto it = actions_.find({c, argument});
    return it == actions_.end() ? nullptr : it->second;
}

std::unique_ptr<QMenu> MainWindow::station_menu() {
    auto m = std::make_unique<QMenu>(this);
    fill_menu(*m, presenter_.station_popup());
    return m;
}

std::unique_ptr<QMenu> MainWindow::group_menu() {
    auto m = std::make_unique<QMenu>(this);
    fill_menu(*m, presenter_.group_popup());
    return m;
}

std::unique_ptr<QMenu> MainWindow::detail_menu() {
    auto m = std::make_unique<QMenu>(this);
    fill_menu(*m, presenter_.detail_popup_entries());
    return m;
}

void MainWindow::apply_columns() {
    auto& rows = presenter_.model();
    for (std::size_t i = 0; i < kColumnCount; ++i) {
        const auto c = static_cast<Column>(i);
        report_->setColumnHidden(static_cast<int>(i), !rows.shown(c));
        if (rows.shown(c)) report_->setColumnWidth(static_cast<int>(i), rows.width(c));
    }
    if (const auto sorted = rows.sorted_column()) {
        report_->header()->setSortIndicatorShown(true);
        // Qt shows Qt::AscendingOrder with the down mark; ours is the up mark for ascending.
        report_->header()->setSortIndicator(static_cast<int>(*sorted),
                                            rows.sort_order(*sorted) == SortOrder::Ascending
                                                ? Qt::DescendingOrder
                                                : Qt::AscendingOrder);
    } else {
        report_->header()->setSortIndicatorShown(false);
    }
}

void MainWindow::selection_changed() {
    std::vector<std::string> names;
    for (const auto& i : report_->selectionModel()->selectedRows())
        names.push_back(model_->name_at(i.row()));
    presenter_.set_marked(std::move(names));
}

void MainWindow::row_clicked(const QModelIndex& index) {
    if (!index.isValid()) return;
    selection_changed();
    presenter_.row_clicked(model_->name_at(index.row()));
}

void MainWindow::show_view_mode(ViewMode mode) {
    views_->setCurrentIndex(mode == ViewMode::List ? 0 : 1);
}

void MainWindow::unmark_all() { report_->selectionModel()->clearSelection(); }

void MainWindow::mark_all() { report_->selectAll(); }

void MainWindow::show_dialog(QDialog* d) {
    if (dialog_) dialog_->deleteLater();
    d->setAttribute(Qt::WA_DeleteOnClose);
    d->setModal(true);
    dialog_ = d;
    d->show();
}

void MainWindow::open_add_group() {
    show_dialog(new GroupNameDialog(
        {}, [this](const std::string& n) { return presenter_.add_group(n); }, this));
}

void MainWindow::open_rename_group(const std::string& old_name) {
    show_dialog(new GroupNameDialog(
        old_name, [this](const std::string& n) { return presenter_.rename_group(n); }, this));
}

void MainWindow::open_new_password() {
    show_dialog(new NewPasswordWindow(
        console_, dialogs_, [this] { return presenter_.marked(); }, this));
}

void MainWindow::open_console_password() {
    show_dialog(new ConsolePasswordWindow(console_, dialogs_, this));
}

void MainWindow::open_info() { show_dialog(new InfoWindow(this)); }

std::optional<std::string> MainWindow::ask_authentication() {
    AuthenticateWindow w(this);
    if (before_authentication) before_authentication(w);
    return w.ask();
}

void MainWindow::groups_changed() {
    const QSignalBlocker block(groups_);
    groups_->clear();
    for (const auto& g : presenter_.groups()) groups_->addItem(gui::to_qt(g));
    groups_->setCurrentRow(presenter_.current_group());
}

void MainWindow::detail_changed() {
    const auto& d = presenter_.detail();
    const QSignalBlocker block(detail_list_);
    detail_list_->clear();
    for (const auto& line : d.lines)
        detail_list_->addItem(
            new QListWidgetItem(detail_icon(line.picture), gui::to_qt(line.caption)));
    pc_picture_->setVisible(d.pc_protected.has_value());
    if (d.pc_protected) pc_picture_->setPixmap(pc_picture(*d.pc_protected));
    pc_text_->setText(qtr(d.text));
}

void MainWindow::menus_changed() {
    for (const auto& m : presenter_.main_menu()) {
        std::function<void(const std::vector<MenuEntry>&)> walk =
            [&](const std::vector<MenuEntry>& es) {
                for (const auto& e : es) {
                    walk(e.submenu);
                    if (auto* a = action(e.command, e.argument); a && e.checkable)
                        a->setChecked(e.checked);
                }
            };
        walk(m.entries);
    }
}

void MainWindow::closeEvent(QCloseEvent* e) {
    if (!closed_) {
        closed_ = true;
        presenter_.close();
    }
    QMainWindow::closeEvent(e);
}

}  // namespace zv::console::qt
