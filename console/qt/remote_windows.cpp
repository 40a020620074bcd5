#include "console/qt/remote_windows.h"

#include <QApplication>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "base/text.h"
#include "gui/app.h"

namespace zv::console {
namespace {

constexpr const char* kCtx = "RemoteFiles";
QString qtr(const char* text) { return gui::qtranslate(kCtx, text); }
QString q(const std::string& s) { return gui::to_qt(s); }

}  // namespace

// ---- "zorvik Update" -------------------------------------------------------------------

UpdateDialog::UpdateDialog(UpdatePresenter& presenter, QWidget* parent)
    : QDialog(parent), presenter_(presenter) {
    setWindowTitle(qtr("zorvik Update"));
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(qtr("Updatedatei:"), this), 0, 0);
    file_ = new QLabel(this);
    file_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    file_->setMinimumWidth(360);
    grid->addWidget(file_, 0, 1);
    pick_ = new QPushButton(QStringLiteral("..."), this);
    pick_->setFixedWidth(32);
    grid->addWidget(pick_, 0, 2);
    grid->addWidget(new QLabel(qtr("Dateidatum:"), this), 1, 0);
    date_ = new QLabel(this);
    grid->addWidget(date_, 1, 1, 1, 2);
    grid->setColumnStretch(1, 1);

    targets_ = new QTreeWidget(this);
    targets_->setRootIsDecorated(false);
    targets_->setHeaderLabels({qtr("Name"), qtr("Version"), qtr("Hinweis")});
    targets_->setColumnWidth(0, 150);
    targets_->setColumnWidth(1, 90);
    targets_->header()->setStretchLastSection(true);
    targets_->setMinimumHeight(200);

    progress_ = new QProgressBar(this);
    progress_->setRange(0, 1000);
    progress_->setTextVisible(false);

    start_ = new QPushButton(qtr("Update starten"), this);
    cancel_ = new QPushButton(qtr("Abbrechen"), this);
    close_ = new QPushButton(qtr("Schließen"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(progress_, 1);
    buttons->addWidget(start_);
    buttons->addWidget(cancel_);
    buttons->addWidget(close_);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(targets_, 1);
    layout->addLayout(buttons);
    resize(760, 400);

    connect(pick_, &QPushButton::clicked, this, [this] { presenter_.pick_file(); });
    connect(start_, &QPushButton::clicked, this, [this] { presenter_.start(); });
    connect(cancel_, &QPushButton::clicked, this, [this] { presenter_.cancel(); });
    connect(close_, &QPushButton::clicked, this, &QDialog::reject);
    connect(targets_, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int column) {
        if (column == 0)
            presenter_.set_checked(static_cast<std::size_t>(targets_->indexOfTopLevelItem(item)),
                                   item->checkState(0) == Qt::Checked);
    });
    presenter_.set_view(this);
    changed();
}

UpdateDialog::~UpdateDialog() { presenter_.set_view(nullptr); }

void UpdateDialog::changed() {
    file_->setText(q(presenter_.file_label()));
    date_->setText(q(presenter_.date_label()));
    const bool running = presenter_.running();
    start_->setEnabled(presenter_.start_enabled());
    pick_->setEnabled(!running);
    cancel_->setEnabled(running);
    close_->setEnabled(!running);
    progress_->setValue(presenter_.progress());

    const QSignalBlocker block(targets_);
    const auto& rows = presenter_.targets();
    if (targets_->topLevelItemCount() != static_cast<int>(rows.size())) {
        targets_->clear();
        for (std::size_t i = 0; i < rows.size(); ++i) new QTreeWidgetItem(targets_);
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        auto* item = targets_->topLevelItem(static_cast<int>(i));
        item->setText(0, q(ansi_to_utf8(rows[i].name)));
        item->setText(1, q(ansi_to_utf8(rows[i].version)));
        item->setText(2, qtr(rows[i].hint.c_str()));
        item->setCheckState(0, rows[i].checked ? Qt::Checked : Qt::Unchecked);
        item->setFlags(running ? item->flags() & ~Qt::ItemIsUserCheckable
                               : item->flags() | Qt::ItemIsUserCheckable);
    }
}

void UpdateDialog::process_events() { QApplication::processEvents(); }

void UpdateDialog::reject() {
    // Closing during a run stops it first; the run then returns to the caller.
    if (presenter_.running()) {
        presenter_.cancel();
        return;
    }
    QDialog::reject();
}

// ---- "LogViewer" -----------------------------------------------------------------------

LogWindow::LogWindow(LogPresenter& presenter, ListSelection selection, QWidget* parent)
    : QDialog(parent), presenter_(presenter), selection_(std::move(selection)) {
    text_ = new QPlainTextEdit(this);
    text_->setReadOnly(true);
    text_->setLineWrapMode(QPlainTextEdit::NoWrap);
    text_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    save_ = new QPushButton(qtr("Log speichern"), this);
    empty_ = new QPushButton(qtr("Log löschen / erstellen"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(save_);
    buttons->addWidget(empty_);
    buttons->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text_, 1);
    layout->addLayout(buttons);
    resize(760, 480);

    connect(save_, &QPushButton::clicked, this,
            [this] { presenter_.save(gui::from_qt(text_->toPlainText())); });
    connect(empty_, &QPushButton::clicked, this, [this] { presenter_.empty(selection_); });
    presenter_.set_view(this);
    changed();
}

LogWindow::~LogWindow() { presenter_.set_view(nullptr); }

void LogWindow::changed() {
    setWindowTitle(q(presenter_.caption()));
    QString text = q(presenter_.text());
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text_->setPlainText(text);
}

// ---- modal windows -------------------------------------------------------------------------

void QtRemoteWindows::show_update(UpdatePresenter& presenter) {
    UpdateDialog dialog(presenter, parent_);
    dialog.exec();
}

void QtRemoteWindows::show_log(LogPresenter& presenter, const ListSelection& selection) {
    LogWindow window(presenter, selection, parent_);
    window.exec();
}

}  // namespace zv::console
