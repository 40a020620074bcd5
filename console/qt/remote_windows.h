#pragma once
// The windows of the console's file flows: "zorvik Update" (installer, targets with their
// hints, progress and "Abbrechen") and the log window "LogViewer [NAME]". Both only show
// their presenter's state and hand clicks to it.
#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>

#include "console/presenters/remote_files.h"

namespace zv::console {

class UpdateDialog : public QDialog, public UpdateView {
  public:
    explicit UpdateDialog(UpdatePresenter& presenter, QWidget* parent = nullptr);
    ~UpdateDialog() override;

    void changed() override;
    void process_events() override;

    QLabel* file_label() { return file_; }
    QLabel* date_label() { return date_; }
    QPushButton* pick_button() { return pick_; }
    QPushButton* start_button() { return start_; }
    QPushButton* cancel_button() { return cancel_; }
    QPushButton* close_button() { return close_; }
    QTreeWidget* target_list() { return targets_; }
    QProgressBar* progress_bar() { return progress_; }

  protected:
    void reject() override;

  private:
    UpdatePresenter& presenter_;
    QLabel* file_;
    QLabel* date_;
    QPushButton* pick_;
    QPushButton* start_;
    QPushButton* cancel_;
    QPushButton* close_;
    QTreeWidget* targets_;
    QProgressBar* progress_;
};

class LogWindow : public QDialog, public LogView {
  public:
    LogWindow(LogPresenter& presenter, ListSelection selection, QWidget* parent = nullptr);
    ~LogWindow() override;

    void changed() override;

    QPlainTextEdit* text() { return text_; }
    QPushButton* save_button() { return save_; }
    QPushButton* empty_button() { return empty_; }

  private:
    LogPresenter& presenter_;
    ListSelection selection_;
    QPlainTextEdit* text_;
    QPushButton* save_;
    QPushButton* empty_;
};

// The flows' windows, modal to `parent`.
class QtRemoteWindows : public RemoteWindows {
  public:
    explicit QtRemoteWindows(QWidget* parent = nullptr) : parent_(parent) {}
    void show_update(UpdatePresenter& presenter) override;
    void show_log(LogPresenter& presenter, const ListSelection& selection) override;

  private:
    QWidget* parent_;
};

}  // namespace zv::console
