#include "console/presenters/authentication_presenter.h"

#include "base/text.h"

namespace zv::console {

bool AuthenticationPresenter::row_selected(const std::string& computer_name,
                                           const std::vector<std::string>& marked,
                                           PasswordPrompt& prompt) {
    const auto clicked = console_.station(computer_name);
    if (!clicked || clicked->record.protection_state == TStatusRecord::kGoingDown ||
        clicked->record.authenticated)
        return false;
    for (const auto& name : marked) {
        const auto e =
            console_.station(name);  // afresh: an earlier answer may have authenticated it
        if (!e || e->record.authenticated) continue;
        const auto a = dialogs_.show({gui::Icon::warning, "",
                                      "ZvCons ist an PC " + ansi_to_utf8(name) +
                                          " nicht authentifiziert. \nMöchten Sie nun eine "
                                          "Authentifizerung durchführen?",
                                      gui::Buttons::yes_no, gui::Answer::yes, false});
        if (a != gui::Answer::yes) continue;
        if (auto typed = prompt.ask_password()) console_.add_known_password(*typed);
    }
    return true;
}

}  // namespace zv::console
