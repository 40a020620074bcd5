#include "console/presenters/detail_panel.h"

#include "base/text.h"
#include "gui/translate.h"

namespace zv::console {

// ---- detail panel ------------------------------------------------------------------------

DetailPanel detail_panel_of(const TStatusRecord& record) {
    DetailPanel d;
    const std::string list = ansi_to_utf8(record.drive_list);
    std::size_t start = 0;
    while (start < list.size()) {
        auto end = list.find(';', start);
        if (end == std::string::npos) end = list.size();
        // Only pieces with a drive: an empty piece (";;" or the trailing one) is no drive,
        // and a list without the closing ";" keeps its last drive.
        const std::string piece = list.substr(start, end - start);
        start = end + 1;
        if (piece.empty()) continue;
        DetailLine line;
        line.caption = piece.size() >= 3 ? piece.substr(0, 2) + piece.substr(3) : piece;
        const char mode = piece.size() >= 3 ? piece[2] : '0';
        line.picture = mode == '1'   ? DetailPicture::DriveMode1
                       : mode == '2' ? DetailPicture::DriveMode2
                                     : DetailPicture::DriveUnprotected;
        d.lines.push_back(std::move(line));
    }
    DetailLine usb;
    usb.picture = DetailPicture::Usb;
    if (record.usb_level >= 0 && record.usb_level <= 3)
        usb.caption =
            gui::fill_in(gui::translate("zvcons", "Level-%1"), {std::to_string(record.usb_level)});
    d.lines.push_back(std::move(usb));
    if (record.protection_state == 1) {
        d.pc_protected = true;
        d.text = gui::tr_noop("PC ist geschützt");
    } else if (record.protection_state == 0) {
        d.pc_protected = false;
        d.text = gui::tr_noop("PC ist ungeschützt");
    }
    return d;
}

}  // namespace zv::console
