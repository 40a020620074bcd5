#include "console/presenters/command_presenter.h"

#include <string_view>

#include "common/command_words.h"
#include "gui/translate.h"

namespace zv::console {

namespace {

struct ActionEntry {
    Action action;
    std::string_view code;
    bool selection_check;
    const char* caption;
    gui::Icon icon;
};

constexpr ActionEntry kActions[] = {
    {Action::Restart, command::kRestart, true, gui::tr_noop("zorvik Rechner neustarten?"),
     gui::Icon::question},
    {Action::PowerOff, command::kShutDown, true, gui::tr_noop("zorvik Rechner ausschalten"),
     gui::Icon::question},
    {Action::ProtectionOn, command::kProtectionOn, true, gui::tr_noop("zorvik aktivieren"),
     gui::Icon::warning},
    {Action::ProtectionOff, command::kProtectionOff, true, gui::tr_noop("zorvik deaktivieren"),
     gui::Icon::warning},
    {Action::NewPassword, command::kSetPassword, true, gui::tr_noop("Kennwort ändern"),
     gui::Icon::warning},
    {Action::ProtectDrive, command::kSelectDrive, false, gui::tr_noop("Laufwerk schützen"),
     gui::Icon::warning},
    {Action::UnprotectDrive, command::kDeselectDrive, false, gui::tr_noop("Laufwerk schützen"),
     gui::Icon::warning},
    {Action::UsbLevel, command::kUsbLevel, true, gui::tr_noop("USB-Schutz"), gui::Icon::warning},
    {Action::Commit, command::kCommit, true, gui::tr_noop("zorvik Änderungen übernehmen?"),
     gui::Icon::question},
    {Action::WindowsUpdate, command::kWindowsUpdate, true, gui::tr_noop("Windows aktualisieren?"),
     gui::Icon::question},
};

std::string question_of(Action a, const std::string& arg) {
    switch (a) {
        case Action::Restart:
            return gui::tr_noop("Sollen alle markierten Rechner neugestartet werden?");
        case Action::PowerOff:
            return gui::tr_noop("Sollen alle markierten Rechner ausgeschaltet werden?");
        case Action::ProtectionOn:
            return gui::tr_noop("Soll der zorvik auf allen markierten Rechnern aktiviert werden?");
        case Action::ProtectionOff:
            return gui::tr_noop(
                "Soll der zorvik auf allen markierten Rechnern deaktiviert werden?");
        case Action::NewPassword:
            return gui::tr_noop("Soll das Kennwort auf allen markierten Rechnern geändert werden?");
        case Action::ProtectDrive:
            return gui::fill_in(
                gui::translate(
                    "zvcons",
                    "Soll das Laufwerk %1 auf allen markierten Rechnern geschützt werden?"),
                {arg});
        case Action::UnprotectDrive:
            return gui::fill_in(gui::translate("zvcons",
                                               "Soll das Laufwerk %1 auf allen markierten "
                                               "Rechnern NICHT geschützt werden?"),
                                {arg});
        case Action::UsbLevel:
            return gui::fill_in(gui::translate("zvcons",
                                               "Soll der gewählte USB-Schutzlevel-%1 auf "
                                               "allen markierten Rechnern gesetzt werden?"),
                                {arg});
        case Action::Commit:
            return gui::tr_noop(
                "Sollen die Änderungen aller markierten Rechner übernommen werden?");
        case Action::WindowsUpdate:
            return gui::tr_noop(
                "Sollen die Windowsversionen der markierten Rechner aktualisiert werden? Die "
                "Remote Computer sind eventuell für die Dauer der Updates nicht steuerbar.");
    }
    return {};
}

}  // namespace

bool CommandPresenter::selection_check(const std::vector<std::string>& marked) {
    if (!marked.empty()) return true;
    dialogs_.error(
        gui::tr_noop("Keine PCs markiert"),
        gui::tr_noop(
            "Es ist kein PC ausgewählt. Markieren Sie erst einen oder mehrere PCs bevor Sie "
            "die gewünschte Änderung durchführen!"));
    return false;
}

bool CommandPresenter::run(Action action, const std::vector<std::string>& marked,
                           const std::string& argument) {
    const ActionEntry* entry = nullptr;
    for (const auto& s : kActions)
        if (s.action == action) entry = &s;
    if (!entry) return false;
    if (entry->selection_check && !selection_check(marked)) return false;
    const auto a = dialogs_.show({entry->icon, entry->caption, question_of(action, argument),
                                  gui::Buttons::yes_no, gui::Answer::no, false});
    if (a != gui::Answer::yes) return false;
    if (action == Action::NewPassword) return true;  // the dialog sends
    const bool takes_argument = action == Action::ProtectDrive ||
                                action == Action::UnprotectDrive || action == Action::UsbLevel;
    console_.send_command(entry->code, takes_argument ? argument : std::string(), Target::Selection,
                          marked);
    if (action == Action::UsbLevel) console_.clear_selection();
    return true;
}

std::size_t CommandPresenter::wake(const std::vector<std::string>& marked) {
    const auto a = dialogs_.show({gui::Icon::warning, gui::tr_noop("Wake on LAN"),
                                  gui::tr_noop("Sollen alle gewählten PCs eingeschaltet werden?"),
                                  gui::Buttons::yes_no, gui::Answer::no, false});
    if (a != gui::Answer::yes) return 0;
    return console_.wake(marked);
}

bool CommandPresenter::delete_stations(const std::vector<std::string>& marked) {
    const auto a = dialogs_.show({gui::Icon::question, gui::tr_noop("Rechner löschen"),
                                  gui::tr_noop("Sollen alle markierten Rechner gelöscht werden?"),
                                  gui::Buttons::yes_no, gui::Answer::no, false});
    if (a != gui::Answer::yes) return false;
    console_.delete_stations(marked);
    return true;
}

}  // namespace zv::console
