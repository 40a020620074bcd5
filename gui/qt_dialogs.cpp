#include "gui/qt_dialogs.h"

#include <QFileDialog>
#include <QLabel>
#include <QRegularExpression>
#include <algorithm>

#include "gui/app.h"
#include "gui/translate.h"

namespace zv::gui {
namespace {

QMessageBox::Icon qt_icon(Icon icon) {
    switch (icon) {
        case Icon::none:
            return QMessageBox::NoIcon;
        case Icon::error:
            return QMessageBox::Critical;
        case Icon::warning:
            return QMessageBox::Warning;
        case Icon::information:
            return QMessageBox::Information;
        case Icon::question:
            return QMessageBox::Question;
    }
    return QMessageBox::NoIcon;
}

QMessageBox::StandardButton qt_button(Answer a) {
    switch (a) {
        case Answer::ok:
            return QMessageBox::Ok;
        case Answer::cancel:
            return QMessageBox::Cancel;
        case Answer::yes:
            return QMessageBox::Yes;
        case Answer::no:
            return QMessageBox::No;
    }
    return QMessageBox::Ok;
}

QMessageBox::StandardButtons qt_buttons(Buttons b) {
    switch (b) {
        case Buttons::ok:
            return QMessageBox::Ok;
        case Buttons::ok_cancel:
            return QMessageBox::Ok | QMessageBox::Cancel;
        case Buttons::yes_no:
            return QMessageBox::Yes | QMessageBox::No;
        case Buttons::yes_no_cancel:
            return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    }
    return QMessageBox::Ok;
}

Answer escape_answer(Buttons b) {
    switch (b) {
        case Buttons::ok:
            return Answer::ok;
        case Buttons::yes_no:
            return Answer::no;
        case Buttons::ok_cancel:
        case Buttons::yes_no_cancel:
            return Answer::cancel;
    }
    return Answer::cancel;
}

bool offers(Buttons b, Answer a) { return qt_buttons(b).testFlag(qt_button(a)); }

// "Beschreibung (*.ini *.txt)": the first pattern's suffix, "ini".
QString first_suffix(const std::string& filter) {
    static const QRegularExpression pattern(QStringLiteral(R"(\*\.([A-Za-z0-9_]+))"));
    const auto m = pattern.match(to_qt(filter));
    return m.hasMatch() ? m.captured(1) : QString();
}

QString start_path(const FileRequest& r) {
    QString dir = to_qt(r.directory);
    if (r.suggested_name.empty()) return dir;
    if (dir.isEmpty()) return to_qt(r.suggested_name);
    return dir + QLatin1Char('/') + to_qt(r.suggested_name);
}

std::optional<std::string> chosen(const QString& path) {
    if (path.isEmpty()) return std::nullopt;
    return from_qt(path);
}

}  // namespace

std::unique_ptr<QMessageBox> make_message_box(const Message& message, QWidget* parent) {
    // Presenters that keep their box texts in tables hand them over untranslated; a text
    // the catalog does not hold (already translated, or composed) stays as it is.
    Message m = message;
    m.caption = translate(kCatalogContext, m.caption.c_str());
    m.text = translate(kCatalogContext, m.text.c_str());
    auto box = std::make_unique<QMessageBox>(qt_icon(m.icon), to_qt(m.caption), to_qt(m.text),
                                             qt_buttons(m.buttons), parent);
    box->setTextFormat(Qt::PlainText);  // texts may hold "<" from files or peers
    // The texts break their lines where they mean to: wide enough that no line wraps,
    // up to a width a screen always has.
    if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
        const QFontMetrics fm(label->font());
        int widest = 0;
        for (const QString& line : to_qt(m.text).split(QLatin1Char('\n')))
            widest = std::max(widest, fm.horizontalAdvance(line));
        label->setMinimumWidth(std::min(widest + 4, 640));
    }
    const Answer preselected =
        offers(m.buttons, m.preselected) ? m.preselected : escape_answer(m.buttons);
    box->setDefaultButton(qt_button(preselected));
    box->setEscapeButton(qt_button(escape_answer(m.buttons)));
    if (m.system_modal) {
        box->setWindowModality(Qt::ApplicationModal);
        // After the modality: QMessageBox resets its window flags when that changes.
        box->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    } else {
        box->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    }
    return box;
}

Answer answer_for(QMessageBox::StandardButton pressed, Buttons buttons) {
    for (Answer a : {Answer::ok, Answer::cancel, Answer::yes, Answer::no})
        if (pressed == qt_button(a) && offers(buttons, a)) return a;
    return escape_answer(buttons);
}

Answer QtDialogs::show(const Message& message) {
    auto box = make_message_box(message, parent_.data());
    const int pressed = box->exec();
    return answer_for(static_cast<QMessageBox::StandardButton>(pressed), message.buttons);
}

std::optional<std::string> QtFileDialogs::open_file(const FileRequest& r) {
    return chosen(
        QFileDialog::getOpenFileName(parent_.data(), qtranslate(kCatalogContext, r.caption.c_str()),
                                     start_path(r), qtranslate(kCatalogContext, r.filter.c_str())));
}

std::optional<std::string> QtFileDialogs::save_file(const FileRequest& r) {
    QFileDialog dialog(parent_.data(), qtranslate(kCatalogContext, r.caption.c_str()),
                       to_qt(r.directory), qtranslate(kCatalogContext, r.filter.c_str()));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(first_suffix(r.filter));
    if (!r.suggested_name.empty()) dialog.selectFile(to_qt(r.suggested_name));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return chosen(dialog.selectedFiles().constFirst());
}

std::optional<std::string> QtFileDialogs::choose_folder(const FileRequest& r) {
    return chosen(QFileDialog::getExistingDirectory(
        parent_.data(), qtranslate(kCatalogContext, r.caption.c_str()), to_qt(r.directory)));
}

}  // namespace zv::gui
