// The Qt message boxes: the buttons, default and escape answer the seam promises, pressed
// the way a user would.
#include <gtest/gtest.h>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>

#include "gui/qt_dialogs.h"
#include "testing/box_watcher.h"

namespace zv::gui {
namespace {

using SB = QMessageBox::StandardButton;
using testing::BoxWatcher;

struct BoxCase {
    const char* name;
    Message message;
    BoxWatcher::Reply reply;
    QMessageBox::StandardButtons buttons;
    SB default_button;
    Answer answer;
};

class QtBoxes : public ::testing::TestWithParam<BoxCase> {};

TEST_P(QtBoxes, ShowsTheButtonsAndReturnsThePressedOne) {
    const auto& c = GetParam();
    BoxWatcher watcher;
    watcher.reply(c.reply);
    QtDialogs dialogs;
    EXPECT_EQ(dialogs.show(c.message), c.answer);
    ASSERT_EQ(watcher.seen.size(), 1u);
    const auto& seen = watcher.seen[0];
    EXPECT_EQ(seen.text, c.message.text);
    EXPECT_EQ(seen.caption, c.message.caption);
    EXPECT_EQ(seen.buttons, c.buttons);
    EXPECT_EQ(seen.default_button, c.default_button);
    EXPECT_EQ(seen.stays_on_top, c.message.system_modal);
    EXPECT_EQ(seen.modality, Qt::ApplicationModal);
}

const Message kError{Icon::error, "Fehler",   "Erste Zeile\nzweite <b>Zeile</b>",
                     Buttons::ok, Answer::ok, false};
const Message kYesNoPreNo{Icon::question, "Frage", "Wirklich?", Buttons::yes_no, Answer::no, false};
const Message kYesNoCancel{Icon::question,         "Frage",     "Speichern?",
                           Buttons::yes_no_cancel, Answer::yes, true};
const Message kOkCancel{Icon::warning, "Achtung", "Weiter?", Buttons::ok_cancel, Answer::ok, false};
// A preselection the box does not offer falls back to its escape button.
const Message kBadPreselect{Icon::question, "Frage", "Ja?", Buttons::yes_no, Answer::ok, false};

INSTANTIATE_TEST_SUITE_P(
    Cases, QtBoxes,
    ::testing::Values(
        BoxCase{"ErrorEnter", kError, BoxWatcher::Key::enter, SB::Ok, SB::Ok, Answer::ok},
        BoxCase{"ErrorEscape", kError, BoxWatcher::Key::escape, SB::Ok, SB::Ok, Answer::ok},
        BoxCase{"YesNoEnterTakesPreselectedNo", kYesNoPreNo, BoxWatcher::Key::enter,
                SB::Yes | SB::No, SB::No, Answer::no},
        BoxCase{"YesNoClickYes", kYesNoPreNo, SB::Yes, SB::Yes | SB::No, SB::No, Answer::yes},
        BoxCase{"YesNoEscapeIsNo", kYesNoPreNo, BoxWatcher::Key::escape, SB::Yes | SB::No, SB::No,
                Answer::no},
        BoxCase{"SystemModalYesNoCancelEnter", kYesNoCancel, BoxWatcher::Key::enter,
                SB::Yes | SB::No | SB::Cancel, SB::Yes, Answer::yes},
        BoxCase{"YesNoCancelEscapeIsCancel", kYesNoCancel, BoxWatcher::Key::escape,
                SB::Yes | SB::No | SB::Cancel, SB::Yes, Answer::cancel},
        BoxCase{"YesNoCancelClickNo", kYesNoCancel, SB::No, SB::Yes | SB::No | SB::Cancel, SB::Yes,
                Answer::no},
        BoxCase{"OkCancelEscape", kOkCancel, BoxWatcher::Key::escape, SB::Ok | SB::Cancel, SB::Ok,
                Answer::cancel},
        BoxCase{"UnofferedPreselectionFallsBackToEscape", kBadPreselect, BoxWatcher::Key::enter,
                SB::Yes | SB::No, SB::No, Answer::no}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(QtBox, TextIsShownAsPlainTextWithItsLineBreaks) {
    auto box = make_message_box(kError, nullptr);
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    EXPECT_EQ(box->text().toStdString(), "Erste Zeile\nzweite <b>Zeile</b>");
    EXPECT_EQ(box->icon(), QMessageBox::Critical);
    // Wide enough that the text's own lines do not wrap.
    auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    ASSERT_NE(label, nullptr);
    EXPECT_GE(label->minimumWidth(),
              QFontMetrics(label->font()).horizontalAdvance(QStringLiteral("zweite <b>Zeile</b>")));
}

TEST(QtBox, UmlautsSurviveTheWayThrough) {
    BoxWatcher watcher;
    QtDialogs dialogs;
    dialogs.error("Fehler", "Überprüfen Sie die Kennwörter!");
    ASSERT_EQ(watcher.texts(), std::vector<std::string>{"Überprüfen Sie die Kennwörter!"});
}

}  // namespace
}  // namespace zv::gui
