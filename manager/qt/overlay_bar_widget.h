#pragma once
// One protected drive's overlay as a bar: green, amber from the warning share, red from the
// critical one, with marks where those levels begin. It draws an OverlayBar and nothing else.
#include <QColor>
#include <QWidget>

#include "manager/overlay_bar.h"

namespace zv::manager {

class OverlayBarWidget : public QWidget {
  public:
    explicit OverlayBarWidget(QWidget* parent = nullptr);
    void set_bar(const OverlayBar& bar);
    const OverlayBar& bar() const { return bar_; }
    // The colour the fill is drawn in for the bar's level.
    static QColor fill_colour(UsageLevel level);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    OverlayBar bar_;
};

}  // namespace zv::manager
