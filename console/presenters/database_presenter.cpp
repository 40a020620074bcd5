#include "console/presenters/database_presenter.h"
#include "gui/translate.h"

namespace zv::console {

namespace {

constexpr const char* kCaption = gui::tr_noop("Datenbankfehler");

}  // namespace

DatabasePresenter::DatabasePresenter(Console& console, gui::Dialogs& dialogs)
    : console_(console), dialogs_(dialogs) {
    console_.on_database_error(
        [&dialogs](const SqlError& e) { dialogs.error(kCaption, e.message); });
}

bool DatabasePresenter::open() {
    const auto& path = console_.database_path();
    if (!console_.database_exists()) {
        const auto a =
            dialogs_.show({gui::Icon::warning, kCaption,
                           gui::tr_noop("Datenbank wurde nicht gefunden! Soll eine neue Datenbank "
                                        "erstellt werden?"),
                           gui::Buttons::yes_no, gui::Answer::yes, false});
        if (a != gui::Answer::yes) {
            console_.decline_database();
            return false;
        }
        if (auto made = console_.create_database(); !made) {
            // Neither database nor window: say why, then the program ends.
            dialogs_.error(kCaption, gui::fill_in(gui::translate("zvcons",
                                                                 "Datenbank konnte nicht erstellt "
                                                                 "werden: %1\n%2"),
                                                  {path.string(), made.error().message}));
            return false;
        }
    }
    if (auto db = console_.open_database(); !db) {
        dialogs_.error(kCaption, gui::fill_in(gui::translate("zvcons",
                                                             "Datenbank konnte nicht "
                                                             "geöffnet werden: %1\n%2"),
                                              {path.string(), db.error().message}));
        return false;
    }
    return true;
}

}  // namespace zv::console
