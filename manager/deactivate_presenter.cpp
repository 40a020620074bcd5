#include "manager/deactivate_presenter.h"

#include <cstdio>

#include "gui/translate.h"

namespace zv::manager {

namespace {
std::string tr(const char* text) { return gui::translate("zvkm", text); }
}  // namespace

std::optional<TDateTime> end_of_today(TDateTime now) {
    auto f = decode_date_time(now);
    if (!f) return std::nullopt;
    f->hour = f->minute = f->second = f->millisecond = 0;
    const auto midnight = encode_date_time(*f);
    if (!midnight) return std::nullopt;
    // The encoding counts whole days forward from 1899-12-30, so the next day is one more.
    const auto next = decode_date_time(*midnight + 1.0);
    if (!next) return std::nullopt;
    return encode_date_time(*next);
}

std::optional<TDateTime> until_of(TDateTime date, TDateTime time) {
    auto d = decode_date_time(date);
    const auto t = decode_date_time(time);
    if (!d || !t) return std::nullopt;
    d->hour = t->hour;
    d->minute = t->minute;
    d->second = t->second;
    d->millisecond = 0;
    return encode_date_time(*d);
}

std::string until_label(TDateTime until) {
    const auto f = decode_date_time(until);
    if (!f) return {};
    char buf[64];
    if (f->hour == 0 && f->minute == 0 && f->second == 0)
        std::snprintf(buf, sizeof buf, "%02d.%02d.%04d", f->day, f->month, f->year);
    else
        std::snprintf(buf, sizeof buf, "%02d.%02d.%04d %02d:%02d:%02d", f->day, f->month, f->year,
                      f->hour, f->minute, f->second);
    return tr("Schutz wird nach dem Neustart") + "\n" + tr("bis zum ") + buf + tr(" deaktiviert");
}

bool deactivate_now(DriverCalls& calls) {
    bool all = true;
    for (const auto& d : calls.FixedDrives()) all &= calls.SetProtection(d, false);
    return all;
}

DeactivatePresenter::DeactivatePresenter(ManagerEnv& env, MainPresenter& main,
                                         std::function<TDateTime()> now)
    : env_(env), main_(main), now_(std::move(now)) {}

void DeactivatePresenter::show(bool from_sign_in) {
    from_sign_in_ = from_sign_in;
    option_ = DeactivateOption::Permanent;
    option_text_ =
        tr("Der Schutz wird bis zur nächsten ") + "\n" + tr("manuellen Aktivierung ausgeschaltet.");
    count_ = 1;
    if (on_change) on_change();
}

void DeactivatePresenter::choose(DeactivateOption option) {
    option_ = option;
    switch (option) {
        case DeactivateOption::Permanent:
            option_text_ = tr("Schutz wird bis zum nächsten ") + "\n" +
                           tr("manuellen Aktivieren ausgeschaltet!");
            break;
        case DeactivateOption::Restarts:
            option_text_ = tr("Option:");
            break;
        case DeactivateOption::Today:
            option_text_ =
                tr("Schutz wird für den heutigen") + "\n" + tr("Tag (bis 24 Uhr) deaktiviert.");
            break;
        case DeactivateOption::Until:
            option_text_ = tr("Deaktiviert bis:");
            date_ = time_ = now_();
            break;
    }
    if (on_change) on_change();
}

void DeactivatePresenter::set_count(int count) { count_ = count < 1 ? 1 : count > 99 ? 99 : count; }

bool DeactivatePresenter::execute() {
    auto& calls = env_.calls;
    bool ok = true;
    std::string label;
    switch (option_) {
        case DeactivateOption::Permanent:
            ok = deactivate_now(calls);
            label = tr("Schutz wird nach dem Neustart dauerhaft deaktiviert");
            break;
        case DeactivateOption::Restarts:
            for (const auto& d : calls.FixedDrives())
                if (calls.DriveGetState(d) == raw(ctl::FilterState::Protected))
                    ok &= calls.UnprotectForRestarts(d, static_cast<std::uint32_t>(count_));
            label = gui::fill_in(tr("Schutz wird nach dem Neustart für %1 Neustart(s) deaktiviert"),
                                 {std::to_string(count_)});
            break;
        case DeactivateOption::Today: {
            const auto until = end_of_today(now_());
            ok = until && calls.UnprotectUntil(*until);
            label = tr("Schutz wird nach dem Neustart für einen Tag deaktiviert");
            break;
        }
        case DeactivateOption::Until: {
            const auto until = until_of(date_, time_);
            ok = until && calls.UnprotectUntil(*until);
            if (until) label = until_label(*until);
            break;
        }
    }
    if (!ok) {
        // Claiming a deactivation the driver refused would leave the PC protected while the
        // administrator believes otherwise.
        env_.dialogs.error(kCaption, tr("Der Schutz konnte nicht deaktiviert werden. Der bisherige "
                                        "Zustand bleibt bestehen."));
        main_.view_status();
        return false;
    }
    if (env_.dialogs.ask_yes_no(kCaption,
                                tr("Der Schutz wird erst nach dem nächsten Neustart deaktiviert. "
                                   "Soll der Rechner jetzt neu gestartet werden?")))
        calls.ShutdownWindows(6);
    main_.apply(ProtectionEvent::Deactivated, label);
    closed();
    return true;
}

void DeactivatePresenter::cancel() { closed(); }

void DeactivatePresenter::closed() {
    if (close) close();
    if (!from_sign_in_ && show_main) show_main();
}

}  // namespace zv::manager
