#pragma once
// The console's pictures, drawn in code so they scale cleanly: the status of a PC (a
// monitor with a green shield, a red open shield, or grey), drives, the USB plug, and the
// tool bar's symbols.
#include <QIcon>
#include <QPixmap>

#include "console/presenters/window_presenter.h"

namespace zv::console::qt {

QIcon status_icon(StatusPicture picture);
QIcon detail_icon(DetailPicture picture);
// The big picture beside "PC ist geschützt" / "PC ist ungeschützt".
QPixmap pc_picture(bool is_protected, int size = 40);
QIcon command_icon(Command command);

}  // namespace zv::console::qt
