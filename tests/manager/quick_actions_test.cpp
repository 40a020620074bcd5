// The sign-in window's password check and quick buttons, and the commit worker.
#include <gtest/gtest.h>

#include "common/queue_records.h"
#include "control/ufunc.h"
#include "manager/commit_presenter.h"
#include "manager/deactivate_presenter.h"
#include "manager/signin_presenter.h"
#include "tests/manager/manager_fixture.h"

namespace zv::manager {
namespace {

using FS = ctl::FilterState;
using gui::Answer;
namespace sel = ctl::drive_selection;

constexpr const char* kWrong = "Falsches Kennwort. Geben Sie das Kennwort erneut ein.";

class SignInTest : public test::ManagerFixture {
  protected:
    void SetUp() override {
        ManagerFixture::SetUp();
        ASSERT_TRUE(calls.SetPassword(Password::from_utf8("richtig")));
        signin.show_main = [&] { log.push_back("main"); };
        signin.open_commit = [&] { log.push_back("commit"); };
        signin.open_deactivation = [&] { log.push_back("deactivate"); };
        signin.quit = [&] { log.push_back("quit"); };
    }
    MainPresenter main{env};
    SignInPresenter signin{env, main};
    std::vector<std::string> log;
};

TEST_F(SignInTest, EveryButtonChecksThePassword) {
    using Fn = SignInPresenter::FieldAfter (SignInPresenter::*)(const std::string&);
    struct Case {
        Fn button;
        const char* action;
        bool cleared_on_wrong, cleared_on_right;
    };
    set(c, FS::Protected, sel::kProtected);
    const Case cases[] = {
        {&SignInPresenter::sign_in, "main", true, false},
        {&SignInPresenter::quick_commit, "commit", true, true},
        // A wrong password keeps what was typed here.
        {&SignInPresenter::quick_deactivate, "deactivate", false, true},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.action);
        log.clear();
        dialogs.shown.clear();
        main.pass = "old";
        auto after = (signin.*tc.button)("falsch");
        EXPECT_TRUE(log.empty());
        ASSERT_EQ(dialogs.shown.size(), 1u);
        EXPECT_EQ(dialogs.shown[0].caption, "Fehler");
        EXPECT_EQ(dialogs.shown[0].text, kWrong);
        EXPECT_EQ(after.cleared, tc.cleared_on_wrong);
        EXPECT_TRUE(after.focused);
        EXPECT_EQ(main.pass, "");

        after = (signin.*tc.button)("richtig");
        EXPECT_EQ(log, std::vector<std::string>{tc.action});
        EXPECT_EQ(after.cleared, tc.cleared_on_right);
        EXPECT_EQ(main.pass, DigestToHex(PasswordDigest(Password::from_utf8("richtig"))));
    }
    signin.cancel();
    EXPECT_EQ(log.back(), "quit");
}

TEST_F(SignInTest, AllZeroDigestLetsNobodyIn) {
    ASSERT_TRUE(calls.client().set_digest("C:", ctl::DigestRecord{}));
    for (const char* typed : {"", "kilp", "richtig"}) {
        signin.sign_in(typed);
        EXPECT_TRUE(log.empty()) << typed;
    }
    // A volume that cannot be asked lets nobody in either.
    c.stop();
    signin.sign_in("richtig");
    EXPECT_TRUE(log.empty());
}

TEST_F(SignInTest, QuickButtonsFollowTheProtection) {
    set(c, FS::Passthrough, sel::kProtected);
    signin.create();
    EXPECT_TRUE(signin.can_activate());
    EXPECT_FALSE(signin.can_commit() || signin.can_deactivate());
    set(c, FS::Protected, sel::kProtected);
    signin.create();
    EXPECT_FALSE(signin.can_activate());
    EXPECT_TRUE(signin.can_commit() && signin.can_deactivate());

    // Quick activation on an unprotected PC: the main window's activation runs.
    set(c, FS::Passthrough, sel::kProtected);
    signin.create();
    dialogs.answer(Answer::no);  // no restart now
    const auto after = signin.quick_activate("richtig");
    EXPECT_TRUE(after.cleared);
    EXPECT_EQ(mode_of(c), raw(ctl::ProtectionMode::On));
    EXPECT_EQ(main.view().status_label, "Schutz wird nach dem nächsten Neustart aktiviert");
    EXPECT_FALSE(signin.can_activate());
    EXPECT_TRUE(power.calls().empty());
    EXPECT_TRUE(signin.quick_activate("falsch").cleared);
}

// ---- Commit ---------------------------------------------------------------------------------

class CommitTest : public test::ManagerFixture {
  protected:
    void SetUp() override {
        ManagerFixture::SetUp();
        add_d();
        commit.final_wait = std::chrono::milliseconds(0);
        commit.poll = std::chrono::milliseconds(50);
        commit.close = [&] { ++closed; };
        commit.on_change = [&] {
            std::lock_guard g(mu);
            if (commit.progress_visible()) statuses.push_back(commit.status());
        };
        commit.deactivate_now = [&] { deactivate_now(calls); };
    }
    MainPresenter main{env};
    CommitPresenter commit{env, main};
    int closed = 0;
    std::vector<std::string> statuses;
};

TEST_F(CommitTest, ProtectedDrivesInLetterOrderBetweenTheNotices) {
    set(c, FS::Protected, sel::kProtected);
    set(d, FS::Protected, sel::kProtected);
    main.view_status();
    commit.show();
    EXPECT_TRUE(commit.question_visible());
    commit.yes();
    commit.join();
    EXPECT_EQ(notes(), (std::vector<std::string>{std::string(kTrayNoticeQueue) + " commit",
                                                 std::string(kTrayNoticeQueue) + " zvoff"}));
    EXPECT_EQ(statuses, (std::vector<std::string>{"Status",  // the progress panel appears
                                                  "Änderungen von Laufwerk C: werden übernommen.",
                                                  "Änderungen von Laufwerk D: werden übernommen.",
                                                  "Änderungen wurden vollständig übernommen."}));
    EXPECT_EQ(calls.DriveGetState("C:"), raw(FS::Passthrough));
    EXPECT_EQ(calls.DriveGetState("D:"), raw(FS::Passthrough));
    EXPECT_EQ(count_of(c, ctl::kSubscribeEvents), 1u);
    EXPECT_EQ(count_of(d, ctl::kSubscribeEvents), 1u);
    EXPECT_EQ(main.view().status_label, "Das System ist ungeschützt bis zum nächsten Neustart!");
    EXPECT_TRUE(main.view().can_activate);
    EXPECT_FALSE(main.view().can_commit);
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(commit.running());
    // Protection stays on for the next start ("Ja").
    EXPECT_EQ(mode_of(c), raw(ctl::ProtectionMode::On));
}

TEST_F(CommitTest, NoSwitchesEveryDriveOffThenCommits) {
    set(c, FS::Protected, sel::kProtected);
    set(d, FS::Passthrough, sel::kUnprotected);
    {
        auto g = d.lock();
        d.data().mode = raw(ctl::ProtectionMode::On);
    }
    commit.show();
    commit.no();
    commit.join();
    EXPECT_EQ(mode_of(c), raw(ctl::ProtectionMode::Off));
    EXPECT_EQ(mode_of(d), raw(ctl::ProtectionMode::Off));
    EXPECT_EQ(count_of(c, ctl::kCommit), 1u);
    EXPECT_EQ(count_of(d, ctl::kCommit), 0u);  // not protected: nothing to commit
}

TEST_F(CommitTest, AbortedOrRefusedCommitIsNotReportedAsDone) {
    set(c, FS::Protected, sel::kProtected);
    set(d, FS::Protected, sel::kProtected);
    {
        auto g = c.lock();
        c.data().commit_end = zv::test::FakeVolume::CommitEnd::Aborted;
    }
    {
        // D: never signals, and its host goes away during the commit.
        auto g = d.lock();
        d.data().commit_end = zv::test::FakeVolume::CommitEnd::Never;
    }
    std::thread leave([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        d.stop();
    });
    commit.show();
    commit.yes();
    commit.join();
    leave.join();
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ(statuses.back(),
              "Änderungen von Laufwerk C:, D: konnten nicht übernommen werden.\n"
              "Laufwerk D: ist während der Übernahme verschwunden. Sein nächster Start führt "
              "die Übernahme zu Ende oder verwirft sie.");
    ASSERT_FALSE(dialogs.shown.empty());
    EXPECT_EQ(dialogs.shown.back().icon, gui::Icon::error);
    // The window shows what the volume is: still protected.
    EXPECT_EQ(main.view().status_label, "Das System ist geschützt.");
    EXPECT_EQ(notes().back(), std::string(kTrayNoticeQueue) + " zvoff");
}

TEST_F(CommitTest, NothingProtectedCommitsNothing) {
    set(c, FS::Passthrough, sel::kProtected);
    set(d, FS::Passthrough, sel::kProtected);
    const auto out = run_commit(env, [](const std::string&) {});
    EXPECT_TRUE(out.committed.empty());
    EXPECT_TRUE(out.failed.empty());
    EXPECT_EQ(count_of(c, ctl::kCommit), 0u);
    EXPECT_EQ(notes().size(), 2u);
}

}  // namespace
}  // namespace zv::manager
