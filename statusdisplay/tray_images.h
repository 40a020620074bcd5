#pragma once
// The five images of the status display, drawn in code so they stay sharp at 16 and 22
// pixels and need no files beside the program: a green shield with a closed lock
// (protected), a red shield with an open lock (not protected), a gear ("Konfigurieren"),
// an "i" ("Informationen") and a blue shield with a turning arrow (committing).
#include <QIcon>
#include <QPixmap>

#include "statusdisplay/status_presenter.h"

namespace zv::statusdisplay {

QPixmap draw_tray_image(TrayImage image, int size);
// The image at the sizes a panel or menu asks for (16, 22, 24, 32, 48, 64).
QIcon tray_icon(TrayImage image);

}  // namespace zv::statusdisplay
