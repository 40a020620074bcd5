#include "console/presenters/secure_presenter.h"

#include "base/text.h"
#include "gui/translate.h"

namespace zv::console {

namespace {

std::string t(const char* text) { return gui::translate("zvcons", text); }

}  // namespace

std::vector<SecurePresenter::PendingRow> SecurePresenter::pending_rows() const {
    std::vector<PendingRow> rows;
    for (const auto& p : console_.pending())
        rows.push_back({p.computer_name, p.address, p.fingerprint});
    return rows;
}

std::size_t SecurePresenter::review_pending() {
    const auto rows = pending_rows();
    if (rows.empty()) {
        dialogs_.information(t("Anmeldungen"), t("Keine Station wartet auf Anmeldung."));
        return 0;
    }
    std::size_t accepted = 0;
    for (const auto& r : rows) {
        // Declining is the default: a key is trusted only once its fingerprint was compared.
        const std::string question = t("Station anmelden?") + "\n\n" + r.name + " (" + r.address +
                                     ")\n" + t("Fingerabdruck:") + " " + r.fingerprint + "\n\n" +
                                     t("Stimmt der Fingerabdruck mit dem der Station überein?");
        if (!dialogs_.ask_yes_no(t("Anmeldungen"), question, gui::Answer::no)) continue;
        std::string why;
        if (console_.accept(r.name, &why))
            ++accepted;
        else
            dialogs_.error(t("Anmeldungen"),
                           t("Die Station konnte nicht angemeldet werden:") + " " + why);
    }
    return accepted;
}

bool SecurePresenter::move_to_secure(const std::vector<std::string>& marked) {
    if (marked.empty()) return false;
    std::vector<std::string> missing;
    for (const auto& name : marked)
        if (auto e = console_.station(name); !e || !e->key) missing.push_back(ansi_to_utf8(name));
    if (!missing.empty()) {
        std::string names;
        for (const auto& n : missing) names += (names.empty() ? "" : ", ") + n;
        dialogs_.warning(t("Sicherer Modus"), t("Nicht angemeldet:") + " " + names);
        return false;
    }
    if (!dialogs_.ask_yes_no(t("Sicherer Modus"),
                             t("Sollen die markierten Rechner nur noch signierte Befehle dieser "
                               "Site annehmen?"),
                             gui::Answer::no))
        return false;
    if (console_.move_to_mode(marked, secure::Mode::secure)) return true;
    dialogs_.error(t("Sicherer Modus"), t("Der Befehl konnte nicht gesendet werden."));
    return false;
}

}  // namespace zv::console
