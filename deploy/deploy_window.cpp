#include "deploy/deploy_window.h"

#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

#include "gui/app.h"

namespace zv::deploy {

DeployWindow::DeployWindow(QWidget* parent)
    : QWidget(parent,
              Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      log_(new QListWidget(this)),
      progress_(new QProgressBar(this)) {
    setWindowTitle(gui::qtranslate("Deploy", "Deploystatus"));
    setObjectName(QStringLiteral("Deploystatus"));
    log_->setObjectName(QStringLiteral("log"));
    log_->setSelectionMode(QAbstractItemView::NoSelection);
    log_->setFocusPolicy(Qt::NoFocus);
    progress_->setObjectName(QStringLiteral("progress"));
    progress_->setRange(0, 100);
    progress_->setValue(0);
    progress_->setTextVisible(false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addWidget(log_, 1);
    layout->addWidget(progress_);
    // Wide enough for the longest log line, tall enough for a setup with a few drives.
    resize(420, 300);
}

void DeployWindow::append_log(const std::string& line) {
    log_->addItem(gui::to_qt(line));
    log_->scrollToBottom();
}

void DeployWindow::set_progress(int percent) { progress_->setValue(percent); }

void DeployWindow::allow_close() {
    setWindowFlag(Qt::WindowCloseButtonHint, true);
    setWindowFlag(Qt::WindowSystemMenuHint, true);
}

void DeployWindow::centre() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    QRect r = frameGeometry();
    r.moveCenter(screen->availableGeometry().center());
    move(r.topLeft());
}

}  // namespace zv::deploy
