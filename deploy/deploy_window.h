#pragma once
// "Deploystatus": the log list and the progress bar of a deploy run. A tool window above
// every other, centred, without a close button while the run works.

#include <QListWidget>
#include <QProgressBar>
#include <QWidget>

#include "deploy/deploy_run.h"

namespace zv::deploy {

class DeployWindow : public QWidget, public DeployView {
  public:
    explicit DeployWindow(QWidget* parent = nullptr);

    void append_log(const std::string& line) override;
    void set_progress(int percent) override;

    // A run refused before it began leaves the empty window for the user to close.
    void allow_close();
    // Centred on the screen the window opens on.
    void centre();

    QListWidget* log_list() { return log_; }
    QProgressBar* progress_bar() { return progress_; }

  private:
    QListWidget* log_;
    QProgressBar* progress_;
};

}  // namespace zv::deploy
