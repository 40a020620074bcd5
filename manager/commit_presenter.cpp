#include "manager/commit_presenter.h"

#include "common/queue_records.h"
#include "gui/translate.h"
#include "platform/host_watch.h"

namespace zv::manager {

namespace {
std::string tr(const char* text) { return gui::translate("zvkm", text); }
}  // namespace

CommitOutcome run_commit(ManagerEnv& env, const std::function<void(const std::string&)>& progress,
                         std::chrono::milliseconds poll) {
    CommitOutcome out;
    auto& calls = env.calls;
    env.notify(kTrayNoticeQueue, "commit");
    for (const auto& d : calls.FixedDrives()) {
        if (calls.DriveGetState(d) != raw(ctl::FilterState::Protected)) continue;
        // Done or aborted: waiting for Done alone would hang on a refused or cut commit.
        auto sub = calls.DriveSubscribeWatched(d, ctl::EvCommitDone | ctl::EvCommitAborted);
        if (!sub) {
            out.failed.push_back(d);
            continue;
        }
        progress(gui::fill_in(tr("Änderungen von Laufwerk %1 werden übernommen."), {d}));
        if (!calls.DriveCommit(d)) {
            out.failed.push_back(d);
            continue;
        }
        bool host_gone = false;
        for (;;) {
            const auto waited = sub->wait(poll);
            if (waited) break;
            // Its host is gone: the end it was to signal never comes, whoever serves now.
            if (waited.error() == platform::WaitError::HostGone) {
                host_gone = true;
                break;
            }
            // No signal yet: a volume that left the commit will never send one.
            const auto s = calls.client().state(d);
            if (!s || (*s != ctl::FilterState::Committing && *s != ctl::FilterState::Protected))
                break;
        }
        if (host_gone) {
            out.failed.push_back(d);
            out.gone.push_back(d);
            continue;
        }
        // The signal does not say how it ended; the state does: a finished commit leaves
        // the volume in Passthrough.
        const auto s = calls.client().state(d);
        if (s && *s == ctl::FilterState::Passthrough)
            out.committed.push_back(d);
        else
            out.failed.push_back(d);
    }
    env.notify(kTrayNoticeQueue, "zvoff");
    if (out.failed.empty()) {
        progress(tr("Änderungen wurden vollständig übernommen."));
    } else {
        std::string list;
        for (const auto& d : out.failed) list += (list.empty() ? "" : ", ") + d;
        std::string text =
            gui::fill_in(tr("Änderungen von Laufwerk %1 konnten nicht übernommen werden."), {list});
        for (const auto& d : out.gone)
            text += "\n" + gui::fill_in(tr("Laufwerk %1 ist während der Übernahme verschwunden. "
                                           "Sein nächster Start führt die Übernahme zu Ende oder "
                                           "verwirft sie."),
                                        {d});
        progress(text);
    }
    return out;
}

CommitPresenter::CommitPresenter(ManagerEnv& env, MainPresenter& main) : env_(env), main_(main) {}

CommitPresenter::~CommitPresenter() { join(); }

void CommitPresenter::join() {
    if (worker_.joinable()) worker_.join();
}

void CommitPresenter::show() {
    progress_ = false;
    status_ = tr("Status");
    changed();
}

void CommitPresenter::yes() { weiter(); }

void CommitPresenter::no() {
    if (deactivate_now) deactivate_now();
    weiter();
}

void CommitPresenter::cancel() {
    if (running_) return;  // nothing stops a commit once it runs
    if (close) close();
}

void CommitPresenter::weiter() {
    if (running_) return;
    join();
    progress_ = true;
    running_ = true;
    changed();
    worker_ = std::thread([this] {
        auto post_status = [this](const std::string& text) {
            env_.post([this, text] {
                status_ = text;
                changed();
            });
        };
        const CommitOutcome outcome = run_commit(env_, post_status, poll);
        if (env_.sleep)
            env_.sleep(final_wait);
        else
            std::this_thread::sleep_for(final_wait);
        env_.post([this, outcome] {
            if (outcome.failed.empty()) {
                main_.apply(ProtectionEvent::Committed);
                if (on_committed) on_committed();
            } else {
                // What the drives really are now, not what a full commit would have made them.
                main_.view_status();
                env_.dialogs.error(kCaption, status_);
            }
            running_ = false;
            progress_ = false;
            changed();
            if (close) close();
        });
    });
}

}  // namespace zv::manager
