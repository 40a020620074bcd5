#include "console/presenters/group_presenter.h"
#include "gui/translate.h"

namespace zv::console {

bool GroupPresenter::add(const std::string& name) {
    const auto change = console_.add_group(name);
    if (change == GroupChange::Duplicate)
        dialogs_.error(gui::tr_noop("Doppelter Raum"),
                       gui::tr_noop("Es gibt bereits einen Raum mit diesem Namen."));
    return change == GroupChange::Done;
}

bool GroupPresenter::may_rename_selected() {
    if (console_.current_group() >= 1) return true;
    dialogs_.error(
        "", gui::tr_noop("Wählen Sie bitte eine Gruppe aus die Sie umbenennen wollen. Die Gruppe "
                         "UNSORTIERT läßt sich nicht umbenennen."));
    return false;
}

bool GroupPresenter::rename_selected(const std::string& new_name) {
    const auto change = console_.rename_selected_group(new_name);
    if (change == GroupChange::RowMissing)
        dialogs_.show({gui::Icon::error, "Fehler",
                       gui::tr_noop("Raum konnte nicht umbenannt werden."), gui::Buttons::ok,
                       gui::Answer::ok, true});
    return change == GroupChange::Done;
}

void GroupPresenter::delete_selected() {
    const auto name = console_.selected_group_to_delete();
    if (!name) return;
    const auto a = dialogs_.show(
        {gui::Icon::warning, gui::tr_noop("Verschieben?"),
         gui::tr_noop(
             "Sollen auch alle PCs dieser Gruppe gelöscht werden?\n\nWenn nicht, dann werden alle "
             "PCs in Gruppe \"unsortiert\" verschoben."),
         gui::Buttons::yes_no_cancel, gui::Answer::yes, false});
    if (a != gui::Answer::yes && a != gui::Answer::no) return;
    console_.delete_group(
        *name, a == gui::Answer::yes ? GroupStations::Delete : GroupStations::MoveToUnsorted);
}

void GroupPresenter::move_selected(Direction direction) {
    if (console_.move_group(direction) == GroupChange::Unsorted)
        dialogs_.warning(gui::tr_noop("Verschieben nicht möglich!"),
                         gui::tr_noop("Die Gruppe \"unsortiert\" kann nicht verschoben werden."));
}

}  // namespace zv::console
